#pragma once

// Moving through the remote tree: the directory change, the path from PWD, the listing over a
// passive data connection into FTPDATA.TMP, and the remote directory read from it as entries
// (whole name, kind, size) that the window shows in its two lists.
//
// Both lists keep their entries in the alphabetical order of their item texts without regard
// to case. A whole listing is sorted once (a directory may hold a hundred thousand entries); a
// single later entry goes to its place by binary search.

#include <qcoro/qcorotask.h>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "core/EngineView.h"
#include "ftp/DataConnection.h"
#include "remote/RemoteConnection.h"
#include "rules/ListingOrder.h"
#include "rules/ListingTime.h"

namespace kesto {

class ControlConnection;
class DataConnection;
class Operations;
class Progress;
struct ConnectionState;

// The path a "257 " line names: the text between its first two double quotes.
[[nodiscard]] QString PathOfPwdReply(const QByteArray& line);
// The same path in the server's own bytes, as a command that names it sends them back.
[[nodiscard]] QByteArray PathBytesOfPwdReply(const QByteArray& line);

class RemoteDirectory {
  public:
    // What one listing may hold (ListingBounds).
    static constexpr qsizetype MaxEntries = ListingBounds::MaxEntries;
    static constexpr qsizetype MaxNameChars = ListingBounds::MaxNameChars;

    RemoteDirectory(ConnectionState& session, ControlConnection& control, DataConnection& data,
                    Operations& ops, Progress& progress, EngineView& view);

    // ".." goes to the parent (CDUP), "" stays (no command), anything else is a path the user
    // typed (the site's starting directory), sent with CWD in UTF-8. Then PWD, PASV, the
    // listing (MLSD where the server offers it, else LIST), and the lists rebuilt from it.
    [[nodiscard]] QCoro::Task<> ChangeRemoteDirectory(QString dir);
    // The same for a directory of the listing, named in the bytes the server listed it in (the
    // listing's ".." goes to the parent). With `refused` given, a change the server refuses (550)
    // shows no message: the server's reply goes there.
    [[nodiscard]] QCoro::Task<> ChangeRemoteDirectory(ListingEntry dir,
                                                      QByteArray* refused = nullptr);
    // The same for a path as PWD named it, in the server's own bytes (CurrentPathBytes); an empty
    // one stays.
    [[nodiscard]] QCoro::Task<> ChangeToPath(QByteArray path);
    // Adds one entry to the directories (kind 1) or the files (kind 2) at its sorted place and
    // shows the lists; other kinds add nothing.
    void ShowListingEntry(const QString& name, int kind, qint64 size);
    // RemoteHostDirectory's double click on a directory entry: the throughput labels, the
    // change to that directory, the progress group hidden. Refused while another operation
    // runs. An entry of no kind stays in the directory and lists it again.
    [[nodiscard]] QCoro::Task<> DirectoryDoubleClicked(ListingEntry dir);
    // A path the user typed, as the double click goes there (sent as UTF-8; empty: the folder
    // shown, listed again).
    [[nodiscard]] QCoro::Task<> PathEntered(QString path);
    // Refresh: the current directory listed again, as a double click would list it. Nothing
    // happens without a session; refused while another operation runs.
    [[nodiscard]] QCoro::Task<> Refresh();
    // RemoteHostDirectory's double click on a link: the change to it, as to a directory. When
    // the server refuses (a link to a file, or one it will not follow), the user is asked
    // whether to download it instead: true when the answer is Yes. Refused while another
    // operation runs.
    [[nodiscard]] QCoro::Task<bool> OpenLink(ListingEntry link);
    // LIST in the folder the server stands in (`path`, as PWD named it; never MLSD, which may
    // not tell a link from what it leads to), read into entries as the lists get them (without
    // ".."), within the bounds; `cut` tells whether one was reached. False when the listing failed
    // (a data connection that was not the server's own has been reported), the session ended or a
    // cancel came while it was read.
    [[nodiscard]] QCoro::Task<bool> ReadListing(QString path, RemoteListing& into, bool& cut);

    // The remote directory as last read and shown.
    [[nodiscard]] const RemoteListing& Listing() const { return listing_; }
    [[nodiscard]] const QString& CurrentDirectory() const { return currentDirectory_; }
    [[nodiscard]] const QByteArray& CurrentPathBytes() const { return currentPathBytes_; }
    // Forgets the listing (the session ended).
    void Clear();

  private:
    // One listing as it arrives: its lines, interpreted into sorted runs of entries, within
    // the bounds.
    struct ListingReading {
        static constexpr int RunLength = 4096;
        void feed(QByteArrayView bytes);
        void finish();
        // One line, read from its bytes into an entry and added within the bounds.
        void take(QByteArrayView line);

        QString systemType;
        bool machine = false;  // MLSD lines (facts and a name), not LIST lines
        ListingTimes times;    // the moment the listing is read, for dates without a year
        ListingLineReader reader;
        ListingEntry entry;  // the one being read, rewritten by every line
        EntrySorter directories;
        EntrySorter files;
        qsizetype entries = 0;
        qsizetype nameChars = 0;
        int inRun = 0;
        bool cut = false;
        bool whole = true;  // false: the transfer broke off, its last line may be cut short
    };
    // The listing over a data connection, each chunk read into `reading` as it arrives: with
    // `machine`, MLSD where the server offers it (LIST otherwise, and once it has refused MLSD);
    // without, LIST.
    [[nodiscard]] QCoro::Task<ReceiveResult> receiveListing(ListingReading& reading, bool machine);
    // Merges the runs into the listing. False when the session ended or a cancel came
    // meanwhile.
    [[nodiscard]] QCoro::Task<bool> finishListing(ListingReading& reading, RemoteListing& into);
    // A listing whose data connection was not the server's own: nothing of it is shown.
    void showTlsFailure(const QString& path);
    // The change itself: the command (CWD with its argument, CDUP, or none to stay), then as
    // ChangeRemoteDirectory says.
    [[nodiscard]] QCoro::Task<> changeDirectory(QByteArray command, QByteArray* refused = nullptr);
    bool cut_ = false;  // the last listing reached a bound
    void show();

    ConnectionState& s_;
    ControlConnection& control_;
    DataConnection& data_;
    Operations& ops_;
    Progress& progress_;
    EngineView& view_;
    RemoteListing listing_;
    QString currentDirectory_;
    QByteArray currentPathBytes_;
};

}  // namespace kesto
