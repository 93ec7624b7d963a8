// The text viewer on the offscreen platform: titled with what it shows (the remote file's name
// for READFILE, "Connection Log" for VIEWLOG), announced by that title, and closed from the
// keyboard.

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTreeView>
#include <QtTest>

#include "app/Program.h"
#include "support/FtpServers.h"
#include "support/ProgramFixture.h"
#include "support/TestSupport.h"
#include "ui/MessageBox.h"
#include "ui/RemoteListModel.h"
#include "ui/TextViewer.h"

using kesto::test::kEventWaitMs;
using kesto::test::ScopedWorkDir;

namespace {

void Write(const QString& name, const QByteArray& text) {
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// The viewers the window has open, by their titles.
QStringList ViewerTitles(const QWidget* window) {
    QStringList titles;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("TextViewer") && w->isVisible() &&
            w->parentWidget() == window) {
            titles << w->windowTitle();
        }
    }
    return titles;
}

}  // namespace

class TestTextViewer : public QObject {
    Q_OBJECT
  private slots:
    void titledWithWhatItShows_data();
    void titledWithWhatItShows();
    void keys_data();
    void keys();
    void commandsTitleTheirViewer_data();
    void commandsTitleTheirViewer();

  private:
    QStringList messages_;
};

void TestTextViewer::titledWithWhatItShows_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shown");
    // READFILE shows the fetched text from the work file under the remote file's name.
    QTest::newRow("fetched text") << QStringLiteral("FTPDATA.TMP")
                                  << QStringLiteral("README for <b>you</b>.txt")
                                  << QStringLiteral("README for <b>you</b>.txt");
    QTest::newRow("connection log")
        << QStringLiteral("FTPLOG.TMP") << QStringLiteral("Connection Log")
        << QStringLiteral("Connection Log");
    QTest::newRow("no title: the file's name")
        << QStringLiteral("notes.txt") << QString() << QStringLiteral("notes.txt");
}

void TestTextViewer::titledWithWhatItShows() {
    QFETCH(QString, file);
    QFETCH(QString, title);
    QFETCH(QString, shown);

    ScopedWorkDir dir;
    Write(file, "220 Welcome\n");
    QPointer<QWidget> viewer = kesto::OpenTextViewer(file, nullptr, title);
    QVERIFY(viewer);
    QVERIFY(viewer->isWindow());
    QVERIFY(viewer->isVisible());
    QCOMPARE(viewer->objectName(), QStringLiteral("TextViewer"));
    QCOMPARE(viewer->windowTitle(), shown);
    auto* text = viewer->findChild<QPlainTextEdit*>();
    QVERIFY(text);
    QCOMPARE(text->toPlainText(), QStringLiteral("220 Welcome\n"));

    // What assistive technology hears: a window by its title, the text inside by the same.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(viewer.data());
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), shown);
    QAccessibleInterface* inside = QAccessible::queryAccessibleInterface(text);
    QCOMPARE(inside->text(QAccessible::Name), shown);
    QVERIFY(inside->state().readOnly);
    delete viewer;
}

// Escape and Ctrl+W close the window (and it goes away); other keys leave it open.
void TestTextViewer::keys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << true;
    QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier) << true;
    QTest::newRow("W alone") << int(Qt::Key_W) << int(Qt::NoModifier) << false;
    QTest::newRow("Ctrl+A selects") << int(Qt::Key_A) << int(Qt::ControlModifier) << false;
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
}

void TestTextViewer::keys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, closes);

    ScopedWorkDir dir;
    Write(QStringLiteral("FTPLOG.TMP"), "Started\n");
    QWidget owner;  // the main window that opens it
    owner.show();
    QPointer<QWidget> viewer =
        kesto::OpenTextViewer(QStringLiteral("FTPLOG.TMP"), &owner, QStringLiteral("Log"));
    QVERIFY(QTest::qWaitForWindowActive(viewer.data()));
    // The keyboard is in the text, as after opening.
    QWidget* focus = QApplication::focusWidget();
    QCOMPARE(focus, viewer->findChild<QPlainTextEdit*>());
    QTest::keyClick(focus, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    if (closes) {
        QTRY_VERIFY_WITH_TIMEOUT(viewer.isNull(), kEventWaitMs);
        QVERIFY(owner.isVisible());
    } else {
        QCoreApplication::processEvents();
        QVERIFY(viewer);
        QVERIFY(viewer->isVisible());
        QCOMPARE(viewer->findChild<QPlainTextEdit*>()->toPlainText(), QStringLiteral("Started\n"));
        delete viewer;
    }
}

