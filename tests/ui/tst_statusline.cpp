// What StatusBox says, through the real window (offscreen) against the scripted server: what runs
// while it runs (a download on a slow server is no "Idle"), what ended once it has ("Cancelled"
// does not outlive the resumed download that completed it), and a TRANSFER with nothing selected
// says so. And the questions the window asks with more answers than Yes and No: the box's buttons,
// and the one before a plain login.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "core/PartialFile.h"
#include "support/FtpServers.h"
#include "support/ProgramFixture.h"
#include "support/TestSupport.h"
#include "ui/MainForm.h"
#include "ui/MessageBox.h"

using namespace kesto;
using namespace kesto::test;

Q_DECLARE_METATYPE(kesto::Answer)

namespace {

const QString kSlow = QStringLiteral("slow.bin");
constexpr int kSlowBytes = 40000;

// The site in the hotlist, the program built and shown, and the site chosen from the menu.
bool Connect(ProgramFixture& f, const ServerProcess& server) {
    return ConnectThroughMenu(f, server.host());
}

// A slow file: 1,000 bytes every 20 ms.
std::unique_ptr<ServerProcess> SlowServer() {
    return StartScripted(
        {{"files", QJsonObject{{kSlow, Repeat(QStringLiteral("s"), kSlowBytes)}}},
         {"commands", QJsonObject{{"RETR", QJsonObject{{"chunk_size", 1000}, {"interval", 20}}}}}});
}

// Selects the remote file and gives TRANSFER; `whileMoving` runs at every turn of the event
// loop while its data arrives (and gets the status shown then).
void DownloadSlow(ProgramFixture& f,
                  const std::function<void(const QString& status)>& whileMoving) {
    MainControls& c = f.c();
    c.RemoteHostFiles->setFocus(Qt::MouseFocusReason);
    c.RemoteHostFiles->clearSelection();
    SelectRow(c.RemoteHostFiles, RowStartingWith(c.RemoteHostFiles, kSlow));
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (f.conn().DataState == DataReceiving && f.engine().connection.data.Received() > 0) {
            whileMoving(c.StatusBox->text());
        }
    });
    look.start(0);
    c.TRANSFER->trigger();
    QVERIFY(f.settle());
}

}  // namespace

class TestStatusLine : public QObject {
    Q_OBJECT
  private slots:
    void whileAndAfterADownload();
    void cancelledThenResumed();
    void nothingSelected_data();
    void nothingSelected();
    void answersOfTheBox_data();
    void answersOfTheBox();
    void plainLoginAsked();
};

// On a slow server the download runs long: StatusBox says what moves, and once it has ended, what
// came of it.
void TestStatusLine::whileAndAfterADownload() {
    auto server = SlowServer();
    QVERIFY(server);
    ProgramFixture f;
    QVERIFY(Connect(f, *server));
    QCOMPARE(f.c().StatusBox->text(), QStringLiteral("Idle"));
    QStringList seen;
    DownloadSlow(f, [&](const QString& status) {
        if (!seen.contains(status)) {
            seen << status;
        }
    });
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(seen, QStringList{QStringLiteral("Downloading slow.bin")});
    QCOMPARE(f.c().StatusBox->text(), QStringLiteral("Download: 1 of 1 files transferred"));
    QCOMPARE(ReadAll(f.path(kSlow)).size(), kSlowBytes);
}

// A cancelled download, then the same one resumed: "Cancelled" stays neither while the rest
// arrives nor after it.
void TestStatusLine::cancelledThenResumed() {
    auto server = SlowServer();
    QVERIFY(server);
    ProgramFixture f;
    QVERIFY(Connect(f, *server));
    DownloadSlow(f, [&](const QString&) {
        if (f.engine().connection.data.Received() >= 5000) {
            f.c().CANCEL->trigger();
        }
    });
    QCOMPARE(f.c().StatusBox->text(), QStringLiteral("Cancelled"));
    QVERIFY(QFileInfo(PartialFilePath(f.c().LocalPath, kSlow)).size() > 0);

    f.answerYes = true;  // resume it
    QStringList seen;
    DownloadSlow(f, [&](const QString& status) {
        if (!seen.contains(status)) {
            seen << status;
        }
    });
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(f.questions.size(), 1);
    QCOMPARE(seen, QStringList{QStringLiteral("Downloading slow.bin")});
    QCOMPARE(f.c().StatusBox->text(), QStringLiteral("Download: 1 of 1 files transferred"));
    QCOMPARE(ReadAll(f.path(kSlow)), QByteArray(kSlowBytes, 's'));
}

