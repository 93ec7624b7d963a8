#pragma once

// Resuming a download where a cut or cancelled one stopped. Before a download, a partial file of
// the same remote file (same site, folder and name) is checked against the server: SIZE must
// give the size it had, and MDTM, where both then and now the server told it, the same time;
// then the user may choose Resume in the question on the file (told, when the times could not be
// compared, that the file may have changed). Resume sends "REST n" before RETR and only the rest
// comes; another answer, a changed file or a server without SIZE starts over. A download whose size
// SIZE gave just before is whole only with exactly that many bytes: a server that takes the REST
// and then sends more than the rest fails the file, and its partial goes. After a download that did
// not complete, what came is kept in the partial file (appended to it when it was a resume) with
// the file's size and time: the time is asked before RETR where FEAT lists MDTM, so a connection
// that drops leaves it too.

#include <qcoro/qcorotask.h>
#include <QString>

#include "core/PartialFile.h"
#include "ftp/DataConnection.h"
#include "rules/ListingLine.h"
#include "rules/RemoteName.h"

namespace kesto {

class ControlConnection;
class DataConnection;
class EngineView;
struct ConnectionState;

class DownloadResume {
  public:
    DownloadResume(ConnectionState& session, ControlConnection& control, DataConnection& data,
                   EngineView& view);

    struct Plan {
        QString partial;    // where this download's partial file lies (empty: none possible)
        qint64 offset = 0;  // > 0: resume from here
        bool partialFound = false;  // something stood under the partial file's name at the start
        bool typeSet = false;       // TYPE I was sent for the checks
        bool stop = false;      // the download must not go on (a refusal shown, a cancel, an end)
        qint64 size = -1;       // what SIZE gave just before (-1: not asked, or not known)
        PartialNote note;       // the facts the partial file holds, or will hold
        RemoteName remoteName;  // the file's name, in the bytes the server listed it in
        qint64 have = 0;        // > 0: the partial file may go on from here (its checks passed)
        bool timesCompared = false;  // the file's times then and now were both known
        PartialNote kept;            // the facts of the partial file that may go on
        bool stale = false;  // the partial file there is of no use: it goes once the download goes
        bool timeOwed = false;  // the file's time is still to be asked for the partial's note
        int generation = 0;     // the session it was made in
    };

    // Looks for a partial file of the remote file (listed in remoteFolder) and checks with the
    // server whether it may go on; nothing is removed yet.
    [[nodiscard]] QCoro::Task<Plan> Look(ListingEntry file, QString folder, QString localName,
                                         QString remoteFolder);
    // What the question on the file says of a partial file that may go on.
    [[nodiscard]] static QString ResumeText(const Plan& plan, const QString& name, bool alsoThere);
    // The download goes on, resumed (where the plan may be) or from the start.
    [[nodiscard]] QCoro::Task<> Settle(Plan& plan, bool resume);
    // The download did not complete: what it received is kept for a later resume.
    [[nodiscard]] QCoro::Task<> Keep(Plan plan, ReceiveResult received);
    // Why a download the server confirmed is not the file: a byte count that does not fit the
    // size SIZE gave; empty when it fits or no size is known. Otherwise the partial file and the
    // receive file have gone.
    [[nodiscard]] QString CheckCount(const Plan& plan, const ReceiveResult& received);
    // The download completed: the file to move into place (the receive file, or the partial
    // file with the rest appended). False, with error, when the rest cannot be appended or the
    // file is then not of the size SIZE gave.
    [[nodiscard]] bool Complete(const Plan& plan, const ReceiveResult& received, QString& source,
                                QString& error);

  private:
    // SIZE or MDTM of the remote file (named in the server's bytes): the text after "213 ",
    // empty when the server does not say.
    [[nodiscard]] QCoro::Task<QString> askFileStatus(QByteArray verb, RemoteName name);
    [[nodiscard]] QString site() const;
    // Whether the download must not go on (a cancel, an end): marks the plan so.
    bool stop(Plan& plan, int generation) const;
    // The file's time for the note of a partial file, where the server tells it (MDTM).
    [[nodiscard]] QCoro::Task<> noteTime(Plan& plan, int generation);

    ConnectionState& s_;
    ControlConnection& control_;
    DataConnection& data_;
    EngineView& view_;
};

}  // namespace kesto
