// The fault matrix: every operation (login, listing, download, upload, text read, disconnect)
// against the scripted server, with every way a server can fail it on the control connection
// (no reply, a reply in single bytes, the reply to each command cut after its code, a refusal,
// silence or a close at FEAT and OPTS, EPSV unanswered, accepted, unreadable or refused,
// the connection closed or reset, a late extra reply, a line of many MiB, garbage bytes) and on
// the data connection (refused, cut with a FIN or a reset, never closed, slow, the final reply
// first), and the ways servers answer ABOR when the user cancels a transfer (only once the data
// connection is closed, "426" then "226", "426" then "225", "226" alone, a "150" statistics line
// then "226", a "426" that no end of the abort follows, a stray line after the answer, the
// control connection closed).
// Every case is checked the same way (CheckAfterFault): the program runs on and its
// window takes commands during the waits, the user sees the message the design gives (or none),
// the local folder changes only by a confirmed download, an upload counts as done only when the
// server holds it whole, memory stays bounded, no data socket is left over, and the next
// operation works.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include "core/PartialFile.h"
#include "rules/ListingLine.h"
#include "support/EngineFixture.h"
#include "support/FtpServers.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace kesto;
using namespace kesto::test;

namespace {

// Short waits keep the silent cases quick; the slow cases pause well inside them (a fifth of the
// wait, so a busy machine's delays on either side still fit), and in enough pauses that the whole
// transfer lasts longer than the wait.
constexpr int kWaitMs = 1500;
constexpr int kSlowIntervalMs = 300;
// The line without a line end: far more than the reply buffer keeps.
constexpr qint64 kHugeBytes = qint64(48) << 20;
// What a case may add to the process's memory while such a line arrives.
constexpr qint64 kHugeGrowthLimit = qint64(16) << 20;

const QString kLate = QStringLiteral("550 Late extra reply.");
const QString kRefused4xx = QStringLiteral("450 Requested action not taken: file busy.");
const QString kRefused5xx = QStringLiteral("550 Permission denied.");
const QString kAborted = QStringLiteral("426 Connection closed; transfer aborted.");
const QString kClosed = QStringLiteral("the server closed the connection.");
const QString kUnending = QStringLiteral("the server's reply did not end.");
const QString kBusyNote = QStringLiteral("Busy: wait for the current operation to finish");
const QString kIdle = QStringLiteral("Idle");
// The log's note on a cancel whose answer to ABOR never ended (after kWaitMs).
const QByteArray kAbortUnended = "the server did not end its answer to ABOR in 1.5 seconds";
const QString kLoggingIn = QStringLiteral("Logging into Remote Host System");
const QString kChanging = QStringLiteral("Changing Directory on Remote System");
const QString kNoPassive = QStringLiteral("Error-Cannot use PASV port connection!");
// Below it, when the server's passive port takes no connection ("{port}": the port it named).
const QString kNoPassiveRefused = kNoPassive + QStringLiteral(
                                                   "\nThe data connection to 127.0.0.1 port "
                                                   "{port} (from the server's passive reply) "
                                                   "failed: the connection was refused (no server "
                                                   "listens there).");
// What a transfer failure says of a server silent for the whole wait (kWaitMs).
const QString kSilent = QStringLiteral("the server sent nothing for 1.5 seconds.");
const QString kParsePassive = QStringLiteral("Error Parseing PASV return...");
const QString kNoSystemType = QStringLiteral("Error getting System Type!");
const QString kExtendedPassive = QStringLiteral("229 Entering Extended Passive Mode (|||{port}|)");
// The passive step's messages with their reasons: EPSV unanswered, the server gone at it, and its
// reply naming port 0.
const QString kNoPassiveSilent =
    kNoPassive + QStringLiteral("\nThe server sent no answer in 1.5 seconds.");
const QString kNoPassiveClosed = kNoPassive + QStringLiteral("\nThe server closed the connection.");
const QString kParseExtended =
    kParsePassive +
    QStringLiteral("\nThe server answered: 229 Entering Extended Passive Mode (|||0|)");
// SYST after a server that went away at FEAT or OPTS.
const QString kNoSystemTypeClosed =
    kNoSystemType + QStringLiteral("\nThe server closed the connection.");

// NUL, high bytes, broken UTF-8 sequences, an escape sequence, and a code that does not stand
// at a line start.
const char kGarbageBytes[] =
    "\x00\xff\xfe\xc3\x28\x80 \xe2\x82 \x1b[31mjunk\x7f\r\n\xff"
    "226 not at a line start\r\n";
const QByteArray kGarbage(kGarbageBytes, sizeof kGarbageBytes - 1);

const QString kRemoteFile = QStringLiteral("f.bin");
const QString kTextFile = QStringLiteral("notes.txt");
const QString kUploadFile = QStringLiteral("up.bin");
const QString kSubDir = QStringLiteral("/sub");

enum class Op { Login, Listing, Download, Upload, TextRead, Disconnect };

QByteArray Pattern(qint64 n, int seed) {
    QByteArray data(n, Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i) {
        data[i] = char((i * 131 + i / 251 + seed) & 0xff);
    }
    return data;
}

const QByteArray& RemoteBytes() {
    static const QByteArray bytes = Pattern(1200, 7);
    return bytes;
}

const QByteArray& NotesText() {
    static const QByteArray text = [] {
        QByteArray t;
        for (int i = 1; i <= 25; ++i) {
            t += "line " + QByteArray::number(i).rightJustified(2, '0') + " of the notes\r\n";
        }
        return t;
    }();
    return text;
}

QString ListingLine(char kind, qint64 size, const QString& name) {
    return QStringLiteral("%1rw-r--r--    1 ftp      ftp      %2 Jan 01  2024 %3\r\n")
        .arg(QLatin1Char(kind))
        .arg(size, 8)
        .arg(name);
}

const QString& SubListing() {
    static const QString text = ListingLine('d', 4096, QStringLiteral("deeper")) +
                                ListingLine('-', 100, QStringLiteral("a.txt")) +
                                ListingLine('-', 2000, QStringLiteral("b.txt")) +
                                ListingLine('-', 30000, QStringLiteral("c.txt"));
    return text;
}

const QStringList& SubFiles() {
    static const QStringList items{FileItemText(QStringLiteral("a.txt"), 100),
                                   FileItemText(QStringLiteral("b.txt"), 2000),
                                   FileItemText(QStringLiteral("c.txt"), 30000)};
    return items;
}

const QStringList& SubDirectories() {
    static const QStringList items{QStringLiteral(".."),
                                   DirectoryItemText(QStringLiteral("deeper"))};
    return items;
}

// The same directory as a Windows server lists it: only read when SYST said Windows_NT.
const QString& SubListingDos() {
    static const QString text = QStringLiteral(
        "01-01-24  12:00PM       <DIR>          deeper\r\n"
        "01-01-24  12:00PM                  100 a.txt\r\n"
        "01-01-24  12:00PM                 2000 b.txt\r\n"
        "01-01-24  12:00PM                30000 c.txt\r\n");
    return text;
}

QJsonObject Scenario(const QJsonObject& commands) {
    return {{"dirs", QJsonObject{{kSubDir, SubListing()}}},
            {"files", QJsonObject{{QLatin1Char('/') + kRemoteFile, Base64(RemoteBytes())},
                                  {QLatin1Char('/') + kTextFile, Base64(NotesText())}}},
            {"commands", commands},
            {"accept_timeout", 3000}};
}

// A reply sent one byte at a time, with a pause between the bytes so they arrive apart.
QJsonObject SplitBytes(const QByteArray& reply) {
    QJsonArray parts;
    for (const char c : reply) {
        if (!parts.isEmpty()) {
            parts.append(Delay(1));
        }
        parts.append(Hex(QByteArray(1, c)));
    }
    return Chunks(parts);
}

// --- the faults ------------------------------------------------------------------------------

struct Fault {
    QString name;
    QJsonObject commands;  // the scenario's "commands": each fault is used once, then built-in
};

QJsonObject Once(const QString& verb, const QJsonValue& action) {
    return {{verb, QJsonArray{action}}};
}

// Faults on a command that is answered by one reply (PASS, QUIT). `reply` is its good answer;
// `closes` tells that the server closes the connection after it (QUIT).
QVector<Fault> ControlFaults(const QString& verb, const QByteArray& reply, bool closes,
                             bool withLate) {
    auto plus = [closes](QJsonObject action) {
        if (closes) {
            action.insert("close", true);
        }
        return action;
    };
    QVector<Fault> faults{
        {"no-reply", Once(verb, QJsonValue::Null)},
        {"split-bytes", Once(verb, plus(SplitBytes(reply + "\r\n")))},
        {"reply-4xx", Once(verb, "450 Not now, try again later.")},
        {"reply-5xx", Once(verb, "530 Not accepted.")},
        {"control-closed", Once(verb, QJsonObject{{"silent", true}, {"close", true}})},
        {"control-reset", Once(verb, QJsonObject{{"silent", true}, {"rst", true}})},
        {"huge-line", Once(verb, Chunks({Repeat(QStringLiteral("x"), kHugeBytes)}))},
        {"garbage", Once(verb, plus(Chunks({Hex(kGarbage), QString::fromLatin1(reply + "\r\n")})))},
    };
    if (withLate) {
        faults.append(
            {"late-reply",
             Once(verb, QJsonObject{{"late", QJsonObject{{"delay", 300}, {"reply", kLate}}}})});
    }
    return faults;
}

// The reply to one use of a verb in two pieces, the second 100 ms after the first: the
// built-in reply, or the one the action gives, cut after `bytes` bytes of each line.
QJsonObject CutReply(int bytes, QJsonObject action = {}) {
    action.insert("split_after", bytes);
    action.insert("split_delay", 100);
    return action;
}

// Faults on a transfer command (LIST, RETR, STOR) and on its data connection. cutAfter: where
// a cut falls; slowChunk: how many bytes a slow server moves per pause.
QVector<Fault> TransferFaults(const QString& verb, int cutAfter, int slowChunk,
                              const QJsonObject& neverEnds, int slowInterval = kSlowIntervalMs) {
    const QJsonObject garbageStart = Chunks({Hex(kGarbage), "150 Opening data connection.\r\n"});
    const QJsonObject garbageFinal = Chunks({Hex(kGarbage), "226 Transfer complete.\r\n"});
    return {
        {"no-reply", Once(verb, QJsonValue::Null)},
        {"split-bytes",
         Once(verb, QJsonObject{{"start", SplitBytes("150 Opening data connection.\r\n")},
                                {"final", SplitBytes("226 Transfer complete.\r\n")}})},
        {"reply-4xx", Once(verb, kRefused4xx)},
        {"reply-5xx", Once(verb, kRefused5xx)},
        {"control-closed", Once(verb, QJsonObject{{"silent", true}, {"close", true}})},
        {"control-reset", Once(verb, QJsonObject{{"silent", true}, {"rst", true}})},
        {"late-reply",
         Once(verb, QJsonObject{{"late", QJsonObject{{"delay", 300}, {"reply", kLate}}}})},
        {"huge-line",
         Once(verb, QJsonObject{{"final", Chunks({Repeat(QStringLiteral("x"), kHugeBytes)})}})},
        {"garbage", Once(verb, QJsonObject{{"start", garbageStart}, {"final", garbageFinal}})},
        {"data-refused", Once(QStringLiteral("PASV"), QJsonObject{{"listen", false}})},
        {"data-cut-426", Once(verb, QJsonObject{{"cut_after", cutAfter}, {"final", kAborted}})},
        {"data-cut-rst-426",
         Once(verb, QJsonObject{{"cut_after", cutAfter}, {"cut_rst", true}, {"final", kAborted}})},
        // The server cuts the data and still claims success.
        {"data-cut-226", Once(verb, QJsonObject{{"cut_after", cutAfter}})},
        {"data-cut-rst-226", Once(verb, QJsonObject{{"cut_after", cutAfter}, {"cut_rst", true}})},
        {"data-never-closed", Once(verb, neverEnds)},
        // Gaps well inside the wait time, the whole transfer longer than it.
        {"data-slow",
         Once(verb, QJsonObject{{"chunk_size", slowChunk}, {"interval", slowInterval}})},
        {"final-first", Once(verb, QJsonObject{{"final_first", true}})},
        // The extended passive step before PASV (the scripted server refuses EPSV unless told).
        {"epsv-no-reply", Once(QStringLiteral("EPSV"), QJsonValue::Null)},
        {"epsv-closed",
         Once(QStringLiteral("EPSV"), QJsonObject{{"silent", true}, {"close", true}})},
        {"epsv-accepted", Once(QStringLiteral("EPSV"), kExtendedPassive)},
        {"epsv-malformed", Once(QStringLiteral("EPSV"),
                                QStringLiteral("229 Entering Extended Passive Mode (|||0|)"))},
        {"epsv-data-refused",
         Once(QStringLiteral("EPSV"), QJsonObject{{"reply", kExtendedPassive}, {"listen", false}})},
        {"split-epsv-229",
         Once(QStringLiteral("EPSV"), CutReply(40, {{"reply", kExtendedPassive}}))},
    };
}

// Where a verb's reply is cut: right after the code and its blank (where a code alone would
// already pass for the reply), and for the replies whose text the client reads, inside it:
// "227 Entering" + " Passive Mode (...)", "257 \"/su" + "b\" is ...", "215 UN" + "IX Type: L8".
int CutPoint(const QString& verb) {
    if (verb == QLatin1String("PASV")) {
        return 12;
    }
    if (verb == QLatin1String("PWD")) {
        return 8;
    }
    if (verb == QLatin1String("SYST")) {
        return 6;
    }
    return 4;
}

// --- what each case must show ----------------------------------------------------------------

struct Expect {
    bool ok = true;             // the operation reached its end: logged in, listed, stored, shown
    bool partial = false;       // what was shown may be cut (a listing's first entries)
    QString message;            // the one message shown, or none
    bool endsSession = false;   // the session is over: no socket, panes emptied, "Idle"
    QString status;             // StatusBox afterwards
    bool waitsOut = false;      // the operation waits until the server's silence has lasted
    bool huge = false;          // a many-MiB line arrives: memory must stay bounded
    QString late;               // a late reply that is read before the next operation
    bool settles = false;       // the final reply trickles in: the operation must await all of it
    bool prefix = false;        // the message begins with `message` (a figure follows)
    bool statusPrefix = false;  // StatusBox begins with `status` (a figure follows)
    // A cancel: the server never ended its answer to ABOR, and the log says the session went on
    // without it.
    bool abortUnended = false;
    // A line comes after the answer to ABOR: it is on its way before the next operation starts.
    bool strayAfterAbort = false;
};

Expect Good(const QString& status) {
    Expect e;
    e.status = status;
    return e;
}

Expect Failed(const QString& message, const QString& status) {
    Expect e;
    e.ok = false;
    e.message = message;
    e.status = status;
    return e;
}

Expect Waits(Expect e) {
    e.waitsOut = true;
    return e;
}

// A line of many MiB on the control connection: the wait ends once the answer outgrows its
// bound, without waiting out any silence, and the connection is dropped with it, so the session
// ends; memory must stay bounded meanwhile.
Expect Huge(Expect e) {
    e.huge = true;
    e.endsSession = true;
    e.status = kIdle;
    e.statusPrefix = false;
    return e;
}

// The many MiB come on the data connection: memory must stay bounded, but nothing is waited
// out (the data ends and the final reply follows).
Expect HugeData(Expect e) {
    e.huge = true;
    return e;
}

// What was shown may be cut: `ok` then tells that it is a part of the whole.
Expect Partial(Expect e) {
    e.partial = true;
    e.ok = true;
    return e;
}

Expect Ends(Expect e) {
    e.endsSession = true;
    e.status = kIdle;
    e.statusPrefix = false;
    return e;
}

// The final reply comes a byte at a time from the server's transfer side. The operation may go
// on only once its whole line has come: a reply cut after "226 " is no reply yet, and the
// scripted server would mix its answer to the next command into the rest of that line.
Expect Settles(Expect e) {
    e.settles = true;
    return e;
}

Expect StartsWith(Expect e) {
    e.prefix = true;
    return e;
}

// A listing that broke off: the lists show what came, and the message and StatusBox say that it
// is incomplete (how many entries came follows).
Expect Incomplete(const QString& reason) {
    Expect e = StartsWith(Partial(
        Failed(QStringLiteral("The listing of /sub is incomplete: ") + reason + QLatin1Char('\n'),
               QStringLiteral("Listing incomplete: only its first "))));
    e.statusPrefix = true;
    return e;
}

Expect Late(Expect e) {
    e.late = kLate;
    return e;
}

using ExpectTable = QHash<QString, Expect>;

// Rows "<op>/<fault>": every fault of the list must have its expectation.
void AddRows(const QString& op, const QVector<Fault>& faults, const ExpectTable& table) {
    QTest::addColumn<QJsonObject>("commands");
    QTest::addColumn<Expect>("expect");
    QCOMPARE(table.size(), faults.size());
    for (const Fault& fault : faults) {
        QVERIFY2(table.contains(fault.name), qPrintable(op + QLatin1Char('/') + fault.name));
        const QString row = op + QLatin1Char('/') + fault.name;
        QTest::newRow(qPrintable(row)) << fault.commands << table.value(fault.name);
    }
}

// Rows "split-<verb>" that cut the reply to each command of an operation, and "split-every-reply"
// that cuts every reply from then on (the next operation's too): each must go through as if the
// reply had come whole, with the expectation `whole`.
void AddSplitRows(QVector<Fault>& faults, ExpectTable& table, const QStringList& verbs,
                  const Expect& whole) {
    for (const QString& verb : verbs) {
        const QString name = QStringLiteral("split-") + verb.toLower();
        faults.append({name, Once(verb, CutReply(CutPoint(verb)))});
        table.insert(name, whole);
    }
    faults.append({QStringLiteral("split-every-reply"), QJsonObject{{"*", CutReply(4)}}});
    table.insert(QStringLiteral("split-every-reply"), whole);
}

// Expectations shared by the download and the text read: a failure leaves one message.
ExpectTable ReceiveTable(const QString& name) {
    const QString failed = QStringLiteral("Transfer of %1 failed: ").arg(name);
    const QString stopped = failed + kSilent;
    const QString closed = failed + QStringLiteral("the server closed the connection.");
    const QString unending = failed + QStringLiteral("the server's reply did not end.");
    return {
        {"no-reply", Waits(Failed(stopped, kIdle))},
        {"split-bytes", Settles(Good(kIdle))},
        {"reply-4xx", Failed(failed + kRefused4xx, kIdle)},
        {"reply-5xx", Failed(failed + kRefused5xx, kIdle)},
        {"control-closed", Ends(Failed(closed, kIdle))},
        {"control-reset", Ends(Failed(closed, kIdle))},
        {"late-reply", Late(Good(kIdle))},
        {"huge-line", Huge(Failed(unending, kIdle))},
        {"garbage", Good(kIdle)},
        {"data-refused", Failed(kNoPassiveRefused, kIdle)},
        {"data-cut-426", Failed(failed + kAborted, kIdle)},
        {"data-cut-rst-426", Failed(failed + kAborted, kIdle)},
        {"data-cut-226", Failed(failed + QStringLiteral("the data did not arrive whole."), kIdle)},
        {"data-cut-rst-226",
         Failed(failed + QStringLiteral("the data did not arrive whole."), kIdle)},
        {"data-never-closed", Waits(Failed(stopped, kIdle))},
        {"data-slow", Good(kIdle)},
        {"final-first", Good(kIdle)},
        {"epsv-no-reply", Waits(Failed(kNoPassiveSilent, kIdle))},
        {"epsv-closed", Ends(Failed(kNoPassiveClosed, kIdle))},
        {"epsv-accepted", Good(kIdle)},
        {"epsv-malformed", Ends(Failed(kParseExtended, kIdle))},
        {"epsv-data-refused", Failed(kNoPassiveRefused, kIdle)},
        {"split-epsv-229", Good(kIdle)},
    };
}

// --- memory ------------------------------------------------------------------------------------

// The most the process's memory grew by since start(): the peak resident size (reset at the
// start), or under AddressSanitizer, whose quarantine keeps freed memory resident, the peak of
// the live heap sampled while the case runs.
class MemoryWatch {
  public:
    void start() {
#if defined(__SANITIZE_ADDRESS__)
        base_ = qint64(__sanitizer_get_current_allocated_bytes());
        peak_ = base_;
        QObject::connect(&sampler_, &QTimer::timeout, [this] {
            peak_ = std::max(peak_, qint64(__sanitizer_get_current_allocated_bytes()));
        });
        sampler_.start(2);
#else
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly)) {
            reset.write("5");  // the peak resident size starts again from the current one
        }
        reset.close();
        base_ = StatusField("VmRSS:");
#endif
    }
    [[nodiscard]] qint64 growth() {
#if defined(__SANITIZE_ADDRESS__)
        sampler_.stop();
        peak_ = std::max(peak_, qint64(__sanitizer_get_current_allocated_bytes()));
        return peak_ - base_;
#else
        return StatusField("VmHWM:") - base_;
#endif
    }

  private:
    static qint64 StatusField(const char* field) {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly)) {
            return 0;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(field)) {
                return line.mid(qsizetype(qstrlen(field)))
                           .trimmed()
                           .split(' ')
                           .value(0)
                           .toLongLong() *
                       1024;
            }
        }
        return 0;
    }
    qint64 base_ = 0;
    qint64 peak_ = 0;
    QTimer sampler_;
};