void TestStatusLine::nothingSelected_data() {
    QTest::addColumn<bool>("remote");
    QTest::newRow("remote-file-list") << true;
    QTest::newRow("local-file-list") << false;
}

// TRANSFER with nothing selected in the list that had the focus last says so.
void TestStatusLine::nothingSelected() {
    QFETCH(bool, remote);
    auto server = SlowServer();
    QVERIFY(server);
    ProgramFixture f;
    QVERIFY(f.touch(QStringLiteral("local.txt")));
    QVERIFY(Connect(f, *server));
    MainControls& c = f.c();
    QAbstractItemView* list = remote ? static_cast<QAbstractItemView*>(c.RemoteHostFiles)
                                     : static_cast<QAbstractItemView*>(c.LocalFiles);
    list->setFocus(Qt::MouseFocusReason);
    list->clearSelection();
    c.TRANSFER->trigger();
    QVERIFY(f.settle());
    QCOMPARE(c.StatusBox->text(),
             QStringLiteral("Nothing to transfer: no file is selected in the %1 file list")
                 .arg(remote ? QStringLiteral("remote") : QStringLiteral("local")));
    QCOMPARE(f.messages, QStringList());
    QVERIFY(!server->commands().contains("TYPE I"));
}

void TestStatusLine::answersOfTheBox_data() {
    QTest::addColumn<QString>("press");  // the button's caption, or "Escape"
    QTest::addColumn<Answer>("answer");
    QTest::newRow("yes") << QStringLiteral("&Yes") << Answer::Yes;
    QTest::newRow("yes-to-all") << QStringLiteral("Yes to &All") << Answer::YesToAll;
    QTest::newRow("no") << QStringLiteral("&No") << Answer::No;
    QTest::newRow("no-to-all") << QStringLiteral("N&o to All") << Answer::NoToAll;
    QTest::newRow("enter-is-no") << QStringLiteral("Return") << Answer::No;
    QTest::newRow("escape-is-no") << QStringLiteral("Escape") << Answer::No;
}

// The box of a question with answers for all: titled as every box, the question as plain text, a
// button per answer, and No where a hurried Enter or Escape lands.
void TestStatusLine::answersOfTheBox() {
    QFETCH(QString, press);
    QFETCH(Answer, answer);
    ProgramFixture f;
    f.build();
    SetChoiceHandler({});  // the real box
    QStringList captions;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("MORLEN"));
        text = box->text();
        format = box->textFormat();
        for (QAbstractButton* b : box->buttons()) {
            captions << b->text();
        }
        QVERIFY(static_cast<QAbstractButton*>(box->defaultButton()) ==
                box->button(QMessageBox::No));
        if (press == QLatin1String("Escape") || press == QLatin1String("Return")) {
            QTest::keyClick(box,
                            press == QLatin1String("Escape") ? Qt::Key_Escape : Qt::Key_Return);
            return;
        }
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == press) {
                b->click();
            }
        }
    });
    std::optional<Answer> got;
    f.form().AskChoice(QStringLiteral("<b>a.txt</b> already exists. Replace it?"),
                       {Answer::Yes, Answer::YesToAll, Answer::No, Answer::NoToAll},
                       [&got](Answer chosen) { got = chosen; });
    QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), kesto::test::kEventWaitMs);
    QCOMPARE(*got, answer);
    QCOMPARE(text, QStringLiteral("<b>a.txt</b> already exists. Replace it?"));
    QCOMPARE(format, Qt::PlainText);
    captions.sort();
    QCOMPARE(captions, (QStringList{QStringLiteral("&No"), QStringLiteral("&Yes"),
                                    QStringLiteral("N&o to All"), QStringLiteral("Yes to &All")}));
}

// A plain server chosen from the CONNECTION menu: the window asks before the password goes out,
// and No leaves it unsent.
void TestStatusLine::plainLoginAsked() {
    auto server = StartScripted();
    QVERIFY(server);
    ProgramFixture f;
    f.choiceAnswer = Answer::No;
    QVERIFY(!Connect(f, *server));
    QCOMPARE(f.choices.size(), 1);
    QVERIFY2(f.choices.first().startsWith(
                 QStringLiteral("This server offers no encryption: your password and files would "
                                "cross the network readable. Connect anyway?\n")),
             qPrintable(f.choices.first()));
    QCOMPARE(f.messages, QStringList());
    QVERIFY(!server->received().contains("USER"));
    QVERIFY(f.c().RemoteHostName->text().isEmpty());
    QCOMPARE(f.c().StatusBox->text(), QStringLiteral("Idle"));
}

QTEST_MAIN(TestStatusLine)
#include "tst_statusline.moc"
