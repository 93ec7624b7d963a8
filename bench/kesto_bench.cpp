// One measurement of KESTO's real engine in its real main window (Qt's offscreen platform), run
// as a child of bench/run.py so that every figure (CPU, peak memory) belongs to that one
// measurement. Prints one JSON object on stdout; the engine's messages go to stderr.
//
//   kesto_bench download --port P --name F --local DIR       TRANSFER of remote F into DIR
//   kesto_bench upload   --port P --name F --local DIR       TRANSFER of DIR/F into incoming
//   kesto_bench batch    --port P --dir D --local DIR        every file of remote D selected,
//                                                             then TRANSFER into DIR
//   kesto_bench folder   --port P --dir D --local DIR        Download Folder of remote D into DIR
//   kesto_bench list     --port P --dir D                    a double-click into remote D
//   kesto_bench browse   --port P --dir D --during F         the double-click into D while F
//                                                             downloads (with transfers at once above 1)
//   kesto_bench idle     --port P                            a wait that sits for 5 seconds
//   kesto_bench progress [--bytes N]                         the cost of one progress refresh
//
// Common options: --host A (127.0.0.1), --user U and --password W (anonymous), --tls (the site
// as ftpes://, its certificate trusted through the question window as a user does), --sftp (the
// site as sftp://; see SpeaksSftp below), --start D (the remote folder the lists start in, the
// modes' folders below it; the login's folder unless given), --transfers N ("transfers at
// once"; see TransfersAtOnce below).
//
// Every operation runs the way a user starts it (the site's login, the batch TRANSFER over the
// selected items, Download Folder on the folder's entry, the directory double-click), with a
// 5 ms timer noting the longest gap between its ticks: the longest time the window did not get to
// its event loop.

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
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <cstdio>

#include "app/Program.h"
#include "core/Waits.h"
#include "rules/ReplyCodes.h"
#include "ui/TrustQuestionForm.h"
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

// What choosing a site does: login (in the protocol the host text names), then the starting
// directory listed.
QCoro::Task<bool> ConnectAndList(Engine& e, QString host, QString user, QString password,
                                 QString startDir) {
    // As the quick-connect bar does: the engine knows the site, so connections of its own for
    // the transfers log in to it too.
    SiteRecord site;
    site.name = host;
    site.host = host;
    site.user = user;
    site.password = password;
    site.startDir = startDir;
    co_await e.ConnectToSite(site);
    co_return e.RemoteReady();
}

// The directory double-click's steps (a path typed goes the same way).
QCoro::Task<> ListFolder(Engine& e, QString dir) {
    co_await e.OpenRemotePath(dir);
}

// A plain wait for the flag.
QCoro::Task<WaitResult> WaitFor(ConnectionState& c, const bool& flag) {
    co_return co_await Until(c, [&flag] { return flag; });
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

    // The site every mode logs in to.
    struct Site {
        QString host = QStringLiteral("127.0.0.1");
        quint16 port = 0;
        QString user = QStringLiteral("anonymous");
        QString password = QStringLiteral("bench@localhost");
        bool tls = false;
        bool sftp = false;
        QString start;  // the folder the remote lists start in; empty: the login's
        // A folder of a mode (empty: the start itself), under the start.
        QString within(const QString& folder) const {
            if (start.isEmpty() || folder.isEmpty()) {
                return start.isEmpty() ? folder : start;
            }
            return start + QLatin1Char('/') + folder;
        }
        QString hostText() const {
            const QString scheme = sftp  ? QStringLiteral("sftp://")
                                   : tls ? QStringLiteral("ftpes://")
                                         : QString();
            return scheme + QStringLiteral("%1:%2").arg(host).arg(port);
        }
    };

    // What choosing a site does: login, then the starting directory listed. A certificate that
    // the system does not vouch for is trusted in its question window, as the user would.
    bool connectTo(const Site& site, const QString& startDir) {
        QTimer trusting;
        trusting.setInterval(10);
        QObject::connect(&trusting, &QTimer::timeout, [] {
            // The certificate's question, or the SSH host key's.
            if (auto* form = qobject_cast<TrustQuestionForm*>(QApplication::activeModalWidget())) {
                form->TrustButton->click();
            }
        });
        if (site.tls || site.sftp) {
            trusting.start();
        }
        return Run(ConnectAndList(engine(), site.hostText(), site.user, site.password,
                                  site.within(startDir))) &&
               messages.isEmpty();
    }

    void disconnect() { Run(engine().Disconnect()); }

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

// The entry of the remote folder of this name in RemoteHostDirectory.
const ListingEntry* RemoteFolder(Bench& b, const QString& name) {
    const RemoteListModel& model = b.form().remoteDirectories();
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.EntryAt(row).name == name) {
            return &model.EntryAt(row);
        }
    }
    return nullptr;
}

