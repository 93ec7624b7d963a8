// The question on a file that is there already, through the real window (offscreen) against the
// scripted server: TRANSFER of two remote files that are there locally, each with a partial
// download that may go on, answered in the question window itself (buttons, the new name, "For
// all remaining", Enter and Escape, Enter in the name field), and what became of the files.

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "core/PartialFile.h"
#include "support/FtpServers.h"
#include "support/ProgramFixture.h"
#include "support/TestSupport.h"
#include "ui/ExistingFileForm.h"
#include "ui/MainForm.h"

using namespace kesto;
using namespace kesto::test;

namespace {

const QStringList kNames{QStringLiteral("a.txt"), QStringLiteral("b.txt")};
constexpr qint64 kWhole = 5000;
constexpr qint64 kHeld = 1200;

QByteArray Remote(const QString& name) {
    QByteArray data(kWhole, Qt::Uninitialized);
    for (qint64 i = 0; i < kWhole; ++i) {
        data[i] = char('a' + (i * 7 + name.size() + name.at(0).unicode()) % 26);
    }
    return data;
}

bool Connect(ProgramFixture& f, const ServerProcess& server) {
    return ConnectThroughMenu(f, server.host());
}

// What the window showed of one question.
struct Seen {
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QString newName;
    bool resumeOffered = false;
    bool forAllOffered = false;
    bool skipIsDefault = false;
};

}  // namespace

class TestExistingFile : public QObject {
    Q_OBJECT
  private slots:
    void answeredInTheWindow_data();
    void answeredInTheWindow();
};

void TestExistingFile::answeredInTheWindow_data() {
    // A button's object name, "Return" or "Escape" (to the window), or "NameReturn" (Enter in the
    // name field, the new name typed there by keys first).
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("forAll");       // "For all remaining" checked first
    QTest::addColumn<QString>("typed");     // a new name typed for Rename (empty: the one offered)
    QTest::addColumn<QStringList>("kept");  // local files left as they were
    QTest::addColumn<QStringList>("fetched");  // local files that hold the remote file
    QTest::addColumn<int>("asked");            // question windows opened
    QTest::addColumn<int>("rests");            // REST commands: resumed files
    const QStringList none;
    QTest::newRow("enter-skips") << "Return" << false << QString() << kNames << none << 2 << 0;
    // Enter in the name field is still the safe answer while the offered name is untouched...
    QTest::newRow("enter-in-name-unedited-skips")
        << "NameReturn" << false << QString() << kNames << none << 2 << 0;
    // ...and the name just typed there once it is edited (the next file, offered that name taken
    // now and asked again, skips it as the Rename button does).
    QTest::newRow("enter-in-name-typed-renames")
        << "NameReturn" << false << QStringLiteral("mine.txt") << kNames
        << QStringList{QStringLiteral("mine.txt")} << 3 << 0;
    QTest::newRow("escape-skips") << "Escape" << false << QString() << kNames << none << 2 << 0;
    // A checked box does not change what Enter and Escape give.
    QTest::newRow("escape-for-all-skips")
        << "Escape" << true << QString() << kNames << none << 2 << 0;
    QTest::newRow("skip-for-all") << "SkipButton" << true << QString() << kNames << none << 1 << 0;
    QTest::newRow("overwrite") << "OverwriteButton" << false << QString() << none << kNames << 2
                               << 0;
    QTest::newRow("overwrite-for-all")
        << "OverwriteButton" << true << QString() << none << kNames << 1 << 0;
    QTest::newRow("resume") << "ResumeButton" << false << QString() << none << kNames << 2 << 2;
    QTest::newRow("resume-for-all")
        << "ResumeButton" << true << QString() << none << kNames << 1 << 2;
    QTest::newRow("rename-offered")
        << "RenameButton" << false << QString() << kNames
        << QStringList{QStringLiteral("a (1).txt"), QStringLiteral("b (1).txt")} << 2 << 0;
    QTest::newRow("rename-for-all")
        << "RenameButton" << true << QString() << kNames
        << QStringList{QStringLiteral("a (1).txt"), QStringLiteral("b (1).txt")} << 1 << 0;
    QTest::newRow("rename-typed") << "RenameButton" << false << QStringLiteral("mine.txt") << kNames
                                  << QStringList{QStringLiteral("mine.txt")} << 3 << 0;
}