// --- the fixture -------------------------------------------------------------------------------

QMap<QString, QByteArray> Contents(const QString& dir) {
    QMap<QString, QByteArray> out;
    const QStringList names = QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        out.insert(name, ReadAll(QDir(dir).filePath(name)));
    }
    return out;
}

struct FaultFixture : EngineFixture {
    explicit FaultFixture(qint64 uploadBytes)
        : EngineFixture(kWaitMs), upload(Pattern(uploadBytes, 3)) {
        QDir(workDir.path()).mkdir(QStringLiteral("local"));
        localPath = workDir.file(QStringLiteral("local"));
        // The user agrees to replace the local copy of the file being downloaded.
        answerYes = true;
        write(QStringLiteral("keep.txt"), "keep me");
        write(kRemoteFile, "old f.bin");
        write(kUploadFile, upload);
    }
    void write(const QString& name, const QByteArray& bytes) const {
        QFile f(QDir(localPath).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    QString local(const QString& name) const { return QDir(localPath).filePath(name); }
    // Where the window stands after a listing.
    void SetStatusIdle() { engine->connection.ops.SetStatus(kIdle); }

    bool login(const ServerProcess& server) {
        OperationScope scope(engine->connection.ops);
        return Login(server.host(), QStringLiteral("user"), QStringLiteral("pass"));
    }

    // Puts one remote file in the remote lists, as a listing would have shown it; the
    // operation then takes it as the selection.
    void offerRemote(const QString& name, qint64 size) {
        engine->connection.remote.Clear();
        engine->connection.remote.ShowListingEntry(name, EntryFile, size);
    }

    // The operation as the user starts it; true when it reached its end.
    bool run(Op op, const ServerProcess& server, bool partialAllowed) {
        switch (op) {
            case Op::Login:
                return login(server);
            case Op::Listing: {
                Run(engine->connection.remote.DirectoryDoubleClicked({EntryDirectory, kSubDir, 0}));
                const QStringList files = RemoteFileItems();
                const QStringList dirs = RemoteDirectoryItems();
                if (partialAllowed) {
                    for (const QString& f : files) {
                        if (!SubFiles().contains(f)) {
                            return false;
                        }
                    }
                    return true;
                }
                return files == SubFiles() && dirs == SubDirectories() &&
                       view.CurrentDirectoryBox == kSubDir;
            }
            case Op::Download:
                offerRemote(kRemoteFile, RemoteBytes().size());
                Transfer(DirectionDownload, {kRemoteFile});
                return ReadAll(local(kRemoteFile)) == RemoteBytes();
            case Op::Upload: {
                const int before = messages.size();
                Transfer(DirectionUpload, {kUploadFile});
                return messages.size() == before;
            }
            case Op::TextRead: {
                offerRemote(kTextFile, NotesText().size());
                const int before = viewed.size();
                ReadFile(kTextFile);
                if (viewed.size() != before + 1 || viewed.last() != session.DataFileName) {
                    return false;
                }
                const QByteArray shown = ReadAll(session.DataFileName);
                return partialAllowed ? NotesText().startsWith(shown) : shown == NotesText();
            }
            case Op::Disconnect:
                Run(engine->connection.login.Disconnect());
                return view.RemoteHostName.isEmpty() && RemoteFileItems().isEmpty() &&
                       RemoteDirectoryItems().isEmpty();
        }
        return false;
    }

    const QByteArray upload;
};

// Counts user commands tried while an operation waits: each must be refused with the busy
// note, which shows the window handles input meanwhile and nothing runs nested.
struct CommandProbe {
    explicit CommandProbe(Engine& engine) {
        QObject::connect(&timer, &QTimer::timeout, [this, &engine] {
            if (!kesto::test::Running()) {
                return;  // the operation has ended
            }
            OperationScope other(engine.connection.ops);
            ++tries;
            if (!other.started()) {
                ++refused;
            }
        });
        timer.start(100);
    }
    QTimer timer;
    int tries = 0;
    int refused = 0;
};

// What went on, for a failing check: the messages, the commands the server got, the log's end.
QByteArray Describe(const FaultFixture& f, const ServerProcess& server) {
    QByteArray out = "messages: " + f.messages.join(QStringLiteral(" | ")).toUtf8() + "\ncommands:";
    for (const QByteArray& c : server.commands()) {
        out += " [" + c.left(80) + "]";
    }
    out += "\nlog end: " + ReadAll(f.session.LogFileName).right(400);
    return out;
}

// The invariants every case shares. `ok` is what the operation reached.
void CheckAfterFault(FaultFixture& f, Op op, const ServerProcess& server, const Expect& expect,
                     bool ok, const CommandProbe& probe, qint64 growth,
                     const QMap<QString, QByteArray>& localBefore) {
    // The window took commands while the operation waited, and refused each.
    QCOMPARE(probe.refused, probe.tries);
    if (expect.waitsOut) {
        QVERIFY2(probe.tries > 0, "no command was handled while the operation waited");
    }
    QVERIFY(!f.conn.OperationRunning);

    QVERIFY2(ok == expect.ok, Describe(f, server).constData());
    if (expect.message.contains(QLatin1String("{port}"))) {
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(MessageMatches(f.messages.first(), expect.message),
                 qPrintable(f.messages.first()));
    } else if (expect.prefix) {
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages.first().startsWith(expect.message), qPrintable(f.messages.first()));
    } else {
        QCOMPARE(f.messages,
                 expect.message.isEmpty() ? QStringList() : QStringList{expect.message});
    }
    // A TRANSFER that ran to its end says what it moved (an ended session shows "Idle", a
    // cancel "Cancelled").
    QString status = expect.status;
    if ((op == Op::Download || op == Op::Upload) && !expect.endsSession && status == kIdle) {
        status =
            QStringLiteral("%1: %2 of 1 files transferred")
                .arg(op == Op::Download ? QStringLiteral("Download") : QStringLiteral("Upload"))
                .arg(ok ? 1 : 0);
    }
    if (expect.statusPrefix) {
        QVERIFY2(f.StatusText().startsWith(status), qPrintable(f.StatusText()));
    } else {
        QCOMPARE(f.StatusText(), status);
    }

    // The local folder: only a confirmed download changes it, and only its own file. What a
    // download that did not complete received waits hidden beside it for a resume: the file's
    // first bytes with their facts, in one file, never under the file's own name.
    QMap<QString, QByteArray> localAfter = localBefore;
    if (op == Op::Download && ok) {
        localAfter.insert(kRemoteFile, RemoteBytes());
    }
    QMap<QString, QByteArray> localNow = Contents(f.localPath);
    if (op == Op::Download) {
        const QString partial = PartialFilePath(f.localPath, kRemoteFile);
        const bool kept = localNow.remove(QFileInfo(partial).fileName()) == 1;
        QVERIFY(!ok || !kept);
        QCOMPARE(PartialFactsOf(partial).has_value(), kept);
        QVERIFY(RemoteBytes().startsWith(PartialBytes(partial)));
    }
    QCOMPARE(localNow, localAfter);
    if (op == Op::Download) {
        QVERIFY(!QFile::exists(f.session.DataFileName));
    }
    // An upload counts as done only when the server holds the whole file.
    if (op == Op::Upload && ok) {
        QVERIFY(ReadAll(QDir(server.uploadDir()).filePath(kUploadFile)) == f.upload);
    }

    if (expect.huge) {
        QVERIFY2(growth < kHugeGrowthLimit,
                 qPrintable(QStringLiteral("memory grew by %1 bytes").arg(growth)));
    }

    // No data socket outlives its transfer.
    QCOMPARE(f.conn.DataSocket, NoSocket);
    QCOMPARE(f.conn.DataState, std::uint16_t(DataIdle));
    QCOMPARE(f.engine->net.OpenSocketCount(), f.conn.ControlSocket == NoSocket ? 0 : 1);

    if (expect.endsSession) {
        QCOMPARE(f.conn.ControlSocket, NoSocket);
        QCOMPARE(f.view.RemoteHostName, QString());
        QCOMPARE(f.RemoteFileItems(), QStringList());
        QCOMPARE(f.RemoteDirectoryItems(), QStringList());
    } else if (op != Op::Disconnect) {
        QCOMPARE(f.view.RemoteHostName, server.host());
    }
}

// The next operation after the fault: a new login where the session is gone, then the same
// operation (after a login or disconnect, a listing), which must go through without a word.
void CheckNextOperation(FaultFixture& f, Op op, const ServerProcess& server, const Expect& expect) {
    if (expect.settles) {
        // The trace holds what came since the transfer's command.
        QVERIFY2(ReadAll(f.session.TraceFileName).endsWith("complete.\r\n"),
                 Describe(f, server).constData());
    }
    if (!expect.late.isEmpty()) {
        // The late reply comes between operations; it must not be taken for the next answer.
        QTRY_VERIFY_WITH_TIMEOUT(ReadAll(f.session.LogFileName).contains(expect.late.toUtf8()),
                                 kEventWaitMs);
    }
    f.messages.clear();
    if (f.conn.ControlSocket == NoSocket || f.conn.ControlClosed || op == Op::Disconnect ||
        (op == Op::Login && !expect.ok)) {
        QVERIFY(f.login(server));
        QCOMPARE(f.messages, QStringList());
    }
    const Op next = (op == Op::Login || op == Op::Disconnect) ? Op::Listing : op;
    if (next == Op::Download || next == Op::Upload || next == Op::TextRead) {
        f.SetStatusIdle();
    }
    QVERIFY2(f.run(next, server, false), Describe(f, server).constData());
    QVERIFY2(f.messages.isEmpty(), Describe(f, server).constData());
    QCOMPARE(f.engine->net.OpenSocketCount(), 1);
    if (next == Op::Upload) {
        QVERIFY(ReadAll(QDir(server.uploadDir()).filePath(kUploadFile)) == f.upload);
    }
}

}  // namespace

