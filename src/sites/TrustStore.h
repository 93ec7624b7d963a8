#pragma once

// The certificates the user chose to trust, and the servers without encryption the user chose to
// use all the same, kept in ftptrust.dat beside the hotlist (the current directory) in the format
// of TrustFormat.h. The file is read once and rewritten whole at every
// change; what cannot be written is still trusted until the program ends.
//
// A file that could not be read whole is never simply overwritten: when a rewrite would not give
// back every line of it (malformed lines, entries it cannot write back) it is copied to
// ftptrust.dat.bak before its first rewrite, and a file that could not be read at all is left
// alone.
//
//     TrustStore trust;
//     if (QString note = trust.load(); !note.isEmpty()) { log(note); }
//     const std::optional<QByteArray> pinned = trust.fingerprint(host.host, host.port);
//     ...the user chose "Trust"...
//     if (QString note = trust.trust(host.host, host.port, digest); !note.isEmpty()) { log(note); }

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "rules/TrustFormat.h"

namespace kesto {

inline constexpr char kTrustFileName[] = "ftptrust.dat";

class TrustStore {
  public:
    explicit TrustStore(QString fileName = QString::fromLatin1(kTrustFileName));

    // Reads the file, replacing what the store held. A missing file is an empty store. Empty when
    // all went well; otherwise the message to show once (the file cannot be read, or some of its
    // lines are not entries and are left out).
    [[nodiscard]] QString load();

    // The remembered SHA-256 digest for the host (as the host text names it) and port.
    [[nodiscard]] std::optional<QByteArray> fingerprint(const QString& host, quint16 port) const;

    // Remembers the digest for the host and port, replacing an earlier one, and rewrites the file.
    // Empty when the file holds it; otherwise the message to show (trusted until the program
    // ends).
    [[nodiscard]] QString trust(const QString& host, quint16 port, const QByteArray& sha256);

    // Whether the user chose to use the server at host and port in plain FTP.
    [[nodiscard]] bool plainAccepted(const QString& host, quint16 port) const;
    // Remembers that choice and rewrites the file. Empty when the file holds it; otherwise the
    // message to show (the choice holds until the program ends).
    [[nodiscard]] QString acceptPlain(const QString& host, quint16 port);

    [[nodiscard]] const QList<TrustedCertificate>& entries() const { return entries_; }
    // The malformed lines of the last load.
    [[nodiscard]] const QList<TrustFileProblem>& problems() const { return problems_; }
    [[nodiscard]] const QString& fileName() const { return fileName_; }
    [[nodiscard]] QString backupFileName() const { return fileName_ + QStringLiteral(".bak"); }

  private:
    // What a rewrite writes: the certificates and the plain servers that read back from their
    // lines, in the file's form.
    [[nodiscard]] QByteArray formatted() const;
    // Writes the file from what the store holds. Empty, or why not after `forNow`.
    [[nodiscard]] QString rewrite(const QString& forNow);

    QString fileName_;
    QList<TrustedCertificate> entries_;
    QList<PlainServer> plain_;
    QList<TrustFileProblem> problems_;
    bool unreadable_ = false;     // the file exists but could not be read: never write it
    bool backupPending_ = false;  // a rewrite would lose lines: copy the file before the first
};

}  // namespace kesto
