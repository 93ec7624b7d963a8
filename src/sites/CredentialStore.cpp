/*
 * Reads, writes and removes site passwords by turning each asynchronous keychain job into a
 * blocking call. Read, Write and Remove consult an in-memory cache first and go to the storage
 * through run only when the cache cannot answer. The cache changes only after the storage has
 * confirmed a result, so it never runs ahead of what is stored. The first failure or timeout
 * switches the store off for this object's lifetime, and from then on even cached passwords are
 * not returned.
 */
#include "sites/CredentialStore.h"

#include <qt6keychain/keychain.h>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcCredentials, "kesto.credentials", QtWarningMsg)

namespace kesto {

namespace {
enum JobKind { ReadJob, WriteJob, DeleteJob };

QString Escaped(QString text) {
    // The percent sign must be escaped first, or the one in a fresh "%40" would be escaped again.
    // Site "a@b" on host "c%d" gives the key "a%40b@c%25d", whose only bare "@" is the separator.
    return text.replace(QLatin1Char('%'), QLatin1String("%25"))
        .replace(QLatin1Char('@'), QLatin1String("%40"));
}
}  // namespace

CredentialStore::CredentialStore() : CredentialStore(Options{}) {}

CredentialStore::CredentialStore(Options options) : options_(std::move(options)) {}

QString CredentialStore::KeyFor(const QString& siteName, const QString& host) {
    return Escaped(siteName) + QLatin1Char('@') + Escaped(host);
}

const QString& CredentialStore::UnavailableMessage() {
    static const QString text = QStringLiteral(
        "Passwords cannot be kept: no password storage (Secret Service) is available. "
        "Passwords are used until KESTO ends and then forgotten.");
    return text;
}

QString CredentialStore::Read(const QString& siteName, const QString& host) {
    const QString key = KeyFor(siteName, host);
    if (!available_) {
        return {};
    }
    const auto cached = known_.constFind(key);
    if (cached != known_.cend()) {
        return *cached;
    }
    QString password;
    switch (run(ReadJob, key, {}, &password)) {
        case Outcome::Done:
            known_.insert(key, password);
            return password;
        case Outcome::NotFound:
            // Remembering the miss as an empty text spares later reads a round trip and lets
            // Remove succeed without a job.
            known_.insert(key, QString());
            return {};
        case Outcome::Failed:
            break;
    }
    return {};
}

bool CredentialStore::Write(const QString& siteName, const QString& host, const QString& password) {
    if (password.isEmpty()) {
        return Remove(siteName, host);
    }
    if (!available_) {
        return false;
    }
    const QString key = KeyFor(siteName, host);
    const auto cached = known_.constFind(key);
    // An unchanged password counts as kept without a job; a key not yet cached is written even if
    // the storage already holds the same value.
    if (cached != known_.cend() && *cached == password) {
        return true;
    }
    if (run(WriteJob, key, password, nullptr) != Outcome::Done) {
        return false;
    }
    known_.insert(key, password);
    return true;
}

bool CredentialStore::Remove(const QString& siteName, const QString& host) {
    if (!available_) {
        return false;
    }
    const QString key = KeyFor(siteName, host);
    const auto cached = known_.constFind(key);
    if (cached != known_.cend() && cached->isEmpty()) {
        return true;
    }
    // NotFound passes as success here, since the entry is gone either way.
    if (run(DeleteJob, key, {}, nullptr) == Outcome::Failed) {
        return false;
    }
    known_.insert(key, QString());
    return true;
}

CredentialStore::Outcome CredentialStore::run(int kind, const QString& key, const QString& value,
                                              QString* read) {
    QKeychain::Job* job = nullptr;
    switch (kind) {
        case ReadJob:
            job = new QKeychain::ReadPasswordJob(options_.service);
            break;
        case WriteJob: {
            auto* write = new QKeychain::WritePasswordJob(options_.service);
            write->setTextData(value);
            job = write;
            break;
        }
        default:
            job = new QKeychain::DeletePasswordJob(options_.service);
            break;
    }
    // Never a plain-text settings file in place of the protected storage.
    job->setInsecureFallback(false);
    job->setKey(key);
    // The job deletes itself once it has finished, also when that is after our wait gave up:
    // the storage's callback still refers to it, so it must outlive the wait.
    job->setAutoDelete(true);

    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QEventLoop loop;
    // With the loop as context, the connection ends when run returns, so a job finishing after the
    // timeout cannot write into locals that no longer exist.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* j) {
        finished = true;
        error = j->error();
        errorText = j->errorString();
        // The cast holds because only Read passes a non-null pointer, and it does so with ReadJob.
        if (read != nullptr && error == QKeychain::NoError) {
            *read = static_cast<QKeychain::ReadPasswordJob*>(j)->textData();
        }
        loop.quit();
    });
    QTimer::singleShot(options_.timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    // A job that finishes inside start() has already called quit, which has no effect on a loop
    // not yet running; entering it then would wait out the whole timeout.
    if (!finished) {
        // User input waits until the answer is in, so no second command starts meanwhile.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

    if (!finished) {
        qCWarning(lcCredentials) << "password storage did not answer in time";
        markUnavailable();
        return Outcome::Failed;
    }
    if (error == QKeychain::NoError) {
        return Outcome::Done;
    }
    // A missing entry is a normal answer and leaves the store available.
    if (error == QKeychain::EntryNotFound) {
        return Outcome::NotFound;
    }
    qCWarning(lcCredentials).noquote() << "password storage failed:" << errorText;
    markUnavailable();
    return Outcome::Failed;
}

void CredentialStore::markUnavailable() {
    available_ = false;
    if (!told_) {
        // Set before the callback runs, so a failure during it cannot announce the message twice.
        told_ = true;
        if (notify_) {
            notify_(UnavailableMessage());
        }
    }
}

}  // namespace kesto
