#include "sites/Hotlist.h"

#include <QFile>
#include <QHash>
#include <QVector>

#include "core/WorkFile.h"
#include "rules/HotlistFormat.h"
#include "sites/CredentialStore.h"

namespace kesto {

namespace {
// Writes bytes to a file, replacing it whole or not at all, and never through a link. Empty, or
// why it failed.
QString WriteWhole(const QString& name, const QByteArray& bytes) {
    return ReplaceWorkFile(name, bytes);
}
}  // namespace

// Both are held by reference, so the session and the store must outlive this object.
Hotlist::Hotlist(Session& session, CredentialStore& store) : session_(session), store_(store) {}

QString Hotlist::BackupFileName(const Session& session) {
    return session.HotlistFileName + QStringLiteral(".bak");
}

HotlistLoadResult Hotlist::LoadHotlist() {
    HotlistLoadResult result;
    const QString& name = session_.HotlistFileName;
    session_.SiteTable.clear();

    QFile file(name);
    if (!file.exists()) {
        result.created = true;
        const QString why = WriteWhole(name, FormatHotlist({}));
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
    for (SiteRecord& site : parsed.sites) {
        site.passwordPending = site.password.isEmpty();
    }
    session_.SiteTable = std::move(parsed.sites);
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

QString Hotlist::keepBackup() {
    const QString& name = session_.HotlistFileName;
    QFile original(name);
    if (!original.exists()) {
        backupPending_ = false;
        return {};
    }
    const QString why = CopyWorkFile(name, BackupFileName(session_));
    if (!why.isEmpty()) {
        return QStringLiteral("%1 cannot be copied to %2 (%3), so it is left as it is.")
            .arg(name, BackupFileName(session_), why);
    }
    backupPending_ = false;
    return {};
}

QCoro::Task<QString> Hotlist::FetchPassword(int row) {
    QVector<SiteRecord>& table = session_.SiteTable;
    if (row < 0 || row >= table.size()) {
        co_return QString();
    }
    if (!table[row].passwordPending) {
        co_return QString(table[row].password);
    }
    const QString name = table[row].name;
    const QString host = table[row].host;
    const QString password = co_await store_.Read(name, host);
    // The table may have changed while the store answered.
    if (row < table.size() && table[row].passwordPending && table[row].name == name &&
        table[row].host == host) {
        table[row].password = password;
        table[row].passwordPending = false;
    }
    co_return password;
}

QCoro::Task<QString> Hotlist::SaveHotlist() {
    const QString& name = session_.HotlistFileName;
    if (backupPending_) {
        const QString why = keepBackup();
        if (!why.isEmpty()) {
            co_return why;
        }
    }
    const QString why = WriteWhole(name, FormatHotlist(session_.SiteTable));
    if (!why.isEmpty()) {
        co_return QStringLiteral("%1 cannot be written (%2). The sites are kept until KESTO ends.")
            .arg(name, why);
    }

    // One entry per key. Sites that share name and host share the entry: the first password
    // given among them is kept, as the first of them is the one a connect uses. An entry whose
    // sites all wait on the store stays as it is; where a waiting site shares its key with one
    // that holds a password here, the waiting one is fetched, so the first still decides.
    QHash<QString, bool> held;
    for (const SiteRecord& site : session_.SiteTable) {
        if (!site.passwordPending) {
            held.insert(CredentialStore::KeyFor(site.name, site.host), true);
        }
    }
    for (int row = 0; row < session_.SiteTable.size(); ++row) {
        const SiteRecord& site = session_.SiteTable[row];
        if (site.passwordPending && held.contains(CredentialStore::KeyFor(site.name, site.host))) {
            (void)co_await FetchPassword(row);
        }
    }
    struct Entry {
        QString name;
        QString host;
        QString password;
    };
    QVector<Entry> entries;
    QHash<QString, int> byKey;
    for (const SiteRecord& site : std::as_const(session_.SiteTable)) {
        if (site.passwordPending) {
            continue;
        }
        const QString key = CredentialStore::KeyFor(site.name, site.host);
        const auto found = byKey.constFind(key);
        if (found == byKey.cend()) {
            byKey.insert(key, entries.size());
            entries.append(Entry{site.name, site.host, site.password});
        } else if (entries[*found].password.isEmpty()) {
            entries[*found].password = site.password;
        }
    }
    for (const Entry& entry : std::as_const(entries)) {
        const bool kept = co_await store_.Write(entry.name, entry.host, entry.password);
        if (!kept) {
            break;  // the store told the user once; the passwords stay for this run
        }
    }
    co_return QString();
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

QCoro::Task<> Hotlist::ForgetPassword(SiteRecord deleted) {
    const QString key = CredentialStore::KeyFor(deleted.name, deleted.host);
    for (const SiteRecord& site : std::as_const(session_.SiteTable)) {
        if (CredentialStore::KeyFor(site.name, site.host) == key) {
            co_return;
        }
    }
    (void)co_await store_.Remove(deleted.name, deleted.host);
}

}  // namespace kesto
