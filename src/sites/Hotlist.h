#pragma once

// Reading and writing ftpalias.dat in the current directory over the session's SiteTable, with
// the passwords in the credential store. The file is open only while it is read or written,
// and every rewrite replaces it whole (a new file renamed over the old one), so a failure
// never leaves half a hotlist behind.
//
// A file that could not be read whole is never simply overwritten: before its first rewrite
// (or its removal) it is copied to ftpalias.dat.bak, and when that copy cannot be made the
// file is left alone.

#include <qcoro/qcorotask.h>
#include <QString>

#include "core/Session.h"

namespace kesto {

class CredentialStore;

struct HotlistLoadResult {
    bool created = false;    // there was no file; one holding "0" was written
    bool malformed = false;  // the file could not be read whole; `message` says why
    // The warning to show once, or the reason the file could not be created or read.
    // Empty when all went well.
    QString message;
};

class Hotlist {
  public:
    Hotlist(Session& session, CredentialStore& store);

    // Fills SiteTable from the file, creating it holding "0" when it is missing. A site with an
    // empty password line has its password in the store: it stays there, pending, until
    // FetchPassword needs it, so the passwords of sites not used in a run never enter memory. A
    // password line that holds text (a file written by hand) is taken as it stands and goes to
    // the store at the next save.
    [[nodiscard]] HotlistLoadResult LoadHotlist();

    // The password of the site in SiteTable's row, fetched from the store when it is still
    // pending there (empty when the store has none or cannot be reached). The row takes it when
    // it still holds the same site once the store has answered.
    [[nodiscard]] QCoro::Task<QString> FetchPassword(int row);

    // Rewrites the file from SiteTable, the password lines empty, then the passwords to the
    // store (a pending password is left in the store as it is).
    // Empty when the file was written; otherwise the message to show (the sites stay in
    // SiteTable for the run).
    [[nodiscard]] QCoro::Task<QString> SaveHotlist();

    // Deletes the file (the last site was deleted). A missing file is no error. Empty, or the
    // message to show.
    [[nodiscard]] QString RemoveHotlistFile();

    // After a delete: drops the store's entry for the site unless a remaining site shares it.
    [[nodiscard]] QCoro::Task<> ForgetPassword(SiteRecord deleted);

    // True while a file that could not be read whole still awaits its copy.
    [[nodiscard]] bool backupPending() const { return backupPending_; }

    static QString BackupFileName(const Session& session);

  private:
    [[nodiscard]] QString keepBackup();

    Session& session_;
    CredentialStore& store_;
    bool backupPending_ = false;
};

}  // namespace kesto
