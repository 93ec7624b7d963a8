/*
 * Moves the session's SiteTable to and from the hotlist file, with the passwords travelling
 * through CredentialStore. LoadHotlist fills the table and raises backupPending_ when the file
 * cannot be opened or parsed whole. SaveHotlist and RemoveHotlistFile test that flag and let
 * keepBackup copy the old bytes before they touch the file. Outcomes travel as message strings, an
 * empty one from WriteFileWhole or keepBackup meaning success.
 */
#include "sites/Hotlist.h"

#include <QFile>
#include <QHash>
#include <QVector>

#include "sites/CredentialStore.h"
#include "sites/HotlistFormat.h"
#include "sites/WholeFile.h"

namespace kesto {

// Both are held by reference, so the session and the store must outlive this object.
Hotlist::Hotlist(Session& session, CredentialStore& store) : session_(session), store_(store) {}

QString Hotlist::BackupFileName(const Session& session) {
    return session.HotlistFileName + QStringLiteral(".bak");
}

HotlistLoadResult Hotlist::LoadHotlist() {
    HotlistLoadResult result;
    const QString& name = session_.HotlistFileName;
    // Cleared before anything can fail, so an early return leaves an empty table and not the rows
    // of an earlier load.
    session_.SiteTable.clear();

    QFile file(name);
    if (!file.exists()) {
        result.created = true;
        // An empty list formats as the count line "0" alone. A file of no bytes would not do,
        // since ParseHotlist reports that as malformed.
        const QString why = WriteFileWhole(name, FormatHotlist({}));
        if (!why.isEmpty()) {
            result.message = QStringLiteral(
                                 "%1 cannot be created (%2). Sites saved now are kept until "
                                 "KESTO ends.")
                                 .arg(name, why);
        }
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        // What cannot be read must not be overwritten unseen: the copy comes first.
        backupPending_ = true;
        result.message = QStringLiteral("%1 cannot be read (%2). The hotlist starts empty.")
                             .arg(name, file.errorString());
        return result;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    HotlistParseResult parsed = ParseHotlist(bytes);
    // Text on a file's password line wins over the store; only an empty one is looked up there, by
    // name and host.
    for (SiteRecord& site : parsed.sites) {
        if (site.password.isEmpty()) {
            site.password = store_.Read(site.name, site.host);
        }
    }
    session_.SiteTable = std::move(parsed.sites);
    // If 5 sites are announced and 3 are complete, 3 are loaded and the flag is raised, because
    // the next save would write only those 3 back.
    if (parsed.malformed) {
        backupPending_ = true;
        result.malformed = true;
        result.message = QStringLiteral(
                             "%1 could not be read completely: %2. The sites that could be read "
                             "are loaded; the file is kept as %3 before it is changed.")
                             .arg(name, parsed.reason, BackupFileName(session_));
    }
    return result;
}

// Clears the flag only when the copy is written or no file is left to protect. After a failure it
// stays set, so the next save or removal tries the copy again.
QString Hotlist::keepBackup() {
    const QString& name = session_.HotlistFileName;
    QFile original(name);
    if (!original.exists()) {
        backupPending_ = false;
        return {};
    }
    QString why;
    if (!original.open(QIODevice::ReadOnly)) {
        why = original.errorString();
    } else {
        const QByteArray bytes = original.readAll();
        original.close();
        why = WriteFileWhole(BackupFileName(session_), bytes);
    }
    if (!why.isEmpty()) {
        return QStringLiteral("%1 cannot be copied to %2 (%3), so it is left as it is.")
            .arg(name, BackupFileName(session_), why);
    }
    backupPending_ = false;
    return {};
}

QString Hotlist::SaveHotlist() {
    const QString& name = session_.HotlistFileName;
    if (backupPending_) {
        const QString why = keepBackup();
        if (!why.isEmpty()) {
            return why;
        }
    }
    // The file goes before the passwords: when it cannot be written, the return below leaves the
    // store untouched.
    const QString why = WriteFileWhole(name, FormatHotlist(session_.SiteTable));
    if (!why.isEmpty()) {
        return QStringLiteral("%1 cannot be written (%2). The sites are kept until KESTO ends.")
            .arg(name, why);
    }

    // One entry per key. Sites that share name and host share the entry: the first password
    // given among them is kept, as the first of them is the one a connect uses.
    struct Entry {
        // Points into SiteTable, so it holds only while the table's rows stay where they are.
        const SiteRecord* site;
        QString password;
    };
    QVector<Entry> entries;
    QHash<QString, int> byKey;
    // Three rows with one key and the passwords "", "x" and "y" give one entry: the first row
    // creates it empty, the second fills in "x", and the third is ignored.
    for (const SiteRecord& site : session_.SiteTable) {
        const QString key = CredentialStore::KeyFor(site.name, site.host);
        const auto found = byKey.constFind(key);
        if (found == byKey.cend()) {
            // The size before the append is the position the new entry will get.
            byKey.insert(key, entries.size());
            entries.append(Entry{&site, site.password});
        } else if (entries[*found].password.isEmpty()) {
            entries[*found].password = site.password;
        }
    }
    for (const Entry& entry : entries) {
        if (!store_.Write(entry.site->name, entry.site->host, entry.password)) {
            break;  // the store told the user once; the passwords stay for this run
        }
    }
    return {};
}

QString Hotlist::RemoveHotlistFile() {
    const QString& name = session_.HotlistFileName;
    if (!QFile::exists(name)) {
        return {};
    }
    if (backupPending_) {
        const QString why = keepBackup();
        if (!why.isEmpty()) {
            return why;
        }
    }
    QFile file(name);
    if (!file.remove()) {
        return QStringLiteral("%1 cannot be deleted (%2).").arg(name, file.errorString());
    }
    return {};
}

// Call this after the row has left SiteTable; a row still there would match its own key and keep
// the store's entry alive.
void Hotlist::ForgetPassword(const SiteRecord& deleted) {
    const QString key = CredentialStore::KeyFor(deleted.name, deleted.host);
    for (const SiteRecord& site : session_.SiteTable) {
        if (CredentialStore::KeyFor(site.name, site.host) == key) {
            return;
        }
    }
    store_.Remove(deleted.name, deleted.host);
}

}  // namespace kesto
