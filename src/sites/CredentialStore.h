#pragma once

// The sites' passwords in the desktop's protected storage (the Secret Service), one entry per
// site, keyed by site name and host address. The storage answers asynchronously: each call here
// is a coroutine that awaits its answer, for a bounded time. Calls are answered one after the
// other, in the order they were made, so a read never overtakes the write before it.
//
// When the storage cannot be used (no D-Bus session, no Secret Service, access refused, no
// answer in time) the user is told once, and from then on the store is left alone for the rest
// of the run: passwords live only in the session's site table. Nothing here ever falls back to
// a plain file.

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QString>
#include <functional>

namespace kesto {

class CredentialStore {
  public:
    struct Options {
        QString service = QStringLiteral("KESTO");
        // How long one answer may take; an unlock prompt may need the user, so it is generous.
        int timeoutMs = 30000;
    };

    using Notify = std::function<void(const QString&)>;

    CredentialStore();
    explicit CredentialStore(Options options);
    ~CredentialStore();
    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;

    // Called once, with the text to show, the first time the storage turns out unavailable.
    void setNotify(Notify notify) { notify_ = std::move(notify); }

    // The password kept for the site; empty when none is kept or the storage is unavailable.
    [[nodiscard]] QCoro::Task<QString> Read(QString siteName, QString host);
    // Keeps the password (an empty one removes the entry). False when it could not be kept.
    [[nodiscard]] QCoro::Task<bool> Write(QString siteName, QString host, QString password);
    // Removes the site's entry; false when the storage could not be reached.
    [[nodiscard]] QCoro::Task<bool> Remove(QString siteName, QString host);
    // The program goes: every call still waiting ends at once, as if the storage had not
    // answered (nothing is marked unavailable for it), and later calls end so too.
    void Abandon();

    // False once the storage has failed in this run.
    [[nodiscard]] bool available() const { return available_; }

    // The entry's key: name and host joined by "@", with "%" and "@" escaped inside them so
    // that no two different sites share a key.
    [[nodiscard]] static QString KeyFor(const QString& siteName, const QString& host);

    // The text shown when passwords cannot be kept.
    static const QString& UnavailableMessage();

  private:
    enum class Outcome { Done, NotFound, Failed, Abandoned };
    // One call to the storage, in its turn.
    [[nodiscard]] QCoro::Task<Outcome> run(int kind, QString key, QString value, QString* read);
    void markUnavailable();

    Options options_;
    Notify notify_;
    bool available_ = true;
    bool told_ = false;
    bool abandoned_ = false;
    // The calls in line: the one served now and the next ticket.
    quint64 serving_ = 0;
    quint64 nextTicket_ = 0;
    // What the storage is known to hold, so a save does not rewrite every unchanged entry.
    // A key mapped to an empty text is known to have no entry.
    QHash<QString, QString> known_;
};

}  // namespace kesto
