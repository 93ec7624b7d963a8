/*
 * Feeds raw replies to the FTP FEAT command through ParseFeatReply and checks what it makes of
 * them. Each row of features_data() holds the reply bytes, the expected flags as a short string
 * and the expected feature lines; features() parses the bytes once and compares both results. The
 * rows go from full server lists through variations in spelling and layout to replies that must
 * count as no list at all. In that last group the flags read "none" and the lines are empty.
 */
#include <QtTest>

#include "rules/FeatReply.h"

using kesto::ParseFeatReply;
using kesto::ServerFeatures;

class TestFeatReply : public QObject {
    Q_OBJECT
  private slots:
    void features_data();
    void features();
};

namespace {

// The flags as letters, so a failing row shows every flag at once: s(ize) m(dtm) r(est stream)
// l (mlst) e(psv) u(tf8) a(uth tls); "-" for a flag that is off, "none" when nothing was listed.
QString Flags(const ServerFeatures& f) {
    // This is checked first so that a complete but empty list, "-------", stays distinct from a
    // refused or unfinished reply, "none".
    if (!f.listed) {
        return QStringLiteral("none");
    }
    QString out;
    // The position carries the meaning, so the expected strings in the rows must keep this order:
    // "s-r--ua" is size, restStream, utf8 and authTls.
    out += f.size ? u's' : u'-';
    out += f.mdtm ? u'm' : u'-';
    out += f.restStream ? u'r' : u'-';
    out += f.mlst ? u'l' : u'-';
    out += f.epsv ? u'e' : u'-';
    out += f.utf8 ? u'u' : u'-';
    out += f.authTls ? u'a' : u'-';
    return out;
}

}  // namespace