Q_DECLARE_METATYPE(Expect)

class TestFaults : public QObject {
    Q_OBJECT
  private slots:
    void login_data();
    void login() { runCase(Op::Login); }
    void listing_data();
    void listing() { runCase(Op::Listing); }
    void download_data();
    void download() { runCase(Op::Download); }
    void upload_data();
    void upload() { runCase(Op::Upload); }
    void textRead_data();
    void textRead() { runCase(Op::TextRead); }
    void disconnect_data();
    void disconnect() { runCase(Op::Disconnect); }
    void cancel_data();
    void cancel();

  private:
    void runCase(Op op, bool cancelled = false);
};

void TestFaults::login_data() {
    // The message's first line, and below it why: the server's refusal, its silence, its close.
    const QString failed = QStringLiteral("Error during login...\n");
    QVector<Fault> faults =
        ControlFaults(QStringLiteral("PASS"), "230 User user logged in.", false, true);
    ExpectTable table{
        {"no-reply",
         Ends(Waits(
             Failed(failed + QStringLiteral("The server sent no answer in 1.5 seconds."), kIdle)))},
        {"split-bytes", Good(kLoggingIn)},
        {"reply-4xx",
         Ends(Failed(failed + QStringLiteral("The server answered: 450 Not now, try again later."),
                     kIdle))},
        {"reply-5xx",
         Ends(Failed(failed + QStringLiteral("The server answered: 530 Not accepted."), kIdle))},
        {"control-closed",
         Ends(Failed(failed + QStringLiteral("The server closed the connection."), kIdle))},
        {"control-reset",
         Ends(Failed(failed + QStringLiteral("The server closed the connection."), kIdle))},
        {"huge-line",
         Huge(
             Failed(failed + QStringLiteral("The server's reply grew past 256 KiB without ending."),
                    kIdle))},
        {"garbage", Good(kLoggingIn)},
        {"late-reply", Late(Good(kLoggingIn))},
    };
    // What is asked after the login: neither silence nor a refusal ends the session; a server
    // that goes away leaves the system type unasked.
    const QJsonObject features{
        {"reply", QJsonArray{"211-Features:", " EPSV", " SIZE", " UTF8", "211 End"}}};
    const QJsonObject goes{{"silent", true}, {"close", true}};
    faults += QVector<Fault>{
        {"feat-no-reply", Once(QStringLiteral("FEAT"), QJsonValue::Null)},
        {"feat-listed", Once(QStringLiteral("FEAT"), features)},
        {"feat-closed", Once(QStringLiteral("FEAT"), goes)},
        {"feat-late-reply",
         Once(QStringLiteral("FEAT"),
              QJsonObject{{"late", QJsonObject{{"delay", 300}, {"reply", kLate}}}})},
        {"opts-no-reply", Once(QStringLiteral("OPTS"), QJsonValue::Null)},
        {"opts-accepted", Once(QStringLiteral("OPTS"), QStringLiteral("200 UTF8 set to on"))},
        {"opts-closed", Once(QStringLiteral("OPTS"), goes)},
    };
    table.insert("feat-no-reply", Waits(Good(kLoggingIn)));
    table.insert("feat-listed", Good(kLoggingIn));
    table.insert("feat-closed", Ends(Failed(kNoSystemTypeClosed, kIdle)));
    table.insert("feat-late-reply", Late(Good(kLoggingIn)));
    table.insert("opts-no-reply", Waits(Good(kLoggingIn)));
    table.insert("opts-accepted", Good(kLoggingIn));
    table.insert("opts-closed", Ends(Failed(kNoSystemTypeClosed, kIdle)));
    AddSplitRows(faults, table, {"USER", "PASS", "FEAT", "OPTS", "SYST"}, Good(kLoggingIn));
    // "215 Wi" + "ndows_NT": the system type is read from the whole line, so the next
    // operation's listing, in the Windows layout, shows its files.
    faults.append({"split-syst-windows",
                   QJsonObject{{"SYST", QJsonArray{CutReply(6, {{"reply", "215 Windows_NT"}})}},
                               {"LIST", QJsonArray{QJsonObject{{"payload", SubListingDos()}}}}}});
    table.insert("split-syst-windows", Good(kLoggingIn));
    AddRows(QStringLiteral("login"), faults, table);
}

