// The text viewer on the offscreen platform: titled with what it shows (the remote file's name
// for READFILE, "Connection Log" for VIEWLOG), announced by that title, and closed from the
// keyboard; the connection log shown from its end and followed as it grows, read only where it
// grew; the find bar's hits, forwards, back, around the ends and not found; copying.

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTreeView>
#include <QtTest>

#include "app/Program.h"
#include "support/FtpServers.h"
#include "support/ProgramFixture.h"
#include "support/TestSupport.h"
#include "ui/MessageBox.h"
#include "ui/RemoteListModel.h"
#include "ui/TextViewer.h"

using kesto::ViewerFollow;
using kesto::test::kEventWaitMs;
using kesto::test::ScopedWorkDir;

namespace {

void Write(const QString& name, const QByteArray& text) {
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

void Append(const QString& name, const QByteArray& text) {
    QFile file(name);
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(text), text.size());
}

// Writes over the file's first bytes, its size unchanged.
void Overwrite(const QString& name, const QByteArray& text) {
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QCOMPARE(file.write(text), text.size());
}

QByteArray Lines(int count, const char* stem) {
    QByteArray out;
    for (int i = 1; i <= count; ++i) {
        out += stem + QByteArray::number(i) + "\r\n";
    }
    return out;
}

QPlainTextEdit* TextOf(QWidget* viewer) {
    return viewer->findChild<QPlainTextEdit*>(QStringLiteral("ViewerText"));
}

// The text is long enough to scroll, and its last line is at the bottom of the view (the empty
// line after its line end below it, or none).
bool AtEnd(QPlainTextEdit* text) {
    const QRect view = text->viewport()->rect();
    const int bottom = text->cursorForPosition(QPoint(2, view.bottom() - 2)).blockNumber();
    return text->verticalScrollBar()->maximum() > 0 && bottom >= text->blockCount() - 2;
}

QString Note(QWidget* viewer) {
    return viewer->findChild<QLabel*>(QStringLiteral("ViewerFindNote"))->text();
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
    void connectionLogFromItsEndFollowed();
    void followsWhatIsAdded_data();
    void followsWhatIsAdded();
    void followingKeepsTheReadersPlace();
    void followedFileStaysBounded();
    void fetchedTextIsNotFollowed();
    void find_data();
    void find();
    void copy_data();
    void copy();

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

// VIEWLOG through the window: the log shown from its end, and the lines the engine writes while
// the viewer is open shown as they come, the view staying at the end.
void TestTextViewer::connectionLogFromItsEndFollowed() {
    kesto::test::ProgramFixture f;
    f.build();
    QVERIFY(f.showActive());
    for (int i = 1; i <= 300; ++i) {
        f.engine().log.LogLine(QByteArray("200 reply ") + QByteArray::number(i));
    }
    f.c().VIEWLOG->trigger();
    QWidget* viewer = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("TextViewer") && w->parentWidget() == &f.form()) {
            viewer = w;
        }
    }
    QVERIFY(viewer != nullptr);
    QPlainTextEdit* text = TextOf(viewer);
    QVERIFY(text->toPlainText().startsWith(QStringLiteral("Started ")));
    QVERIFY(text->toPlainText().endsWith(QStringLiteral("200 reply 300\n")));
    QVERIFY(AtEnd(text));

    // The log is written on while the viewer is open (reopened for appending, as ever).
    f.engine().log.LogLine("226 a reply that came later");
    QTRY_VERIFY_WITH_TIMEOUT(text->toPlainText().endsWith(
                                 QStringLiteral("200 reply 300\n226 a reply that came later\n")),
                             kEventWaitMs);
    QVERIFY(AtEnd(text));
    QCOMPARE(text->toPlainText().count(QStringLiteral("200 reply 1\n")), 1);
    delete viewer;
}

