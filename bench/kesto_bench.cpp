// One measurement of KESTO's real engine in its real main window (Qt's offscreen platform), run
// as a child of bench/run.py so that every figure (CPU, peak memory) belongs to that one
// measurement. Prints one JSON object on stdout; the engine's messages go to stderr.
//
//   kesto_bench download --port P --name F --local DIR       TRANSFER of remote F into DIR
//   kesto_bench upload   --port P --name F --local DIR       TRANSFER of DIR/F into incoming
//   kesto_bench list     --port P --dir D                    a double-click into remote D
//   kesto_bench sendloop --port P --name F --bytes N         only 255-byte blocks, one per
//                                                             notification, into incoming/F
//   kesto_bench recvloop --port P --name F --local DIR       RETR of F read in 1024-byte
//                                                             chunks into DIR/F, no display
//   kesto_bench idle     --port P                            a wait that sits for 5 seconds
//   kesto_bench progress [--bytes N]                         the cost of one progress refresh
//
// Every operation runs the way a user starts it (the site's login, the batch TRANSFER over the
// selected item, the directory double-click), with a 5 ms timer noting the longest gap between
// its ticks: the longest time the window did not get to its event loop.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <qcoro/qcorotask.h>
#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <functional>

#include "app/Program.h"
#include "session/ReplyCodes.h"
#include "session/Waits.h"
#include "ui/LocalFileModel.h"
#include "ui/LocalPanes.h"
#include "ui/MainForm.h"
#include "ui/MessageBox.h"
#include "ui/RemoteListModel.h"

using namespace kesto;

namespace {

struct Usage {
    double user = 0;
    double system = 0;
    double cpu() const { return user + system; }
};

double Seconds(const timeval& tv) {
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

Usage UsageNow() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return {Seconds(ru.ru_utime), Seconds(ru.ru_stime)};
}

// Peak resident memory of this process so far, in MiB.
double PeakRssMiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

// Notes the longest gap between the ticks of a 5 ms timer: how long the event loop was kept from
// running at worst. The gap from the last tick to stop() counts too.
class StallMeter : public QObject {
  public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    }
    void start() {
        clock_.start();
        last_ = 0;
        longest_ = 0;
        ticks_ = 0;
        timer_.start();
    }
    void stop() {
        tick();
        timer_.stop();
    }
    double longestMs() const { return double(longest_) / 1e6; }
    qint64 ticks() const { return ticks_; }

  private:
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
        ++ticks_;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    qint64 ticks_ = 0;
};

// Times one operation: wall clock, this process's CPU, and the event loop's longest stall.
struct Measured {
    double seconds = 0;
    Usage cpu;
    double stallMs = 0;
    qint64 ticks = 0;

    QJsonObject json() const {
        return {{"seconds", seconds},       {"cpu_user", cpu.user},
                {"cpu_system", cpu.system}, {"cpu_seconds", cpu.cpu()},
                {"stall_max_ms", stallMs},  {"stall_ticks", double(ticks)}};
    }
};

template <typename F>
Measured Measure(StallMeter* stall, F&& operation) {
    Measured m;
    const Usage before = UsageNow();
    QElapsedTimer wall;
    if (stall) {
        stall->start();
    }
    wall.start();
    operation();
    m.seconds = double(wall.nsecsElapsed()) / 1e9;
    if (stall) {
        stall->stop();
        m.stallMs = stall->longestMs();
        m.ticks = stall->ticks();
    }
    const Usage after = UsageNow();
    m.cpu = {after.user - before.user, after.system - before.system};
    return m;
}

void Merge(QJsonObject& into, const QJsonObject& from) {
    for (auto it = from.begin(); it != from.end(); ++it) {
        into.insert(it.key(), it.value());
    }
}

// Runs a coroutine of the engine to its end, the events running meanwhile.
template <typename T>
T Run(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}
void Run(QCoro::Task<>&& task) {
    QCoro::waitFor(std::move(task));
}