// READFILE and VIEWLOG through the window, against the scripted server.
void TestTextViewer::commandsTitleTheirViewer_data() {
    QTest::addColumn<QString>("file");  // the remote file READFILE reads; empty: VIEWLOG
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("startsWith");  // the text shown

    QTest::newRow("READFILE") << QStringLiteral("notes.txt") << QStringLiteral("notes.txt")
                              << QStringLiteral("some notes\n");
    // A name is a name: shown as it stands, never as markup.
    QTest::newRow("READFILE, name with markup")
        << QStringLiteral("<i>read me</i>.txt") << QStringLiteral("<i>read me</i>.txt")
        << QStringLiteral("some notes\n");
    QTest::newRow("VIEWLOG") << QString() << QStringLiteral("Connection Log")
                             << QStringLiteral("Started ");
}

void TestTextViewer::commandsTitleTheirViewer() {
    QFETCH(QString, file);
    QFETCH(QString, title);
    QFETCH(QString, startsWith);

    auto server = kesto::test::StartScripted({
        {"dirs", QJsonObject{{"/", QStringLiteral("-rw-r--r--   1 ftp ftp 12 Jan 01  2024 %1\r\n")
                                       .arg(file.isEmpty() ? QStringLiteral("x") : file)}}},
        {"files", QJsonObject{{QStringLiteral("/") + file, "some notes\r\n"}}},
    });
    QVERIFY(server);
    ScopedWorkDir dir;
    {
        QFile hotlist(QStringLiteral("ftpalias.dat"));
        QVERIFY(hotlist.open(QIODevice::WriteOnly));
        hotlist.write("1\r\n\"scripted\"\r\n\"" + server->host().toUtf8() +
                      "\"\r\n\"user\"\r\n\"\"\r\n\"/\"\r\n");
    }
    messages_.clear();
    kesto::SetMessageHandler([this](QWidget*, const QString& text) { messages_ << text; });
    // The plain server's login is let through, as a user who goes on.
    kesto::SetChoiceHandler(
        [](QWidget*, const QString&, const QList<kesto::Answer>&) { return kesto::Answer::Yes; });
    kesto::CredentialStore::Options store;
    store.service = QStringLiteral("KESTO-test-viewer");
    kesto::Program program(store);
    program.EndProgram = [] {};
    program.StartUp();
    // As the HotList Manager leaves a site it edited: the password in memory, not fetched.
    program.session().SiteTable[0].password = QStringLiteral("pass");
    program.session().SiteTable[0].passwordPending = false;
    program.form().show();
    kesto::MainControls& c = program.controls();
    c.FTPSite.at(1)->trigger();
    QVERIFY(kesto::test::Settle(program.engine()));
    QCOMPARE(program.form().remoteFiles().rowCount(), 1);

    if (file.isEmpty()) {
        c.VIEWLOG->trigger();
    } else {
        c.RemoteHostFiles->selectionModel()->select(program.form().remoteFiles().index(0),
                                                    QItemSelectionModel::Select);
        c.READFILE->trigger();
        QVERIFY(kesto::test::Settle(program.engine()));
    }
    QCOMPARE(messages_, QStringList());
    QCOMPARE(ViewerTitles(&program.form()), QStringList{title});
    QWidget* viewer = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("TextViewer") &&
            w->parentWidget() == &program.form()) {
            viewer = w;
        }
    }
    QVERIFY(viewer);
    QCOMPARE(viewer->parentWidget(), &program.form());
    QVERIFY(viewer->findChild<QPlainTextEdit*>()->toPlainText().startsWith(startsWith));
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(viewer);
    QCOMPARE(window->text(QAccessible::Name), title);
    delete viewer;
}

QTEST_MAIN(TestTextViewer)
#include "tst_textviewer.moc"