// How pieces written to a followed file show: each row writes its pieces one after the other
// and waits, after each, for the whole text shown.
void TestTextViewer::followsWhatIsAdded_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QList<int>>("how");  // 0 appended, 1 the file made anew, 2 over its start
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("a line added") << QByteArray("one\r\n") << QList<QByteArray>{"two\r\n"}
                                  << QList<int>{0} << QStringList{"one\ntwo\n"};
    QTest::newRow("a line in two writes")
        << QByteArray("one\r\n") << QList<QByteArray>{"tw", "o\r\nthree\r\n"} << QList<int>{0, 0}
        << QStringList{"one\ntw", "one\ntwo\nthree\n"};
    // CR LF is one line end, also when the CR came alone first.
    QTest::newRow("a line end split after its CR")
        << QByteArray("one\r\n") << QList<QByteArray>{"two\r", "\nthree\r\n"} << QList<int>{0, 0}
        << QStringList{"one\ntwo", "one\ntwo\nthree\n"};
    QTest::newRow("a character split between writes")
        << QByteArray() << QList<QByteArray>{"x\xc3", "\xa4y\r\n"} << QList<int>{0, 0}
        << QStringList{"x", QStringLiteral("x\u00e4y\n")};
    QTest::newRow("made anew, shorter")
        << QByteArray("one\r\ntwo\r\n") << QList<QByteArray>{"new\r\n", "more\r\n"}
        << QList<int>{1, 0} << QStringList{"new\n", "new\nmore\n"};
    // Only what was added is read: a start that changed in place is not read again.
    QTest::newRow("read from where the reading ended")
        << QByteArray("aaa\r\n") << QList<QByteArray>{"bbb\r\n", "ccc\r\n"} << QList<int>{2, 0}
        << QStringList{"aaa\n", "aaa\nccc\n"};
    QTest::newRow("server text stays text")
        << QByteArray("220 <b>hi</b>\r\n") << QList<QByteArray>{"230 &amp; <i>in</i>\r\n"}
        << QList<int>{0} << QStringList{"220 <b>hi</b>\n230 &amp; <i>in</i>\n"};
}

void TestTextViewer::followsWhatIsAdded() {
    QFETCH(QByteArray, start);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QList<int>, how);
    QFETCH(QStringList, shown);

    ScopedWorkDir dir;
    const QString log = QStringLiteral("FTPLOG.TMP");
    Write(log, start);
    QPointer<QWidget> viewer = kesto::OpenTextViewer(log, nullptr, QStringLiteral("Connection Log"),
                                                     ViewerFollow::Growing);
    QPlainTextEdit* text = TextOf(viewer);
    QCOMPARE(text->toPlainText(), QString::fromUtf8(start).remove(QLatin1Char('\r')));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (how[i] == 0) {
            Append(log, pieces[i]);
        } else if (how[i] == 1) {
            Write(log, pieces[i]);
        } else {
            Overwrite(log, pieces[i]);
        }
        QTRY_COMPARE_WITH_TIMEOUT(text->toPlainText(), shown[i], kEventWaitMs);
    }
    delete viewer;
}

