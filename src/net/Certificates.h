#pragma once

// Whether a session may go on with the certificate its control connection showed. One that the
// system trusts and that names the host (as the host text has it, not the address connected to)
// is taken silently, and so is the one the user trusted for this server before. Any other
// (self-signed, expired, issued for another name, or not the one trusted before) is put to the
// user in the question window: "Trust" remembers it for the server, "Cancel" refuses it.
//
// A server that offers no encryption at all (a bare host whose server refuses AUTH TLS) is judged
// here too: one whose certificate the user trusted never goes on in plain FTP (a server that
// spoke TLS and no longer does may not be the server); any other is put to the user once, before
// the password goes out, and the choice to go on is remembered for it.

#include <qcoro/qcorotask.h>
#include <QString>
#include <QtGlobal>
#include <functional>

#include "core/EngineView.h"
#include "net/SocketLayer.h"

namespace kesto {

class TrustStore;
struct WaitRules;

// The certificate's SHA-256 digest, the key of everything remembered about it.
[[nodiscard]] QByteArray CertificateDigest(const QSslCertificate& certificate);

// The question window's content for a certificate the system does not vouch for.
[[nodiscard]] CertificateQuestion QuestionFor(const QString& host, quint16 port,
                                              const TlsState& tls, const QByteArray& trustedBefore);

class CertificateCheck {
  public:
    CertificateCheck(WaitRules& rules, TrustStore& trust, EngineView& view);

    // True when the session may use the certificate; the question has been asked if one was
    // needed (`asking` runs right before it), and a note shown when the choice could not be
    // written down.
    [[nodiscard]] QCoro::Task<bool> Accept(QString host, quint16 port, TlsState tls,
                                           std::function<void()> asking = {});

    enum class Plain {
        Go,        // the user chose plain FTP with this server, before or now
        Declined,  // the user chose not to connect
        Refused,   // the user trusted a certificate of this server: it must not go plain
    };
    // A server at host and port that offers no encryption (its reply to AUTH TLS, for the
    // question).
    [[nodiscard]] QCoro::Task<Plain> AcceptPlain(QString host, quint16 port, QString reply);

  private:
    WaitRules& s_;
    TrustStore& trust_;
    EngineView& view_;
};

}  // namespace kesto