void TestFaults::listing_data() {
    // After the change of directory, a listing that fails shows what arrived, and says it is
    // incomplete; one the server confirmed shows what arrived as the listing.
    const Expect shownAsFar = Partial(Failed(QString(), kIdle));
    QVector<Fault> faults =
        TransferFaults(QStringLiteral("LIST"), 120, 45, QJsonObject{{"hold_open", true}});
    faults.append({"data-huge-line",
                   Once(QStringLiteral("LIST"),
                        QJsonObject{{"payload", QJsonArray{SubListing(), Repeat(QStringLiteral("x"),
                                                                                kHugeBytes)}}})});
    ExpectTable table{
        {"no-reply", Waits(Incomplete(kSilent))},
        {"split-bytes", Settles(Good(kIdle))},
        {"reply-4xx", Incomplete(kRefused4xx)},
        {"reply-5xx", Incomplete(kRefused5xx)},
        // The server has gone: the session ends with the listing.
        {"control-closed", Ends(Incomplete(kClosed))},
        {"control-reset", Ends(Incomplete(kClosed))},
        {"late-reply", Late(Good(kIdle))},
        // The data is whole; the final reply never ends: the server is dropped, and the session
        // ends with the listing as after a close.
        {"huge-line", Huge(Incomplete(kUnending))},
        {"garbage", Good(kIdle)},
        // Before the listing: the run ends early, the lists stay empty.
        {"data-refused", Partial(Failed(kNoPassiveRefused, kChanging))},
        {"data-cut-426", Incomplete(kAborted)},
        {"data-cut-rst-426", Incomplete(kAborted)},
        {"data-cut-226", shownAsFar},
        {"data-cut-rst-226", shownAsFar},
        {"data-never-closed", Waits(Good(kIdle))},
        {"data-slow", Good(kIdle)},
        {"final-first", Good(kIdle)},
        {"data-huge-line", HugeData(Good(kIdle))},
        {"epsv-no-reply", Waits(Partial(Failed(kNoPassiveSilent, kChanging)))},
        {"epsv-closed", Ends(Partial(Failed(kNoPassiveClosed, kIdle)))},
        {"epsv-accepted", Good(kIdle)},
        {"epsv-malformed", Ends(Partial(Failed(kParseExtended, kIdle)))},
        {"epsv-data-refused", Partial(Failed(kNoPassiveRefused, kChanging))},
        {"split-epsv-229", Good(kIdle)},
    };
    AddSplitRows(faults, table, {"CWD", "PWD", "EPSV", "PASV", "LIST"}, Good(kIdle));
    AddRows(QStringLiteral("listing"), faults, table);
}