// A reader who scrolled up to read is left there, the selection as it was; back at the end, the
// view follows again.
void TestTextViewer::followingKeepsTheReadersPlace() {
    ScopedWorkDir dir;
    const QString log = QStringLiteral("FTPLOG.TMP");
    Write(log, Lines(200, "line "));
    QPointer<QWidget> viewer = kesto::OpenTextViewer(log, nullptr, QStringLiteral("Connection Log"),
                                                     ViewerFollow::Growing);
    QPlainTextEdit* text = TextOf(viewer);
    QVERIFY(AtEnd(text));
    QTest::keyClick(text, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(text, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(text->textCursor().selectedText(), QStringLiteral("line 1"));
    QCOMPARE(text->verticalScrollBar()->value(), 0);

    Append(log, "added 1\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(text->toPlainText().endsWith(QStringLiteral("added 1\n")),
                             kEventWaitMs);
    QCOMPARE(text->verticalScrollBar()->value(), 0);
    QCOMPARE(text->textCursor().selectedText(), QStringLiteral("line 1"));

    // Ctrl+End: the end, and from there the view goes with the text; a selection that reached
    // the end does not grow with what is added.
    QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(text, Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(text->textCursor().selectedText(), QStringLiteral("added 1\u2029"));
    QVERIFY(AtEnd(text));
    Append(log, Lines(50, "added later "));
    QTRY_VERIFY_WITH_TIMEOUT(text->toPlainText().endsWith(QStringLiteral("added later 50\n")),
                             kEventWaitMs);
    QVERIFY(AtEnd(text));
    QCOMPARE(text->textCursor().selectedText(), QStringLiteral("added 1\u2029"));
    delete viewer;
}

// The viewer holds no more of a followed file than of any file: at its bound it says so and
// takes nothing more.
void TestTextViewer::followedFileStaysBounded() {
    ScopedWorkDir dir;
    const QString log = QStringLiteral("FTPLOG.TMP");
    const QByteArray line = QByteArray(98, 'x') + "\r\n";
    const qint64 lines = kesto::ViewerByteLimit / line.size();
    {
        QFile file(log);
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (qint64 i = 0; i < lines; ++i) {
            file.write(line);
        }
    }
    const qint64 room = kesto::ViewerByteLimit - lines * line.size();
    QVERIFY(room > 0 && room < 90);
    QPointer<QWidget> viewer = kesto::OpenTextViewer(log, nullptr, QStringLiteral("Connection Log"),
                                                     ViewerFollow::Growing);
    QPlainTextEdit* text = TextOf(viewer);
    QCOMPARE(text->blockCount(), lines + 1);
    Append(log, QByteArray(100, 'y') + "\r\n");
    const QString note = QStringLiteral("[Only the first %1 of %2 bytes are shown.]")
                             .arg(kesto::ViewerByteLimit)
                             .arg(kesto::ViewerByteLimit - room + 102);
    QTRY_VERIFY_WITH_TIMEOUT(text->toPlainText().endsWith(note), kEventWaitMs);
    QVERIFY(
        text->toPlainText().endsWith(QString(room, QLatin1Char('y')) + QLatin1Char('\n') + note));
    QVERIFY(AtEnd(text));
    delete viewer;
}

// A fetched text is shown as it came, from its top; the log beside it, on the same file, shows
// what is added.
void TestTextViewer::fetchedTextIsNotFollowed() {
    ScopedWorkDir dir;
    const QString file = QStringLiteral("FTPDATA.TMP");
    Write(file, Lines(200, "text "));
    QPointer<QWidget> fetched = kesto::OpenTextViewer(file, nullptr, QStringLiteral("notes.txt"));
    QPointer<QWidget> followed = kesto::OpenTextViewer(
        file, nullptr, QStringLiteral("Connection Log"), ViewerFollow::Growing);
    QCOMPARE(TextOf(fetched)->verticalScrollBar()->value(), 0);
    QVERIFY(AtEnd(TextOf(followed)));
    Append(file, "later\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(TextOf(followed)->toPlainText().endsWith(QStringLiteral("later\n")),
                             kEventWaitMs);
    QVERIFY(TextOf(fetched)->toPlainText().endsWith(QStringLiteral("text 200\n")));
    QCOMPARE(TextOf(fetched)->verticalScrollBar()->value(), 0);
    // It has the find bar all the same.
    QVERIFY(fetched->findChild<QLineEdit*>(QStringLiteral("ViewerFind")) != nullptr);
    delete fetched;
    delete followed;
}

// The find bar, from the keyboard: Ctrl+F, the word, then Enter, F3 and Shift+F3. Each row ends
// with the hit selected (its line, or -1 for none) and what the note says.
void TestTextViewer::find_data() {
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("note");

    QTest::newRow("Enter finds the first") << "alpha" << QStringList{"Enter"} << 0 << "alpha"
                                           << "";
    QTest::newRow("F3 the next") << "alpha" << QStringList{"Enter", "F3"} << 2 << "alpha"
                                 << "";
    QTest::newRow("Enter again the next")
        << "alpha" << QStringList{"Enter", "Enter"} << 2 << "alpha"
        << "";
    QTest::newRow("Shift+F3 back")
        << "alpha" << QStringList{"Enter", "F3", "Shift+F3"} << 0 << "alpha"
        << "";
    QTest::newRow("past the last, from the top")
        << "alpha" << QStringList{"Enter", "F3", "F3"} << 0 << "alpha"
        << "Went on from the top.";
    QTest::newRow("before the first, from the end")
        << "alpha" << QStringList{"Shift+F3"} << 2 << "alpha"
        << "Went on from the end.";
    QTest::newRow("case does not matter") << "BETA" << QStringList{"Enter"} << 1 << "beta"
                                          << "";
    QTest::newRow("within a line") << "a tw" << QStringList{"F3"} << 1 << "a tw"
                                   << "";
    QTest::newRow("not found") << "delta" << QStringList{"Enter"} << -1 << ""
                               << "Not found: delta";
    QTest::newRow("not found, said as typed") << "<b>x</b>" << QStringList{"F3"} << -1 << ""
                                              << "Not found: <b>x</b>";
    QTest::newRow("nothing typed") << "" << QStringList{"Enter"} << -1 << ""
                                   << "";
}

void TestTextViewer::find() {
    QFETCH(QString, wanted);
    QFETCH(QStringList, keys);
    QFETCH(int, line);
    QFETCH(QString, selected);
    QFETCH(QString, note);

    ScopedWorkDir dir;
    Write(QStringLiteral("notes.txt"), "alpha one\r\nbeta two\r\nalpha three\r\ngamma\r\n");
    QPointer<QWidget> viewer = kesto::OpenTextViewer(QStringLiteral("notes.txt"), nullptr);
    QVERIFY(QTest::qWaitForWindowActive(viewer.data()));
    QPlainTextEdit* text = TextOf(viewer);
    QCOMPARE(QApplication::focusWidget(), text);
    QTest::keyClick(text, Qt::Key_F, Qt::ControlModifier);
    auto* field = viewer->findChild<QLineEdit*>(QStringLiteral("ViewerFind"));
    QCOMPARE(QApplication::focusWidget(), field);
    QTest::keyClicks(field, wanted);
    for (const QString& key : keys) {
        QWidget* focus = QApplication::focusWidget();
        if (key == QLatin1String("Enter")) {
            QTest::keyClick(focus, Qt::Key_Return);
        } else {
            QTest::keyClick(
                focus, Qt::Key_F3,
                key.startsWith(QLatin1String("Shift")) ? Qt::ShiftModifier : Qt::NoModifier);
        }
    }
    const QTextCursor hit = text->textCursor();
    QCOMPARE(hit.selectedText(), selected);
    if (line >= 0) {
        QCOMPARE(hit.block().blockNumber(), line);
    }
    QCOMPARE(Note(viewer), note);
    // The keyboard stays in the field, for the next search.
    QCOMPARE(QApplication::focusWidget(), field);
    delete viewer;
}

// Ctrl+C puts the selection on the clipboard: all of it after Ctrl+A, a hit from the find field.
void TestTextViewer::copy_data() {
    QTest::addColumn<QString>("wanted");  // empty: Ctrl+A in the text
    QTest::addColumn<QString>("copied");
    QTest::newRow("select all") << QString() << QStringLiteral("220 ready\n250 <done> & more\n");
    QTest::newRow("a hit, from the find field") << "<done>"
                                                << "<done>";
}

void TestTextViewer::copy() {
    QFETCH(QString, wanted);
    QFETCH(QString, copied);

    ScopedWorkDir dir;
    Write(QStringLiteral("FTPLOG.TMP"), "220 ready\r\n250 <done> & more\r\n");
    QPointer<QWidget> viewer =
        kesto::OpenTextViewer(QStringLiteral("FTPLOG.TMP"), nullptr,
                              QStringLiteral("Connection Log"), ViewerFollow::Growing);
    QVERIFY(QTest::qWaitForWindowActive(viewer.data()));
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QPlainTextEdit* text = TextOf(viewer);
    if (wanted.isEmpty()) {
        QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
    } else {
        QTest::keyClick(text, Qt::Key_F, Qt::ControlModifier);
        QWidget* field = QApplication::focusWidget();
        QTest::keyClicks(field, wanted);
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    }
    QCOMPARE(QApplication::clipboard()->text(), copied);
    delete viewer;
}

QTEST_MAIN(TestTextViewer)
#include "tst_textviewer.moc"