// What choosing a site does: login, then the starting directory listed.
QCoro::Task<bool> ConnectAndList(Engine& e, quint16 port, QString startDir) {
    ConnectionState& s = e.connection.state;
    OperationScope operation(e.connection.ops);
    s.SiteHost = QStringLiteral("127.0.0.1:%1").arg(port);
    s.SiteUser = QStringLiteral("anonymous");
    s.SitePassword = QStringLiteral("bench@localhost");
    const bool loggedIn = co_await e.connection.login.ConnectAndLogin();
    if (!loggedIn) {
        co_return false;
    }
    e.progress.ShowThroughputOnly();
    co_await e.connection.remote.ChangeRemoteDirectory(startDir);
    e.progress.SetProgressVisible(2);
    co_return true;
}

// The directory double-click's steps.
QCoro::Task<> ListFolder(Engine& e, QString dir) {
    OperationScope operation(e.connection.ops);
    e.progress.ShowThroughputOnly();
    co_await e.connection.remote.ChangeRemoteDirectory(dir);
    e.progress.SetProgressVisible(2);
}

class Bench {
  public:
    Bench() {
        SetMessageHandler([this](QWidget*, const QString& text) {
            messages.append(text);
            std::fprintf(stderr, "kesto_bench: message: %s\n", qPrintable(text));
        });
        SetQuestionHandler([](QWidget*, const QString&) { return true; });
        SetChoiceHandler(
            [](QWidget*, const QString&, const QList<Answer>&) { return Answer::Yes; });
        program.EndProgram = [] {};
        program.form().show();
        QApplication::processEvents();
    }

    Engine& engine() { return program.engine(); }
    Session& session() { return program.session(); }
    MainControls& ui() { return program.controls(); }
    MainForm& form() { return program.form(); }

    // What choosing a site does: login, then the starting directory listed.
    bool connectTo(quint16 port, const QString& startDir) {
        return Run(ConnectAndList(engine(), port, startDir)) && messages.isEmpty();
    }

    void disconnect() { Run(engine().connection.login.Disconnect()); }

    // The command the window gave runs to its end, the events running meanwhile.
    void finish() {
        while (engine().Busy()) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

    // Lets the window finish what showing a folder started (the local file list settles from the
    // changes it saw), as it has long before a user chooses TRANSFER.
    void settle() {
        QEventLoop loop;
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
    }

    QJsonObject result(const QString& mode) const {
        QJsonObject o{{"mode", mode}, {"ok", messages.isEmpty()}};
        if (!messages.isEmpty()) {
            o.insert("messages", QJsonArray::fromStringList(messages));
        }
        return o;
    }

    Program program;
    StallMeter stall;
    QStringList messages;
};

// Selects the remote file of this name in RemoteHostFiles, as a click does.
bool SelectRemoteFile(Bench& b, const QString& name) {
    QTreeView* list = b.ui().RemoteHostFiles;
    const RemoteListModel& model = b.form().remoteFiles();
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.EntryAt(row).name == name) {
            list->selectionModel()->select(
                model.index(row), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return true;
        }
    }
    return false;
}