int Fail(const QString& why) {
    std::fprintf(stderr, "kesto_bench: %s\n", qPrintable(why));
    return 1;
}

void Print(const QJsonObject& o) {
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

// What a mode reports when the engine cannot do what it was asked yet: run.py shows "not yet".
int NotYet(const QString& mode, const QString& what) {
    Print({{"mode", mode}, {"ok", false}, {"not_yet", what}});
    return 0;
}

// The mode's report: what it found, the operation's figures and the process's peak memory.
int Report(QJsonObject o, const Measured& m) {
    Merge(o, m.json());
    o.insert("peak_rss_mib", PeakRssMiB());
    Print(o);
    return 0;
}

// SFTP sites: the modes log in to "sftp://host:port" as to any site (run.py puts the user's key
// into the benchmark's own ~/.ssh and names the served folder with --start), and the host key
// question is answered with Trust as the certificate question is.
bool SpeaksSftp() {
    return true;
}

// "Transfers at once", set as the Options window sets it.
bool TransfersAtOnce(Bench& b, int count) {
    b.program.settings().SetTransfersAtOnce(count);
    return b.engine().TransfersAtOnce() == count;
}

// TRANSFER with the remote file selected.
int RunDownload(Bench& b, const Bench::Site& site, const QString& name, const QString& local) {
    b.form().localPanes().ShowDirectory(local);
    if (!b.connectTo(site, QString())) {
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
    o.insert("bytes", double(bytes));
    return Report(o, m);
}

// TRANSFER with the local file selected, into the remote folder "incoming".
int RunUpload(Bench& b, const Bench::Site& site, const QString& name, const QString& local) {
    b.form().localPanes().ShowDirectory(local);
    if (!b.connectTo(site, QStringLiteral("incoming"))) {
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
    o.insert("bytes", double(bytes));
    return Report(o, m);
}

// Counts the files of a local folder and their bytes.
QJsonObject LocalTally(const QString& folder) {
    qint64 files = 0;
    qint64 bytes = 0;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        ++files;
        bytes += f.size();
    }
    return {{"files", double(files)}, {"bytes", double(bytes)}};
}

// Remote folder D shown, every file of it selected (as Ctrl+A does in the list), TRANSFER.
int RunBatch(Bench& b, const Bench::Site& site, const QString& dir, const QString& local,
             int transfers) {
    if (!TransfersAtOnce(b, transfers)) {
        return NotYet(QStringLiteral("batch"), QStringLiteral("transfers at once"));
    }
    b.form().localPanes().ShowDirectory(local);
    if (!b.connectTo(site, dir)) {
        return Fail(QStringLiteral("cannot log in and list ") + dir);
    }
    b.ui().RemoteHostFiles->selectAll();
    const int selected = int(b.form().SelectedRemoteFiles().size());
    b.session().TransferDirection = DirectionDownload;
    b.settle();
    const Measured m = Measure(&b.stall, [&] {
        b.program.onTransfer();
        b.finish();
    });
    b.disconnect();
    QJsonObject o = b.result(QStringLiteral("batch"));
    Merge(o, LocalTally(local));
    o.insert("selected", selected);
    return Report(o, m);
}

// Download Folder on remote folder D (an entry of the first folder) into DIR. The summary the
// user sees at the end belongs to the command; any other message is a failure.
int RunFolder(Bench& b, const Bench::Site& site, const QString& dir, const QString& local,
              int transfers) {
    if (!TransfersAtOnce(b, transfers)) {
        return NotYet(QStringLiteral("folder"), QStringLiteral("transfers at once"));
    }
    b.form().localPanes().ShowDirectory(local);
    if (!b.connectTo(site, QString())) {
        return Fail(QStringLiteral("cannot log in and list"));
    }
    const ListingEntry* found = RemoteFolder(b, dir);
    if (!found) {
        return Fail(QStringLiteral("no remote folder ") + dir);
    }
    const ListingEntry folder = *found;
    b.settle();
    const Measured m = Measure(&b.stall, [&] {
        b.program.onDownloadFolder(folder, b.program.form().LocalPath());
        b.finish();
    });
    b.disconnect();
    QStringList summary;
    QStringList others;
    for (const QString& text : b.messages) {
        (text.startsWith(QStringLiteral("Download Folder ")) ? summary : others).append(text);
    }
    QJsonObject o{{"mode", QStringLiteral("folder")},
                  {"ok", others.isEmpty() && summary.size() == 1 &&
                             !summary.first().contains(QStringLiteral("failed"))}};
    o.insert("messages", QJsonArray::fromStringList(b.messages));
    Merge(o, LocalTally(QDir(local).filePath(dir)));
    return Report(o, m);
}

// The directory double-click: throughput labels, the change with its listing, progress hidden.
int RunList(Bench& b, const Bench::Site& site, const QString& dir) {
    if (!b.connectTo(site, QString())) {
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
    const QString status = b.ui().StatusBox->text();
    b.disconnect();
    QJsonObject o = b.result(QStringLiteral("list"));
    o.insert("dir", dir);
    o.insert("list_to_filled_ms", listToFilledMs);
    o.insert("settle_ms", settledMs);
    o.insert("directories", directories);
    o.insert("files", files);
    o.insert("status", status);
    return Report(o, m);
}

// A folder change while a download runs: the download of `during` started with TRANSFER (on a
// connection of its own, with 2 or more transfers at once), the double-click into `dir` timed as
// RunList does once its first bytes have arrived, then the download cancelled.
int RunBrowse(Bench& b, const Bench::Site& site, const QString& dir, const QString& during,
              const QString& local, int transfers) {
    if (transfers < 2 || !TransfersAtOnce(b, transfers)) {
        return NotYet(QStringLiteral("browse"), QStringLiteral("browsing while a transfer runs"));
    }
    if (!local.isEmpty()) {
        b.form().localPanes().ShowDirectory(local);
    }
    if (!b.connectTo(site, QString())) {
        return Fail(QStringLiteral("cannot log in and list"));
    }
    Engine& e = b.engine();
    ListingEntry file;
    for (const ListingEntry& f : b.form().remoteFiles().Entries()) {
        if (f.name == during) {
            file = f;
        }
    }
    if (file.name.isEmpty()) {
        return Fail(QStringLiteral("no remote file ") + during);
    }
    b.program.onTransferRequested(DirectionDownload, {file}, {}, b.form().LocalPath());
    auto moving = [&e] {
        for (const TransferQueue::Job& job : e.queue.Jobs()) {
            if (job.item.state == TransferItem::Running && job.item.done > 0) {
                return true;
            }
        }
        return false;
    };
    while (!moving()) {
        // The connections of its own log in first; the command runs until the file has come.
        if (!e.Busy()) {
            return Fail(QStringLiteral("the download ended before the folder change"));
        }
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    Session& s = b.session();
    double listToFilledMs = 0;
    const Measured m = Measure(&b.stall, [&] {
        Run(ListFolder(e, dir));
        listToFilledMs =
            double(QDateTime::currentMSecsSinceEpoch() - s.TransferStart.toMSecsSinceEpoch());
    });
    const bool stillMoving = moving();
    const int files = b.form().remoteFiles().rowCount();
    e.Cancel();
    b.finish();
    b.disconnect();
    QJsonObject o = b.result(QStringLiteral("browse"));
    o.insert("dir", dir);
    o.insert("list_to_filled_ms", listToFilledMs);
    o.insert("files", files);
    o.insert("download_still_running", stillMoving);
    return Report(o, m);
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
int RunIdle(Bench& b, const Bench::Site& site) {
    Engine& e = b.engine();
    quint16 silentPort = 0;
    const int silent = SilentListener(silentPort);
    if (silent < 0) {
        return Fail(QStringLiteral("cannot listen on loopback"));
    }
    ConnectionState& c = e.connection.state;
    c.WaitTimeoutMs = 5000;
    const Measured greeting = Measure(nullptr, [&] {
        (void)Run(ConnectAndList(e, QStringLiteral("127.0.0.1:%1").arg(silentPort),
                                 QStringLiteral("anonymous"), QStringLiteral("bench@localhost"),
                                 QString()));
    });
    ::close(silent);
    const QStringList greetingMessages = b.messages;
    b.messages.clear();

    c.WaitTimeoutMs = 30000;
    if (!b.connectTo(site, QString())) {
        return Fail(QStringLiteral("cannot log in and list"));
    }
    bool timeUp = false;
    QTimer::singleShot(5000, Qt::PreciseTimer, &b.form(), [&] {
        timeUp = true;
        WakeHub::Program().Wake();
    });
    WaitResult result = WaitResult::Failed;
    const Measured wait = Measure(nullptr, [&] { result = Run(WaitFor(c, timeUp)); });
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
        QStringLiteral("download, upload, batch, folder, list, browse, idle or progress"));
    p.addOption({QStringLiteral("host"), QStringLiteral("server address (127.0.0.1)"),
                 QStringLiteral("address")});
    p.addOption({QStringLiteral("port"), QStringLiteral("server port"), QStringLiteral("n")});
    p.addOption(
        {QStringLiteral("user"), QStringLiteral("login name (anonymous)"), QStringLiteral("name")});
    p.addOption({QStringLiteral("password"), QStringLiteral("password"), QStringLiteral("text")});
    p.addOption({QStringLiteral("tls"), QStringLiteral("the site as ftpes://")});
    p.addOption({QStringLiteral("sftp"), QStringLiteral("the site as sftp://")});
    p.addOption({QStringLiteral("start"), QStringLiteral("the remote folder to start in"),
                 QStringLiteral("dir")});
    p.addOption({QStringLiteral("transfers"), QStringLiteral("transfers at once (1)"),
                 QStringLiteral("n")});
    p.addOption({QStringLiteral("name"), QStringLiteral("file name"), QStringLiteral("name")});
    p.addOption({QStringLiteral("local"), QStringLiteral("local folder"), QStringLiteral("dir")});
    p.addOption({QStringLiteral("dir"), QStringLiteral("remote folder"), QStringLiteral("dir")});
    p.addOption({QStringLiteral("during"), QStringLiteral("file downloading meanwhile"),
                 QStringLiteral("name")});
    p.addOption({QStringLiteral("bytes"), QStringLiteral("bytes of the progress run"),
                 QStringLiteral("n")});
    p.process(app);
    const QStringList args = p.positionalArguments();
    if (args.size() != 1) {
        return Fail(QStringLiteral("one mode expected"));
    }
    const QString mode = args.first();
    Bench::Site site;
    site.port = quint16(p.value(QStringLiteral("port")).toUInt());
    if (p.isSet(QStringLiteral("host"))) {
        site.host = p.value(QStringLiteral("host"));
    }
    if (p.isSet(QStringLiteral("user"))) {
        site.user = p.value(QStringLiteral("user"));
    }
    if (p.isSet(QStringLiteral("password"))) {
        site.password = p.value(QStringLiteral("password"));
    }
    site.tls = p.isSet(QStringLiteral("tls"));
    site.sftp = p.isSet(QStringLiteral("sftp"));
    site.start = p.value(QStringLiteral("start"));
    const int transfers =
        p.isSet(QStringLiteral("transfers")) ? p.value(QStringLiteral("transfers")).toInt() : 1;
    const QString name = p.value(QStringLiteral("name"));
    const QString local = p.value(QStringLiteral("local"));
    const QString dir = p.value(QStringLiteral("dir"));
    if (mode == QLatin1String("progress")) {
        Bench bench;
        const qint64 bytes = p.value(QStringLiteral("bytes")).toLongLong();
        return RunProgress(bench, bytes > 0 ? bytes : 512LL * 1024 * 1024);
    }
    if (site.port == 0) {
        return Fail(QStringLiteral("--port is needed"));
    }
    if (site.sftp && !SpeaksSftp()) {
        return NotYet(mode, QStringLiteral("SFTP"));
    }
    Bench bench;
    if (mode == QLatin1String("download")) {
        return RunDownload(bench, site, name, local);
    }
    if (mode == QLatin1String("upload")) {
        return RunUpload(bench, site, name, local);
    }
    if (mode == QLatin1String("batch")) {
        return RunBatch(bench, site, dir, local, transfers);
    }
    if (mode == QLatin1String("folder")) {
        return RunFolder(bench, site, dir, local, transfers);
    }
    if (mode == QLatin1String("list")) {
        return RunList(bench, site, dir);
    }
    if (mode == QLatin1String("browse")) {
        return RunBrowse(bench, site, dir, p.value(QStringLiteral("during")), local, transfers);
    }
    if (mode == QLatin1String("idle")) {
        return RunIdle(bench, site);
    }
    return Fail(QStringLiteral("unknown mode ") + mode);
}
