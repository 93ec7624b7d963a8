#pragma once

// Resuming a download where a cut or cancelled one stopped. Before a download, a partial file of
// the same remote file (same site, folder and name) is checked against the server: SIZE must
// give the size it had, and MDTM, where both then and now the server told it, the same time;
// then the user is asked. Yes sends "REST n" before RETR and only the rest comes; No, a changed
// file or a server without SIZE starts over. After a download that did not complete, what came
// is kept in the partial file (appended to it when it was a resume).

#include <QString>

#include "remote/ListingLine.h"
#include "transfer/PartialFile.h"

namespace kesto {

class ControlConnection;
class DataConnection;
class EngineView;
struct ReceiveResult;
struct Session;

class DownloadResume {
  public:
    DownloadResume(Session& session, ControlConnection& control, DataConnection& data,
                   EngineView& view);

    struct Plan {
        QString partial;        // where this download's partial file lies (empty: none possible)
        qint64 offset = 0;      // > 0: resume from here
        bool typeSet = false;   // TYPE I was sent for the checks
        bool stop = false;      // the download must not go on (a refusal shown, a cancel, an end)
        PartialNote note;       // what the partial file's note holds, or will hold
        QByteArray remoteName;  // the file's name in the bytes the server listed it in
    };

    // Looks for a partial file of the remote file and, when it may go on, asks the user.
    [[nodiscard]] Plan Prepare(const ListingEntry& file, const QString& folder,
                               const QString& localName);
    // The download did not complete: what it received is kept for a later resume.
    void Keep(const Plan& plan, const ReceiveResult& received);
    // The download completed: the file to move into place (the receive file, or the partial
    // file with the rest appended). False, with error, when the rest cannot be appended.
    [[nodiscard]] bool Complete(const Plan& plan, const ReceiveResult& received, QString& source,
                                QString& error);

  private:
    // SIZE or MDTM of the remote file (named in the server's bytes): the text after "213 ",
    // empty when the server does not say.
    [[nodiscard]] QString askFileStatus(const QByteArray& verb, const QByteArray& name);
    [[nodiscard]] QString site() const;

    Session& s_;
    ControlConnection& control_;
    DataConnection& data_;
    EngineView& view_;
};

}  // namespace kesto