bool SelectLocalFile(Bench& b, const QString& name) {
    QTreeView* list = b.ui().LocalFiles;
    list->clearSelection();
    const int row = b.form().localPanes().fileModel().RowOf(name);
    if (row < 0) {
        return false;
    }
    list->selectionModel()->select(list->model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return true;
}

int Fail(const QString& why) {
    std::fprintf(stderr, "kesto_bench: %s\n", qPrintable(why));
    return 1;
}

void Print(const QJsonObject& o) {
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

// TRANSFER with the remote file selected.
int RunDownload(Bench& b, quint16 port, const QString& name, const QString& local) {
    b.form().localPanes().ShowDirectory(local);
    if (!b.connectTo(port, QString())) {
        return Fail(QStringLiteral("cannot log in and list"));
    }
    if (!SelectRemoteFile(b, name)) {
        return Fail(QStringLiteral("no remote file ") + name);
    }
    b.session().TransferDirection = DirectionDownload;
    b.settle();
    const Measured m = Measure(&b.stall, [&] {
        b.program.onTransfer();
        b.finish();
    });
    const qint64 bytes = QFileInfo(QDir(b.ui().LocalPath).filePath(name)).size();
    b.disconnect();
    QJsonObject o = b.result(QStringLiteral("download"));
    Merge(o, m.json());
    o.insert("bytes", double(bytes));
    o.insert("peak_rss_mib", PeakRssMiB());
    Print(o);
    return 0;
}

// TRANSFER with the local file selected, into the remote folder "incoming".
int RunUpload(Bench& b, quint16 port, const QString& name, const QString& local) {
    b.form().localPanes().ShowDirectory(local);
    if (!b.connectTo(port, QStringLiteral("incoming"))) {
        return Fail(QStringLiteral("cannot log in and list incoming"));
    }
    if (!SelectLocalFile(b, name)) {
        return Fail(QStringLiteral("no local file ") + name + QStringLiteral(" in ") +
                    b.ui().LocalPath);
    }
    b.session().TransferDirection = DirectionUpload;
    const qint64 bytes = QFileInfo(QDir(local).filePath(name)).size();
    b.settle();
    const Measured m = Measure(&b.stall, [&] {
        b.program.onTransfer();
        b.finish();
    });
    b.disconnect();
    QJsonObject o = b.result(QStringLiteral("upload"));
    Merge(o, m.json());
    o.insert("bytes", double(bytes));
    o.insert("peak_rss_mib", PeakRssMiB());
    Print(o);
    return 0;
}

// The directory double-click: throughput labels, the change with its listing, progress hidden.
int RunList(Bench& b, quint16 port, const QString& dir) {
    if (!b.connectTo(port, QString())) {
        return Fail(QStringLiteral("cannot log in and list"));
    }
    Engine& e = b.engine();
    Session& s = b.session();
    double listToFilledMs = 0;
    double settledMs = 0;
    const Measured m = Measure(&b.stall, [&] {
        QElapsedTimer wall;
        wall.start();
        Run(ListFolder(e, dir));
        // TransferStart is set just before LIST goes out.
        listToFilledMs =
            double(QDateTime::currentMSecsSinceEpoch() - s.TransferStart.toMSecsSinceEpoch());
        // What the window still has to do before it is live again (layout, painting).
        QElapsedTimer settle;
        settle.start();
        QApplication::processEvents();
        settledMs = double(settle.nsecsElapsed()) / 1e6;
    });
    const int directories = b.form().remoteDirectories().rowCount();
    const int files = b.form().remoteFiles().rowCount();
    b.disconnect();
    QJsonObject o = b.result(QStringLiteral("list"));
    Merge(o, m.json());
    o.insert("dir", dir);
    o.insert("list_to_filled_ms", listToFilledMs);
    o.insert("settle_ms", settledMs);
    o.insert("directories", directories);
    o.insert("files", files);
    o.insert("peak_rss_mib", PeakRssMiB());
    Print(o);
    return 0;
}

// The upload's command sequence, the blocks sent by `rearm`'s notifications until `done`; true
// when the server confirmed the file.
QCoro::Task<bool> SendLoop(Engine& e, ConnectionState& s, QString name, const bool& done,
                           std::function<void()> rearm) {
    OperationScope operation(e.connection.ops);
    const WaitResult typed =
        co_await e.connection.control.Exchange(QString("TYPE I"), {ReplyCode::Okay});
    if (typed != WaitResult::Done) {
        co_return false;
    }
    const bool opened = co_await e.connection.data.OpenPassive();
    if (!opened) {
        co_return false;
    }
    e.session.TransferStart = QDateTime::currentDateTime();
    const WaitResult opening = co_await e.connection.control.Exchange(
        QString("STOR ") + name, {ReplyCode::Opening, ReplyCode::AlreadyOpen});
    if (opening != WaitResult::Done) {
        co_return false;
    }
    e.connection.control.ListenForReplies();
    const SocketHandle socket = s.DataSocket;
    rearm();
    const WaitResult r = co_await Until(
        s, [&] { return done; },
        [&] {
            return e.net.PeerClosed(socket) || e.net.HasFailed(socket) ||
                   s.Reply.hasFailureReply() || s.ControlClosed;
        });
    if (r != WaitResult::Done) {
        co_return false;
    }
    (void)co_await NextTurn(s);
    e.connection.data.CloseDataSocket(s.DataSocket);
    e.connection.control.ListenForReplies();
    const WaitResult stored = co_await e.connection.control.WaitForReply(
        {ReplyCode::TransferDone, ReplyCode::FileActionDone});
    co_return stored == WaitResult::Done;
}

// The download's command sequence, the data read by `sink` into `file` until `ended`; true when
// the server confirmed the transfer.
QCoro::Task<bool> RecvLoop(Engine& e, ConnectionState& s, QString name, QFile& file,
                           NotificationSink& sink, const bool& ended) {
    OperationScope operation(e.connection.ops);
    const WaitResult typed =
        co_await e.connection.control.Exchange(QString("TYPE I"), {ReplyCode::Okay});
    if (typed != WaitResult::Done) {
        co_return false;
    }
    const bool opened = co_await e.connection.data.OpenPassive();
    if (!opened || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        co_return false;
    }
    e.net.AsyncSelect(s.DataSocket, &sink, NotifyKind::Coded, FD_READ | FD_CLOSE);
    s.Reply.clear();
    const bool sent = co_await e.connection.control.SendCommand(QString("RETR ") + name);
    if (!sent) {
        co_return false;
    }
    const WaitResult r = co_await Until(
        s, [&] { return ended && s.Reply.hasCode(ReplyCode::TransferDone); },
        [&] { return s.Reply.hasFailureReply() || s.ControlClosed; });
    e.connection.data.FinishTransfer();
    co_return r == WaitResult::Done;
}

// The ceiling that one notification per 255-byte block puts on an upload: the upload's own
// command sequence over the same socket layer and server, but each notification only sends the
// next block of a constant buffer (no file read, no progress refresh).
int RunSendLoop(Bench& b, quint16 port, const QString& name, qint64 total) {
    if (!b.connectTo(port, QStringLiteral("incoming"))) {
        return Fail(QStringLiteral("cannot log in and list incoming"));
    }
    Engine& e = b.engine();
    ConnectionState& s = b.engine().connection.state;
    constexpr qint64 Block = 255;
    static char buffer[Block];
    std::fill(buffer, buffer + Block, 'k');
    qint64 sent = 0;
    qint64 blockLength = 0;
    qint64 blockSent = 0;
    qint64 notifications = 0;
    bool done = false;
    bool stored = false;
    NotificationSink sink(QStringLiteral("BenchOut"));
    auto rearm = [&] { e.net.AsyncSelect(s.DataSocket, &sink, NotifyKind::Plain, FD_WRITE); };
    auto sendRest = [&](SocketHandle h) {
        while (blockSent < blockLength) {
            const qint64 n = e.net.Send(h, buffer + blockSent, blockLength - blockSent);
            if (n <= 0) {
                return false;
            }
            blockSent += n;
            s.NoteActivity();
        }
        return true;
    };
    sink.plain = [&](SocketHandle h) {
        ++notifications;
        if (!sendRest(h)) {
            rearm();
            return;
        }
        if (sent >= total) {
            done = true;
            return;
        }
        blockLength = std::min(Block, total - sent);
        blockSent = 0;
        sent += blockLength;
        (void)sendRest(h);
        rearm();
    };

    const Measured m =
        Measure(&b.stall, [&] { stored = Run(SendLoop(e, s, name, done, [&] { rearm(); })); });
    b.disconnect();
    QJsonObject o = b.result(QStringLiteral("sendloop"));
    Merge(o, m.json());
    o.insert("ok", stored && b.messages.isEmpty());
    o.insert("bytes", double(sent));
    o.insert("notifications", double(notifications));
    o.insert("peak_rss_mib", PeakRssMiB());
    Print(o);
    return stored ? 0 : 1;
}

// What one progress refresh costs in the shown window: a download's calls (1024-byte chunks of a
// file of `bytes`), alone and with the window let paint after every 256 calls, as the event
// loop does between socket reads.
int RunProgress(Bench& b, qint64 total) {
    Engine& e = b.engine();
    Session& s = b.session();
    s.CurrentFile = 1;
    s.FileCount = 1;
    e.progress.SetProgressVisible(1);
    QApplication::processEvents();
    constexpr qint64 Chunk = 1024;
    const qint64 calls = total / Chunk;
    auto pass = [&](int paintEvery) {
        s.TransferStart = QDateTime::currentDateTime();
        // CPU time, not wall time: on a busy machine the wall clock also counts other programs.
        const Usage before = UsageNow();
        for (qint64 i = 1; i <= calls; ++i) {
            e.progress.UpdateTransferProgress(i * Chunk, total);
            if (paintEvery > 0 && i % paintEvery == 0) {
                QApplication::processEvents();
            }
        }
        return (UsageNow().cpu() - before.cpu()) * 1e9 / double(calls);
    };
    const double alone = pass(0);
    const double painted = pass(256);
    e.progress.SetProgressVisible(2);
    QJsonObject o = b.result(QStringLiteral("progress"));
    o.insert("calls", double(calls));
    o.insert("cpu_ns_per_call", alone);
    o.insert("cpu_ns_per_call_painting_every_256", painted);
    Print(o);
    return 0;
}

// The download's counterpart of the send loop: the download's command sequence over the same
// socket layer and server, each notification reading 1024-byte chunks into a file until the
// socket has none, with no progress refresh. What separates a download from it is the display.
int RunRecvLoop(Bench& b, quint16 port, const QString& name, const QString& local) {
    if (!b.connectTo(port, QString())) {
        return Fail(QStringLiteral("cannot log in and list"));
    }
    Engine& e = b.engine();
    ConnectionState& s = b.engine().connection.state;
    QFile file(QDir(local).filePath(name));
    qint64 received = 0;
    qint64 notifications = 0;
    bool ended = false;
    bool confirmed = false;
    NotificationSink sink(QStringLiteral("BenchIn"));
    auto readAll = [&](SocketHandle h) {
        char buffer[1024];
        qint64 n = 0;
        while ((n = e.net.Recv(h, buffer, sizeof buffer)) > 0) {
            file.write(buffer, n);
            received += n;
        }
        s.NoteActivity();
    };
    sink.coded = [&](SocketHandle h, int event, int) {
        ++notifications;
        readAll(h);
        if (event == FD_CLOSE) {
            file.close();
            ended = true;
        }
    };
    b.settle();
    const Measured m =
        Measure(&b.stall, [&] { confirmed = Run(RecvLoop(e, s, name, file, sink, ended)); });
    file.remove();
    b.disconnect();
    QJsonObject o = b.result(QStringLiteral("recvloop"));
    Merge(o, m.json());
    o.insert("ok", confirmed && b.messages.isEmpty());
    o.insert("bytes", double(received));
    o.insert("notifications", double(notifications));
    o.insert("peak_rss_mib", PeakRssMiB());
    Print(o);
    return confirmed ? 0 : 1;
}

// A plain wait for the flag.
QCoro::Task<WaitResult> WaitFor(ConnectionState& s, const bool& flag) {
    co_return co_await Until(s, [&flag] { return flag; });
}

// A socket that takes connections (the system completes them) and never answers.
int SilentListener(quint16& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, 4) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// Two waits of 5 seconds with the window shown: the login waiting for a greeting that never comes
// (the session's wait time set to 5 s, so the wait gives up then), and, logged in to the real
// server, a wait for a condition that a timer makes true after 5 s.
int RunIdle(Bench& b, quint16 port) {
    ConnectionState& s = b.engine().connection.state;
    Engine& e = b.engine();
    quint16 silentPort = 0;
    const int silent = SilentListener(silentPort);
    if (silent < 0) {
        return Fail(QStringLiteral("cannot listen on loopback"));
    }
    s.WaitTimeoutMs = 5000;
    const Measured greeting =
        Measure(nullptr, [&] { (void)Run(ConnectAndList(e, silentPort, QString())); });
    ::close(silent);
    const QStringList greetingMessages = b.messages;
    b.messages.clear();

    s.WaitTimeoutMs = 30000;
    if (!b.connectTo(port, QString())) {
        return Fail(QStringLiteral("cannot log in and list"));
    }
    bool timeUp = false;
    QTimer::singleShot(5000, Qt::PreciseTimer, &b.form(), [&] {
        timeUp = true;
        WakeHub::Program().Wake();
    });
    WaitResult result = WaitResult::Failed;
    const Measured wait = Measure(nullptr, [&] { result = Run(WaitFor(s, timeUp)); });
    b.disconnect();

    QJsonObject o = b.result(QStringLiteral("idle"));
    o.insert("greeting_wait", greeting.json());
    o.insert("greeting_messages", QJsonArray::fromStringList(greetingMessages));
    o.insert("wait_until", wait.json());
    o.insert("wait_until_done", result == WaitResult::Done);
    o.insert("peak_rss_mib", PeakRssMiB());
    Print(o);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addPositionalArgument(
        QStringLiteral("mode"),
        QStringLiteral("download, upload, list, sendloop, recvloop, idle or progress"));
    p.addOption(
        {QStringLiteral("port"), QStringLiteral("server port on 127.0.0.1"), QStringLiteral("n")});
    p.addOption({QStringLiteral("name"), QStringLiteral("file name"), QStringLiteral("name")});
    p.addOption({QStringLiteral("local"), QStringLiteral("local folder"), QStringLiteral("dir")});
    p.addOption({QStringLiteral("dir"), QStringLiteral("remote folder"), QStringLiteral("dir")});
    p.addOption({QStringLiteral("bytes"), QStringLiteral("bytes to send"), QStringLiteral("n")});
    p.process(app);
    const QStringList args = p.positionalArguments();
    if (args.size() != 1) {
        return Fail(QStringLiteral("one mode expected"));
    }
    const QString mode = args.first();
    const quint16 port = quint16(p.value(QStringLiteral("port")).toUInt());
    if (mode == QLatin1String("progress")) {
        Bench bench;
        const qint64 bytes = p.value(QStringLiteral("bytes")).toLongLong();
        return RunProgress(bench, bytes > 0 ? bytes : 512LL * 1024 * 1024);
    }
    if (port == 0) {
        return Fail(QStringLiteral("--port is needed"));
    }
    Bench bench;
    if (mode == QLatin1String("download")) {
        return RunDownload(bench, port, p.value(QStringLiteral("name")),
                           p.value(QStringLiteral("local")));
    }
    if (mode == QLatin1String("upload")) {
        return RunUpload(bench, port, p.value(QStringLiteral("name")),
                         p.value(QStringLiteral("local")));
    }
    if (mode == QLatin1String("list")) {
        return RunList(bench, port, p.value(QStringLiteral("dir")));
    }
    if (mode == QLatin1String("recvloop")) {
        return RunRecvLoop(bench, port, p.value(QStringLiteral("name")),
                           p.value(QStringLiteral("local")));
    }
    if (mode == QLatin1String("sendloop")) {
        return RunSendLoop(bench, port, p.value(QStringLiteral("name")),
                           p.value(QStringLiteral("bytes")).toLongLong());
    }
    if (mode == QLatin1String("idle")) {
        return RunIdle(bench, port);
    }
    return Fail(QStringLiteral("unknown mode ") + mode);
}
