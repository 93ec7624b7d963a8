#pragma once

// The sites' passwords in the desktop's protected storage (the Secret Service), one entry per
// site, keyed by site name and host address. The storage answers asynchronously; each call here
// waits for its answer in the event loop, for a bounded time, with user input held back.
//
// When the storage cannot be used (no D-Bus session, no Secret Service, access refused, no
// answer in time) the user is told once, and from then on the store is left alone for the rest
// of the run: passwords live only in the session's site table. Nothing here ever falls back to
// a plain file.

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

    // Called once, with the text to show, the first time the storage turns out unavailable.
    void setNotify(Notify notify) { notify_ = std::move(notify); }

    // The password kept for the site; empty when none is kept or the storage is unavailable.
    [[nodiscard]] QString Read(const QString& siteName, const QString& host);
    // Keeps the password (an empty one removes the entry). False when it could not be kept.
    bool Write(const QString& siteName, const QString& host, const QString& password);
    // Removes the site's entry; false when the storage could not be reached.
    bool Remove(const QString& siteName, const QString& host);

    // False once the storage has failed in this run.
    [[nodiscard]] bool available() const { return available_; }

    // The entry's key: name and host joined by "@", with "%" and "@" escaped inside them so
    // that no two different sites share a key.
    [[nodiscard]] static QString KeyFor(const QString& siteName, const QString& host);

    // The text shown when passwords cannot be kept.
    static const QString& UnavailableMessage();

  private:
    enum class Outcome { Done, NotFound, Failed };
    Outcome run(int kind, const QString& key, const QString& value, QString* read);
    void markUnavailable();

    Options options_;
    Notify notify_;
    bool available_ = true;
    bool told_ = false;
    // What the storage is known to hold, so a save does not rewrite every unchanged entry.
    // A key mapped to an empty text is known to have no entry.
    QHash<QString, QString> known_;
};

}  // namespace kesto
