#include "support/EngineFixture.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTreeView>

namespace kesto::test {

namespace {
QLabel* MakeLabel(QWidget* parent, const char* name, const char* text = "") {
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}
}  // namespace

EngineFixture::EngineFixture(int waitTimeoutMs) {
    ui.LocalDrive = new QComboBox(&window);
    ui.LocalDirectory = new QTreeView(&window);
    ui.LocalFiles = new QListWidget(&window);
    ui.LocalFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ui.FileNameTransferring = MakeLabel(&window, "FileNameTransferring", "File Name Being Sent");
    ui.FileBar = new QWidget(&window);
    ui.PercentLabel = MakeLabel(&window, "PercentLabel", "100%");
    ui.Label14 = MakeLabel(&window, "Label14", "Time To Finish:");
    ui.TimeRemaining = MakeLabel(&window, "TimeRemaining", "999:99:99");
    ui.Label1 = MakeLabel(&window, "Label1", "Remote Host Name");
    ui.RemoteHostName = MakeLabel(&window, "RemoteHostName");
    ui.Label4 = MakeLabel(&window, "Label4", "Current Directory");
    ui.CurrentDirectoryBox = MakeLabel(&window, "CurrentDirectoryBox");
    ui.RemoteHostDirectory = new QListWidget(&window);
    ui.RemoteHostFiles = new QListWidget(&window);
    ui.RemoteHostFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ui.Shape2 = new QWidget(&window);
    ui.Shape2->setFixedWidth(561);
    ui.Label5 = MakeLabel(&window, "Label5", "Status:");
    ui.StatusBox = MakeLabel(&window, "StatusBox", "Idle");
    ui.Label7 = MakeLabel(&window, "Label7", "Transferring File");
    ui.CurrentFileNumber = MakeLabel(&window, "CurrentFileNumber", "0");
    ui.Label9 = MakeLabel(&window, "Label9", "of");
    ui.TotalFileNumber = MakeLabel(&window, "TotalFileNumber", "0");
    ui.Label11 = MakeLabel(&window, "Label11", "Throughput");
    ui.Throughput = MakeLabel(&window, "Throughput", "0.00");
    ui.Label13 = MakeLabel(&window, "Label13", "KB/s");
    for (QLabel* l : {ui.FileNameTransferring, ui.PercentLabel, ui.Label14, ui.TimeRemaining,
                      ui.Label7, ui.CurrentFileNumber, ui.Label9, ui.TotalFileNumber, ui.Label11,
                      ui.Throughput, ui.Label13}) {
        l->setVisible(false);
    }
    ui.FILE = new QMenu(QStringLiteral("&File"), &window);
    ui.CONNECTION = new QMenu(QStringLiteral("&Connection"), &window);
    ui.FTPSite.append(ui.CONNECTION->addSeparator());
    ui.LocalPath = workDir.path();

    session.WaitTimeoutMs = waitTimeoutMs;
    engine = std::make_unique<Engine>(session, ui);
    engine->ShowMessage = [this](const QString& text) { messages << text; };
    engine->AskYesNo = [this](const QString& text) {
        questions << text;
        return answerYes;
    };
    engine->OpenViewer = [this](const QString& file) { viewed << file; };
    QObject::connect(engine.get(), &Engine::statusChanged, [this](const QString& text) {
        if (statusTrail.isEmpty() || statusTrail.last() != text) {
            statusTrail << text;
        }
    });
    (void)engine->StartUp();
}

EngineFixture::~EngineFixture() {
    engine.reset();
}

bool EngineFixture::Login(const QString& host, const QString& user, const QString& password) {
    session.SiteHost = host;
    session.SiteUser = user;
    session.SitePassword = password;
    return engine->login.ConnectAndLogin();
}

QString EngineFixture::StatusText() const {
    return ui.StatusBox->text();
}

static QStringList ItemsOf(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        out << list->item(i)->text();
    }
    return out;
}

QStringList EngineFixture::RemoteDirectoryItems() const {
    return ItemsOf(ui.RemoteHostDirectory);
}

QStringList EngineFixture::RemoteFileItems() const {
    return ItemsOf(ui.RemoteHostFiles);
}

CounterTrail::CounterTrail(const MainControls& ui) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this, &ui] {
        const QString now =
            ui.CurrentFileNumber->text() + QStringLiteral(" of ") + ui.TotalFileNumber->text();
        if (trail.isEmpty() || trail.last() != now) {
            trail << now;
        }
    });
    timer_.start();
}

}  // namespace kesto::test