void TestExistingFile::answeredInTheWindow() {
    QFETCH(QString, press);
    QFETCH(bool, forAll);
    QFETCH(QString, typed);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, fetched);
    QFETCH(int, asked);
    QFETCH(int, rests);

    QJsonObject files;
    for (const QString& name : kNames) {
        files.insert(name, Base64(Remote(name)));
    }
    auto server = StartScripted({{"files", files}});
    QVERIFY(server);
    ProgramFixture f;
    QVERIFY(Connect(f, *server));
    SetExistingFileHandler({});  // the real window
    const QString local = f.c().LocalPath;
    for (const QString& name : kNames) {
        QVERIFY(f.touch(name, "mine " + name.toUtf8()));
        const PartialNote note{f.conn().SiteUser + QLatin1Char('@') + f.conn().SiteHost,
                               QStringLiteral("/"), name, kWhole, QStringLiteral("20240101000000")};
        // A partial download as a cut one leaves it: the first bytes, then its facts.
        QVERIFY(f.touch(QFileInfo(PartialFilePath(local, name)).fileName(),
                        Remote(name).left(kHeld) + PartialFacts(note)));
    }

    // Each question window, as it opens: looked at, then answered as the row says.
    QList<Seen> seen;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* form = qobject_cast<ExistingFileForm*>(QApplication::activeModalWidget());
        if (form == nullptr || !form->isVisible() || form->property("answered").toBool()) {
            return;
        }
        form->setProperty("answered", true);
        Seen s;
        s.title = form->windowTitle();
        s.text = form->ExistingFileText->text();
        s.format = form->ExistingFileText->textFormat();
        s.newName = form->NewName->text();
        s.resumeOffered = form->ResumeButton != nullptr;
        s.forAllOffered = form->ForAllRemaining != nullptr;
        s.skipIsDefault = form->SkipButton->isDefault();
        seen << s;
        if (forAll && form->ForAllRemaining) {
            form->ForAllRemaining->setChecked(true);
        }
        if (press == QLatin1String("NameReturn")) {
            form->NewName->setFocus(Qt::OtherFocusReason);
            if (!typed.isEmpty()) {
                QTest::keyClick(form->NewName, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(form->NewName, typed);
            }
            QTest::keyClick(form->NewName, Qt::Key_Return);
            return;
        }
        if (!typed.isEmpty()) {
            form->NewName->setText(typed);
            // The next file is not offered the name taken now: it is skipped.
            typed = QStringLiteral("mine.txt");
        }
        if (press == QLatin1String("Return") || press == QLatin1String("Escape")) {
            QTest::keyClick(form,
                            press == QLatin1String("Return") ? Qt::Key_Return : Qt::Key_Escape);
            return;
        }
        auto* button = form->findChild<QPushButton*>(press);
        QVERIFY(button);
        button->click();
    });
    answerer.start(0);

    MainControls& c = f.c();
    c.RemoteHostFiles->setFocus(Qt::MouseFocusReason);
    c.RemoteHostFiles->clearSelection();
    for (const QString& name : kNames) {
        SelectRow(c.RemoteHostFiles, RowStartingWith(c.RemoteHostFiles, name));
    }
    c.TRANSFER->trigger();
    QVERIFY(f.settle());
    QVERIFY(NoModalWindow());
    answerer.stop();

    QCOMPARE(seen.size(), asked);
    for (int k = 0; k < seen.size(); ++k) {
        const Seen& s = seen.at(k);
        QCOMPARE(s.title, QStringLiteral("MORLEN"));
        QCOMPARE(s.format, Qt::PlainText);
        QVERIFY2(s.text.startsWith(kNames[std::min(k, 1)] + QStringLiteral(" already exists in ")),
                 qPrintable(s.text));
        QVERIFY2(s.text.contains(QStringLiteral("Resume it?")), qPrintable(s.text));
        QVERIFY(s.resumeOffered);
        QVERIFY(s.skipIsDefault);
        // "For all remaining" only while a file follows.
        QCOMPARE(s.forAllOffered, k == 0);
    }
    QCOMPARE(seen.first().newName, QStringLiteral("a (1).txt"));
    if (asked == 3) {
        // The name typed for the second file is the first one's now: asked again with the
        // reason, the same name once more skips it.
        QVERIFY2(seen.at(2).text.contains(QStringLiteral("\nmine.txt cannot be used: that name is "
                                                         "taken in ")),
                 qPrintable(seen.at(2).text));
        QCOMPARE(seen.at(2).newName, QStringLiteral("mine.txt"));
    }
    for (const QString& name : kept) {
        QCOMPARE(ReadAll(f.path(name)), "mine " + name.toUtf8());
    }
    for (const QString& name : fetched) {
        const QString remote = name.startsWith(u'b') ? kNames[1] : kNames[0];
        QCOMPARE(ReadAll(f.path(name)), Remote(remote));
    }
    QCOMPARE(server->commands().count("REST " + QByteArray::number(kHeld)), rests);
    QCOMPARE(f.messages, QStringList());
}

QTEST_MAIN(TestExistingFile)
#include "tst_existingfile.moc"
