#pragma once

// Moving through the remote tree: the directory change, the path from PWD, the listing over a
// passive data connection into FTPDATA.TMP, and the remote directory read from it as entries
// (whole name, kind, size) that the window shows in its two lists.
//
// Both lists keep their entries in the alphabetical order of their item texts without regard
// to case. A whole listing is sorted once (a directory may hold a hundred thousand entries); a
// single later entry goes to its place by binary search.

#include <QString>
#include <QtGlobal>

#include "remote/ListingOrder.h"
#include "session/EngineView.h"

namespace kesto {

class ControlConnection;
class DataConnection;
class Operations;
class Progress;
struct Session;

// The path a "257 " line names: the text between its first two double quotes.
[[nodiscard]] QString PathOfPwdReply(const QByteArray& line);

class RemoteDirectory {
  public:
    RemoteDirectory(Session& session, ControlConnection& control, DataConnection& data,
                    Operations& ops, Progress& progress, EngineView& view);

    // ".." goes to the parent (CDUP), "" stays (no command), anything else is sent with CWD.
    // Then PWD, PASV, LIST, and the lists rebuilt from the listing.
    void ChangeRemoteDirectory(const QString& dir);
    // Adds one entry to the directories (kind 1) or the files (kind 2) at its sorted place and
    // shows the lists; other kinds add nothing.
    void ShowListingEntry(const QString& name, int kind, qint64 size);
    // RemoteHostDirectory's double click on a directory entry: the throughput labels, the
    // change to that directory, the progress group hidden. Refused while another operation
    // runs.
    void DirectoryDoubleClicked(const QString& dir);
    // Refresh: the current directory listed again, as a double click would list it. Nothing
    // happens without a session; refused while another operation runs.
    void Refresh();
    // The listing the last LIST left in FTPDATA.TMP, read into entries as the lists get them
    // (without ".."). False when the session ended or a cancel came while it was read.
    [[nodiscard]] bool ReadListing(RemoteListing& into);

    // The remote directory as last read and shown.
    [[nodiscard]] const RemoteListing& Listing() const { return listing_; }
    [[nodiscard]] const QString& CurrentDirectory() const { return currentDirectory_; }
    // Forgets the listing (the session ended).
    void Clear();

  private:
    // Streams FTPDATA.TMP line by line into the entries.
    // False when the session ended while the listing was read.
    [[nodiscard]] bool readListing(RemoteListing& into);
    void show();

    Session& s_;
    ControlConnection& control_;
    DataConnection& data_;
    Operations& ops_;
    Progress& progress_;
    EngineView& view_;
    RemoteListing listing_;
    QString currentDirectory_;
};

}  // namespace kesto