void TestFaults::download_data() {
    QVector<Fault> faults =
        TransferFaults(QStringLiteral("RETR"), 500, 200, QJsonObject{{"hold_open", true}});
    ExpectTable table = ReceiveTable(kRemoteFile);
    AddSplitRows(faults, table, {"TYPE", "EPSV", "PASV", "RETR"}, Good(kIdle));
    AddRows(QStringLiteral("download"), faults, table);
}

void TestFaults::textRead_data() {
    ExpectTable table = ReceiveTable(kTextFile);
    // A text is only shown, never stored: what a server confirmed is shown as it came.
    table.insert("data-cut-226", Partial(Good(kIdle)));
    table.insert("data-cut-rst-226", Partial(Good(kIdle)));
    QVector<Fault> faults =
        TransferFaults(QStringLiteral("RETR"), 250, 100, QJsonObject{{"hold_open", true}});
    AddSplitRows(faults, table, {"TYPE", "EPSV", "PASV", "RETR"}, Good(kIdle));
    AddRows(QStringLiteral("text-read"), faults, table);
}

void TestFaults::upload_data() {
    const QString failed = QStringLiteral("Transfer of %1 failed: ").arg(kUploadFile);
    const QString stopped = failed + kSilent;
    const QString closed = failed + QStringLiteral("the server closed the connection.");
    const QString broke = failed + QStringLiteral("the data connection broke off.");
    const QString unending = failed + QStringLiteral("the server's reply did not end.");
    // For an upload, a data connection that never ends is a server that stops reading.
    QVector<Fault> faults =
        TransferFaults(QStringLiteral("STOR"), 1000, 1000,
                       QJsonObject{{"data_delay", 30000}, {"final", QJsonValue::Null}}, 200);
    ExpectTable table{
        {"no-reply", Waits(Failed(stopped, kIdle))},
        {"split-bytes", Settles(Good(kIdle))},
        {"reply-4xx", Failed(failed + kRefused4xx, kIdle)},
        {"reply-5xx", Failed(failed + kRefused5xx, kIdle)},
        {"control-closed", Ends(Failed(closed, kIdle))},
        {"control-reset", Ends(Failed(closed, kIdle))},
        {"late-reply", Late(Good(kIdle))},
        {"huge-line", Huge(Failed(unending, kIdle))},
        {"garbage", Good(kIdle)},
        {"data-refused", Failed(kNoPassiveRefused, kIdle)},
        {"data-cut-426", Failed(failed + kAborted, kIdle)},
        {"data-cut-rst-426", Failed(failed + kAborted, kIdle)},
        {"data-cut-226", Failed(broke, kIdle)},
        {"data-cut-rst-226", Failed(broke, kIdle)},
        {"data-never-closed", Waits(Failed(stopped, kIdle))},
        {"data-slow", Good(kIdle)},
        {"final-first", Good(kIdle)},
        {"epsv-no-reply", Waits(Failed(kNoPassiveSilent, kIdle))},
        {"epsv-closed", Ends(Failed(kNoPassiveClosed, kIdle))},
        {"epsv-accepted", Good(kIdle)},
        {"epsv-malformed", Ends(Failed(kParseExtended, kIdle))},
        {"epsv-data-refused", Failed(kNoPassiveRefused, kIdle)},
        {"split-epsv-229", Good(kIdle)},
    };
    AddSplitRows(faults, table, {"TYPE", "EPSV", "PASV", "STOR"}, Good(kIdle));
    AddRows(QStringLiteral("upload"), faults, table);
}

