#include "sites/CredentialStore.h"

#include <qt6keychain/keychain.h>
#include <QLoggingCategory>
#include <memory>

#include "core/Waits.h"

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

CredentialStore::~CredentialStore() {
    Abandon();
}

void CredentialStore::Abandon() {
    abandoned_ = true;
    WakeHub::Program().CheckNow();
}

QCoro::Task<QString> CredentialStore::Read(QString siteName, QString host) {
    const QString key = KeyFor(siteName, host);
    if (!available_) {
        co_return QString();
    }
    const auto cached = known_.constFind(key);
    if (cached != known_.cend()) {
        co_return QString(*cached);
    }
    QString password;
    const Outcome outcome = co_await run(ReadJob, key, {}, &password);
    switch (outcome) {
        case Outcome::Done:
            known_.insert(key, password);
            co_return password;
        case Outcome::NotFound:
            known_.insert(key, QString());
            co_return QString();
        case Outcome::Failed:
        case Outcome::Abandoned:
            break;
    }
    co_return QString();
}

QCoro::Task<bool> CredentialStore::Write(QString siteName, QString host, QString password) {
    if (password.isEmpty()) {
        co_return co_await Remove(siteName, host);
    }
    if (!available_) {
        co_return false;
    }
    const QString key = KeyFor(siteName, host);
    const auto cached = known_.constFind(key);
    if (cached != known_.cend() && *cached == password) {
        co_return true;
    }
    const Outcome written = co_await run(WriteJob, key, password, nullptr);
    if (written != Outcome::Done) {
        co_return false;
    }
    known_.insert(key, password);
    co_return true;
}

QCoro::Task<bool> CredentialStore::Remove(QString siteName, QString host) {
    if (!available_) {
        co_return false;
    }
    const QString key = KeyFor(siteName, host);
    const auto cached = known_.constFind(key);
    if (cached != known_.cend() && cached->isEmpty()) {
        co_return true;
    }
    const Outcome removed = co_await run(DeleteJob, key, {}, nullptr);
    if (removed == Outcome::Failed || removed == Outcome::Abandoned) {
        co_return false;
    }
    known_.insert(key, QString());
    co_return true;
}

QCoro::Task<CredentialStore::Outcome> CredentialStore::run(int kind, QString key, QString value,
                                                           QString* read) {
    // In line behind the calls made before this one.
    const quint64 ticket = nextTicket_++;
    struct Turn {
        CredentialStore& store;
        ~Turn() {
            ++store.serving_;
            WakeHub::Program().Wake();
        }
    };
    if (serving_ != ticket) {
        (void)co_await UntilWithin([this, ticket] { return serving_ == ticket || abandoned_; }, {},
                                   -1);
    }
    const Turn turn{*this};
    if (abandoned_) {
        co_return Outcome::Abandoned;
    }
    if (!available_) {
        co_return Outcome::Failed;
    }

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

    // The answer is held apart from this coroutine: it may come after the wait gave up.
    struct Answer {
        bool finished = false;
        QKeychain::Error error = QKeychain::NoError;
        QString errorText;
        QString text;
    };
    const auto answer = std::make_shared<Answer>();
    QObject::connect(job, &QKeychain::Job::finished, job, [answer](QKeychain::Job* j) {
        answer->finished = true;
        answer->error = j->error();
        answer->errorText = j->errorString();
        if (answer->error == QKeychain::NoError) {
            if (auto* reading = qobject_cast<QKeychain::ReadPasswordJob*>(j)) {
                answer->text = reading->textData();
            }
        }
        WakeHub::Program().Wake();
    });
    job->start();
    const WaitResult r = co_await UntilWithin([&answer] { return answer->finished; },
                                              [this] { return abandoned_; }, options_.timeoutMs);
    if (r == WaitResult::Failed) {
        co_return Outcome::Abandoned;
    }
    if (r != WaitResult::Done) {
        qCWarning(lcCredentials) << "password storage did not answer in time";
        markUnavailable();
        co_return Outcome::Failed;
    }
    if (answer->error == QKeychain::NoError) {
        if (read != nullptr) {
            *read = answer->text;
        }
        co_return Outcome::Done;
    }
    if (answer->error == QKeychain::EntryNotFound) {
        co_return Outcome::NotFound;
    }
    qCWarning(lcCredentials).noquote() << "password storage failed:" << answer->errorText;
    markUnavailable();
    co_return Outcome::Failed;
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
