#pragma once

// What a server offers, read from its answer to FEAT: a multi-line 211 reply whose lines between
// the first and the last each name one feature, its name first, then its parameters
// ("211-Features:" CR LF " SIZE" CR LF " MLST type*;size*;" CR LF "211 End" CR LF).

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace kesto {

struct ServerFeatures {
    // A multi-line 211 reply was read whole. False for a refusal (500, 502), for a single-line
    // 211 (a server with nothing to list) and for a reply cut short; every flag is then false.
    bool listed = false;
    bool size = false;        // SIZE
    bool mdtm = false;        // MDTM
    bool restStream = false;  // REST STREAM
    bool mlst = false;        // MLST (with any facts)
    bool epsv = false;        // EPSV
    bool utf8 = false;        // UTF8
    bool authTls = false;     // AUTH with TLS among its mechanisms ("AUTH TLS", "AUTH TLS;SSL")
    // Each feature line as the server wrote it, without the blanks before it and the line end.
    QList<QByteArray> lines;
};

// Feature names and parameters are matched without regard to case. Lines before the first "211-"
// line (text left from an earlier reply) are not read; a feature line without its leading blank,
// or written as "211-SIZE" as some servers do, still counts.
[[nodiscard]] ServerFeatures ParseFeatReply(QByteArrayView replyText);

}  // namespace kesto