void TestFaults::disconnect_data() {
    // DISCONNECT has no failure message: whatever the server does, the panes are emptied once
    // the wait has ended.
    QVector<Fault> faults = ControlFaults(QStringLiteral("QUIT"), "221 Goodbye.", true, false);
    ExpectTable table{
        {"no-reply", Waits(Good(kIdle))}, {"split-bytes", Good(kIdle)},
        {"reply-4xx", Good(kIdle)},       {"reply-5xx", Good(kIdle)},
        {"control-closed", Good(kIdle)},  {"control-reset", Good(kIdle)},
        {"huge-line", Huge(Good(kIdle))}, {"garbage", Good(kIdle)},
    };
    AddSplitRows(faults, table, {"QUIT"}, Good(kIdle));
    AddRows(QStringLiteral("disconnect"), faults, table);
}

// Cancel while the data moves, against each way a server answers ABOR. A download's server sends
// its first bytes and then nothing until the client ends the data connection, an upload's reads
// slowly, so the cancel falls inside the transfer however long it takes to come; the operation
// stops without reaching its end, the session is in step for the next operation (or over, where
// the server closes on ABOR).
void TestFaults::cancel_data() {
    QTest::addColumn<int>("op");
    QTest::addColumn<QJsonObject>("commands");
    QTest::addColumn<Expect>("expect");
    const QString cancelled = QStringLiteral("Cancelled");
    const QString closed =
        QStringLiteral("The transfer was cancelled, and the server closed the connection.");
    // The server's answer to ABOR as far as it goes: the session stays, the next operation works.
    const QString stray = QStringLiteral("550 Stray line after the abort.");
    const QVector<Fault> abors{
        // vsftpd: nothing while the data connection stays open, then "426" and "225".
        {"abor-after-data-closed", Once(QStringLiteral("ABOR"), QJsonObject{})},
        // pyftpdlib, the ABOR before the close: "426" then "226".
        {"abor-426-226", Once(QStringLiteral("ABOR"),
                              QJsonObject{{"reply", QJsonArray{"426 Transfer aborted via ABOR.",
                                                               "226 ABOR command successful."}},
                                          {"take_final", true}})},
        // pyftpdlib, the close first: "426" then "225".
        {"abor-426-225",
         Once(QStringLiteral("ABOR"),
              QJsonObject{{"reply", QJsonArray{"426 Connection closed; transfer aborted.",
                                               "225 ABOR command successful."}},
                          {"take_final", true}})},
        // proftpd: "226" alone.
        {"abor-226-alone",
         Once(QStringLiteral("ABOR"),
              QJsonObject{{"reply", QJsonArray{"226 Abort successful"}}, {"take_final", true}})},
        // pure-ftpd: a statistics line coded 150, then "226".
        {"abor-150-226",
         Once(QStringLiteral("ABOR"),
              QJsonObject{{"reply", QJsonArray{"150 2.606 seconds (measured here), 371.52 Mbytes "
                                               "per second",
                                               "226 Since you see this ABOR must've succeeded"}},
                          {"take_final", true}})},
        // The transfer's "426", and nothing for the ABOR itself: the server has answered.
        {"abor-426-alone",
         Once(QStringLiteral("ABOR"),
              QJsonObject{{"reply", QJsonArray{"426 Transfer aborted."}}, {"take_final", true}})},
        // "426" and "226", and a moment later one line more, which is nobody's answer.
        {"abor-426-226-stray",
         Once(QStringLiteral("ABOR"),
              QJsonObject{{"reply", QJsonArray{"426 Transfer aborted via ABOR.",
                                               "226 ABOR command successful."}},
                          {"take_final", true},
                          {"late", QJsonObject{{"delay", 300}, {"reply", stray}}}})},
        {"abor-closes",
         Once(QStringLiteral("ABOR"), QJsonObject{{"silent", true}, {"close", true}})},
    };
    struct Operation {
        const char* name;
        Op op;
        QString verb;
        QJsonObject slow;
        Expect stopped;
    };
    const QVector<Operation> ops{
        {"listing", Op::Listing, QStringLiteral("LIST"),
         QJsonObject{{"chunk_size", 40}, {"interval", 100}}, Partial(Failed(QString(), cancelled))},
        {"download", Op::Download, QStringLiteral("RETR"),
         QJsonObject{{"chunk_size", 100}, {"interval", 100}}, Failed(QString(), cancelled)},
        {"text-read", Op::TextRead, QStringLiteral("RETR"),
         QJsonObject{{"chunk_size", 50}, {"interval", 100}}, Failed(QString(), cancelled)},
        {"upload", Op::Upload, QStringLiteral("STOR"),
         QJsonObject{{"chunk_size", 2000}, {"interval", 100}},
         StartsWith(
             Failed(QStringLiteral("Upload of %1 cancelled: the server holds ").arg(kUploadFile),
                    cancelled))},
    };
    for (const Operation& o : ops) {
        for (const Fault& abor : abors) {
            QJsonObject commands = abor.commands;
            commands.insert(o.verb, QJsonArray{o.slow});
            Expect e = o.stopped;
            if (abor.name == QLatin1String("abor-closes")) {
                e = Ends(Failed(closed, kIdle));
                e.partial = o.op == Op::Listing;
                e.ok = e.partial;
            } else if (abor.name == QLatin1String("abor-426-alone")) {
                e = Waits(e);
                e.abortUnended = true;
            } else if (abor.name == QLatin1String("abor-426-226-stray")) {
                e.strayAfterAbort = true;
            }
            QTest::newRow(qPrintable(QStringLiteral("%1/%2").arg(QLatin1String(o.name), abor.name)))
                << int(o.op) << commands << e;
        }
    }
}