void TestFeatReply::features_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QByteArrayList>("lines");

    // The facts after MLST do not stop it from setting its flag, and the line is kept whole, less
    // its leading blank and line end.
    QTest::newRow("all-seven")
        << QByteArray(
               "211-Features:\r\n SIZE\r\n MDTM\r\n REST STREAM\r\n UTF8\r\n EPSV\r\n"
               " MLST type*;size*;\r\n AUTH TLS\r\n211 End\r\n")
        << "smrleua"
        << QByteArrayList{"SIZE",    "MDTM", "REST STREAM", "UTF8", "EPSV", "MLST type*;size*;",
                          "AUTH TLS"};
    // EPRT, MFMT and TVFS have no flag of their own but still appear in the lines. No AUTH is
    // listed, hence the last "-".
    QTest::newRow("pyftpdlib")
        << QByteArray(
               "211-Features supported:\r\n EPRT\r\n EPSV\r\n MDTM\r\n MFMT\r\n"
               " MLST type*;perm*;size*;modify*;unique*;unix.mode;unix.uid;unix.gid;\r\n"
               " REST STREAM\r\n SIZE\r\n TVFS\r\n UTF8\r\n211 End FEAT.\r\n")
        << "smrleu-"
        << QByteArrayList{"EPRT",
                          "EPSV",
                          "MDTM",
                          "MFMT",
                          "MLST type*;perm*;size*;modify*;unique*;unix.mode;unix.uid;unix.gid;",
                          "REST STREAM",
                          "SIZE",
                          "TVFS",
                          "UTF8"};
    // vsftpd answers OPTS UTF8 ON with 200 but does not list UTF8.
    QTest::newRow("vsftpd")
        << QByteArray(
               "211-Features:\r\n EPSV\r\n MDTM\r\n PASV\r\n REST STREAM\r\n SIZE\r\n"
               " TVFS\r\n211 End\r\n")
        << "smr-e--" << QByteArrayList{"EPSV", "MDTM", "PASV", "REST STREAM", "SIZE", "TVFS"};
    // AUTH SSL comes before AUTH TLS, so the first AUTH line must not settle the flag for the
    // whole reply.
    QTest::newRow("vsftpd-tls")
        << QByteArray(
               "211-Features:\r\n AUTH SSL\r\n AUTH TLS\r\n EPRT\r\n EPSV\r\n MDTM\r\n"
               " PASV\r\n PBSZ\r\n PROT\r\n REST STREAM\r\n SIZE\r\n TVFS\r\n UTF8\r\n"
               "211 End\r\n")
        << "smr-eua"
        << QByteArrayList{"AUTH SSL", "AUTH TLS", "EPRT",        "EPSV", "MDTM", "PASV",
                          "PBSZ",     "PROT",     "REST STREAM", "SIZE", "TVFS", "UTF8"};
    // One AUTH line may name several mechanisms split by semicolons; TLS as one whole item is
    // enough.
    QTest::newRow("auth-mechanism-list")
        << QByteArray("211-Extensions supported:\r\n AUTH TLS;TLS-C;SSL;TLS-P;\r\n211 END\r\n")
        << "------a" << QByteArrayList{"AUTH TLS;TLS-C;SSL;TLS-P;"};
    QTest::newRow("auth-ssl-only") << QByteArray("211-Features:\r\n AUTH SSL\r\n211 End\r\n")
                                   << "-------" << QByteArrayList{"AUTH SSL"};
    // TLS-C starts with TLS, so a plain prefix match would wrongly set the flag.
    QTest::newRow("auth-tls-c-is-not-tls")
        << QByteArray("211-Features:\r\n AUTH TLS-C\r\n211 End\r\n") << "-------"
        << QByteArrayList{"AUTH TLS-C"};
    // Names match without regard to case, while the lines keep the server's own spelling.
    QTest::newRow("lower-case") << QByteArray(
                                       "211-Features:\r\n size\r\n rest stream\r\n"
                                       " auth tls\r\n utf8\r\n211 End\r\n")
                                << "s-r--ua"
                                << QByteArrayList{"size", "rest stream", "auth tls", "utf8"};
    QTest::newRow("lf-only") << QByteArray("211-Features:\n SIZE\n EPSV\n211 End\n") << "s---e--"
                             << QByteArrayList{"SIZE", "EPSV"};
    QTest::newRow("no-leading-blank") << QByteArray("211-Features:\r\nSIZE\r\nMDTM\r\n211 End\r\n")
                                      << "sm-----" << QByteArrayList{"SIZE", "MDTM"};
    // The repeated "211-" is cut off, so "211-SIZE" is stored as "SIZE"; only "211" followed by a
    // blank ends the list.
    QTest::newRow("code-on-every-line")
        << QByteArray("211-Features:\r\n211-SIZE\r\n211-MDTM\r\n211 End\r\n") << "sm-----"
        << QByteArrayList{"SIZE", "MDTM"};
    // The restStream flag needs the STREAM argument; REST alone is kept as a line and sets
    // nothing.
    QTest::newRow("rest-without-stream") << QByteArray("211-Features:\r\n REST\r\n211 End\r\n")
                                         << "-------" << QByteArrayList{"REST"};
    // Each name here begins with or resembles a known one, so matching must cover the whole word:
    // SIZES is not SIZE, and MLSD does not stand in for MLST.
    QTest::newRow("name-inside-another")
        << QByteArray("211-Features:\r\n SIZES\r\n MLSD\r\n EPSVX\r\n UTF8X\r\n211 End\r\n")
        << "-------" << QByteArrayList{"SIZES", "MLSD", "EPSVX", "UTF8X"};
    // Lines with nothing but blanks are dropped, and the others lose tabs and blanks at both ends.
    QTest::newRow("blank-lines-and-tabs")
        << QByteArray("211-Features:\r\n\r\n \tSIZE \r\n   \r\n211 End\r\n") << "s------"
        << QByteArrayList{"SIZE"};
    QTest::newRow("empty-list") << QByteArray("211-Features:\r\n211 End\r\n") << "-------"
                                << QByteArrayList{};
    // Text left over from an earlier command is not read as features.
    QTest::newRow("stale-text-ahead")
        << QByteArray("226 Transfer complete.\r\n SIZE\r\n211-Features:\r\n EPSV\r\n211 End\r\n")
        << "----e--" << QByteArrayList{"EPSV"};
    // Reading stops at the "211 End" line, so the SIZE after it sets no flag and adds no line.
    QTest::newRow("text-after-end") << QByteArray("211-Features:\r\n EPSV\r\n211 End\r\n SIZE\r\n")
                                    << "----e--" << QByteArrayList{"EPSV"};

    // A blank after the code instead of "-" marks a one-line reply, so no list is ever opened.
    QTest::newRow("single-line-211")
        << QByteArray("211 No features.\r\n") << "none" << QByteArrayList{};
    QTest::newRow("refused-500") << QByteArray("500 Unknown command.\r\n") << "none"
                                 << QByteArrayList{};
    QTest::newRow("refused-502") << QByteArray("502 Command not implemented.\r\n") << "none"
                                 << QByteArrayList{};
    // The code decides before the text is looked at: SIZE and UTF8 in a refusal are just words.
    QTest::newRow("refused-after-features-text")
        << QByteArray("502 SIZE UTF8 not implemented.\r\n") << "none" << QByteArrayList{};
    // Without the closing line the features already read are discarded too, so a truncated reply
    // never passes for a short list.
    QTest::newRow("cut-before-end")
        << QByteArray("211-Features:\r\n SIZE\r\n UTF8\r\n") << "none" << QByteArrayList{};
    QTest::newRow("first-line-only") << QByteArray("211-Features:") << "none" << QByteArrayList{};
    QTest::newRow("empty") << QByteArray() << "none" << QByteArrayList{};
    // Only the code that opened the reply can close it. "200 End" does not, so this counts as
    // unfinished, like the cut reply above.
    QTest::newRow("other-code-ends")
        << QByteArray("211-Features:\r\n SIZE\r\n200 End\r\n") << "none" << QByteArrayList{};
}

void TestFeatReply::features() {
    QFETCH(QByteArray, reply);
    const ServerFeatures f = ParseFeatReply(reply);
    // QTEST compares with the column of that name, so the types must match exactly. A mismatch in
    // the flags ends the row before the lines are compared.
    QTEST(Flags(f), "flags");
    QTEST(f.lines, "lines");
}

// No application object is created, as parsing bytes needs no event loop. The moc include below is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestFeatReply)
#include "tst_featreply.moc"
