#pragma once

// Managing the remote folder's entries: New Folder (MKD), Rename (RNFR, RNTO) and Delete (DELE
// for files, RMD for folders, which servers remove only when empty). Each asks first where
// something is destroyed, shows the server's own reason when it refuses, and lists the folder
// again afterwards. Names typed by the user follow the rules of every name on the control
// connection (no CR, LF or NUL). Each is one operation: refused while another one runs.

#include <qcoro/qcorotask.h>
#include <QString>
#include <QVector>

#include "rules/ListingLine.h"

namespace kesto {

class ControlConnection;
class EngineView;
class Operations;
class Progress;
class RemoteDirectory;
struct ConnectionState;

class RemoteFiles {
  public:
    RemoteFiles(ConnectionState& session, ControlConnection& control, Operations& ops,
                RemoteDirectory& remote, Progress& progress, EngineView& view);

    // A folder of this name in the current remote folder.
    [[nodiscard]] QCoro::Task<> NewFolder(QString name);
    // The entry (file or folder) gets the new name; when the lists show another entry of that
    // name, the user is asked first (the server would replace it).
    [[nodiscard]] QCoro::Task<> Rename(ListingEntry entry, QString newName);
    // The entries go, once the user has agreed.
    [[nodiscard]] QCoro::Task<> Delete(QVector<ListingEntry> entries);

  private:
    [[nodiscard]] bool connected() const;
    // False (with the message shown) when the name cannot be sent.
    [[nodiscard]] bool nameUsable(const QString& name);
    // The server's reason for the last command's refusal, or what else became of it.
    [[nodiscard]] QString refusal(int waitResult) const;
    // Lists the folder again, as a double click would; nothing after an ended session.
    [[nodiscard]] QCoro::Task<> refresh(int generation);

    ConnectionState& s_;
    ControlConnection& control_;
    Operations& ops_;
    RemoteDirectory& remote_;
    Progress& progress_;
    EngineView& view_;
};

}  // namespace kesto