void TestFaults::cancel() {
    QFETCH(int, op);
    runCase(Op(op), true);
}

void TestFaults::runCase(Op op, bool cancelled) {
    QFETCH(QJsonObject, commands);
    QFETCH(Expect, expect);
    const QString row = QString::fromLatin1(QTest::currentDataTag());
    // Uploads large enough that a cut falls while the file is still being sent: well beyond what
    // the system's socket buffers take at once (up to 4 MiB each way here), so the client cannot
    // have handed the server's system all of it before the cut. A slow reader gets a small file:
    // the socket buffers take it at once, and from then on the client cannot see the server
    // read, so the server must confirm within the wait time.
    qint64 uploadBytes = qint64(16) << 20;
    if (row.endsWith(QLatin1String("/data-slow"))) {
        uploadBytes = 2000;
    }
    QJsonObject scenario = Scenario(commands);
    if (cancelled) {
        // What a slow server has not read yet is read before it sees the reset and answers:
        // a small receive buffer keeps that short.
        scenario.insert("data_rcvbuf", 8192);
    }
    auto server = StartScripted(scenario);
    QVERIFY(server);
    FaultFixture f(uploadBytes);
    if (QTest::currentTestFailed()) {
        return;
    }
    if (op != Op::Login) {
        QVERIFY(f.login(*server));
        f.SetStatusIdle();
    }
    f.messages.clear();
    const QMap<QString, QByteArray> localBefore = Contents(f.localPath);

    MemoryWatch memory;
    memory.start();
    CommandProbe probe(*f.engine);
    // The user cancels once data moves.
    QTimer canceller;
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        const std::uint16_t state = f.conn.DataState;
        if ((state == DataReceiving && f.engine->connection.data.Received() > 0) ||
            state == UploadSending || state == UploadLastBlock) {
            canceller.stop();
            f.engine->Cancel();
        }
    });
    if (cancelled) {
        canceller.start(5);
    }
    const bool ok = f.run(op, *server, expect.partial);
    probe.timer.stop();
    if (cancelled) {
        QVERIFY2(!canceller.isActive(), "the data never moved");
        canceller.stop();
    }
    const qint64 growth = memory.growth();

    CheckAfterFault(f, op, *server, expect, ok, probe, growth, localBefore);
    if (QTest::currentTestFailed()) {
        return;
    }
    if (cancelled) {
        // An answer that ended the abort ends its wait at once; only one that never ends is
        // waited out, and the session goes on after it.
        QCOMPARE(ReadAll(f.session.LogFileName).contains(kAbortUnended), expect.abortUnended);
    }
    if (expect.strayAfterAbort) {
        // The stray line reaches the client before the next operation sends its first command
        // (and nothing reads it meanwhile: no event loop runs here).
        QDeadlineTimer deadline(10000);
        while (f.engine->net.Unread(f.conn.ControlSocket) == 0 && !deadline.hasExpired()) {
            QThread::msleep(5);
        }
        QVERIFY(f.engine->net.Unread(f.conn.ControlSocket) > 0);
    }
    CheckNextOperation(f, op, *server, expect);
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
