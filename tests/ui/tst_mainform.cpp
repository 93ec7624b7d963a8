// The main window on Qt's offscreen platform: its controls and their places, looks, menus,
// keyboard order, the accessibility of its labels, the local panes with the focus rule, the text
// viewer, and the ways out of the program.

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "app/Program.h"
#include "support/FtpServers.h"
#include "support/ProgramFixture.h"
#include "support/TestSupport.h"
#include "ui/LocalFolderModel.h"
#include "ui/LocalPanes.h"
#include "ui/MainForm.h"
#include "ui/TextViewer.h"

using kesto::MainForm;
using kesto::test::ItemTexts;
using kesto::test::kEventWaitMs;
using kesto::test::RowStartingWith;
using kesto::test::ScopedWorkDir;
using kesto::test::SelectRow;

namespace {

// The program in a fresh working directory (made ready by the caller before it is built), its
// end counted instead of quitting the test, its messages recorded.
using Fixture = kesto::test::ProgramFixture;

// Ties the member pointers of MainControls to the object names used in the test rows. A name
// missing here yields nullptr from value(), so controls() fails on it as it does on a member that
// points at the wrong widget.
QHash<QString, QWidget*> ControlsByName(kesto::MainControls& c) {
    return {
        {"LocalDrive", c.LocalDrive},
        {"LocalDirectory", c.LocalDirectory},
        {"LocalFiles", c.LocalFiles},
        {"FileNameTransferring", c.FileNameTransferring},
        {"FileBar", c.FileBar},
        {"PercentLabel", c.PercentLabel},
        {"Label14", c.Label14},
        {"TimeRemaining", c.TimeRemaining},
        {"Label1", c.Label1},
        {"RemoteHostName", c.RemoteHostName},
        {"Label4", c.Label4},
        {"CurrentDirectoryBox", c.CurrentDirectoryBox},
        {"RemoteHostDirectory", c.RemoteHostDirectory},
        {"RemoteHostFiles", c.RemoteHostFiles},
        {"Shape2", c.Shape2},
        {"Label5", c.Label5},
        {"StatusBox", c.StatusBox},
        {"Label7", c.Label7},
        {"CurrentFileNumber", c.CurrentFileNumber},
        {"Label9", c.Label9},
        {"TotalFileNumber", c.TotalFileNumber},
        {"Label11", c.Label11},
        {"Throughput", c.Throughput},
        {"Label13", c.Label13},
    };
}

// The controls as the layout of old placed them (left, top, width, height in twips), with their
// first texts and whether they show at the start.
struct Placed {
    const char* name;
    QRect twips;
    const char* text;
    bool visible;
};
const Placed kLayout[] = {
    {"LocalDrive", {60, 60, 3855, 315}, "", true},
    {"LocalDirectory", {60, 450, 3855, 1380}, "", true},
    {"LocalFiles", {4020, 60, 4455, 1785}, "", true},
    {"FileNameTransferring", {120, 1920, 2295, 255}, "File Name Being Sent", false},
    {"FileBar", {60, 1920, 15, 255}, "", true},
    {"PercentLabel", {3600, 1920, 735, 255}, "100%", false},
    {"Label14", {5460, 1920, 1455, 255}, "Time To Finish:", false},
    {"TimeRemaining", {7020, 1920, 1215, 255}, "999:99:99", false},
    {"Label1", {120, 2220, 1455, 255}, "Remote Host Name", true},
    {"RemoteHostName", {1680, 2220, 2235, 255}, "", true},
    {"Label4", {4200, 2220, 1335, 255}, "Current Directory", true},
    {"CurrentDirectoryBox", {5700, 2220, 2775, 255}, "", true},
    {"RemoteHostDirectory", {60, 2580, 3855, 1830}, "", true},
    {"RemoteHostFiles", {4020, 2580, 4455, 1830}, "", true},
    {"Shape2", {60, 4440, 8415, 735}, "", true},
    {"Label5", {180, 4560, 855, 255}, "Status:", true},
    {"StatusBox", {900, 4560, 2535, 495}, "Idle", true},
    {"Label7", {5220, 4560, 1455, 255}, "Transferring File", false},
    {"CurrentFileNumber", {6660, 4560, 375, 255}, "0", false},
    {"Label9", {7020, 4560, 255, 255}, "of", false},
    {"TotalFileNumber", {7260, 4560, 375, 255}, "0", false},
    {"Label11", {5220, 4800, 1095, 255}, "Throughput", false},
    {"Throughput", {6420, 4800, 1215, 255}, "0.00", false},
    {"Label13", {7740, 4800, 495, 255}, "KB/s", false},
};

// A control's place in the window, hidden or not (hidden ones keep their place).
QRect InWindow(const QWidget* w, const QWidget* window) {
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

// Resolves links and relative parts, so two spellings of one directory compare equal when the
// temporary folder is reached through a symbolic link. A path that does not exist gives an empty
// string.
QString Canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

// The text of the viewer window titled `title` (a window "TextViewer" with the text
// "ViewerText" inside); nullptr when there is none.
QPlainTextEdit* FindViewer(const QString& title) {
    // A viewer opened with a parent is still a window of its own, so it is found here as well. The
    // first match wins: two open viewers with one title could not be told apart.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("TextViewer") && w->windowTitle() == title) {
            return w->findChild<QPlainTextEdit*>(QStringLiteral("ViewerText"));
        }
    }
    return nullptr;
}

}  // namespace

class TestMainForm : public QObject {
    Q_OBJECT

  private slots:
    void controls_data();
    void controls();
    void relativePlaces_data();
    void relativePlaces();
    void looks_data();
    void looks();
    void drawnColours_data();
    void drawnColours();
    void fonts_data();
    void fonts();
    void captionsFitTheirLabels();
    void labelsShowPlainText();
    void listKinds();
    void startingSizeHoldsEveryControl();
    void menuTree();
    void siteMenuFollowsTheHotlist();
    void maintenanceOpensTheHotListManager();
    void keyboardOrder();
    void labelTextReadableThroughAccessibility_data();
    void labelTextReadableThroughAccessibility();
    void localFilesListNonHiddenFilesWhole();
    void directoryTreeHoldsOnlyVisibleDirectories();
    void directoryChangeMovesFilesAndLocalPath();
    void localFilesReadAgainOnRequest();
    void driveListShowsTheCurrentVolume();
    void focusRule_data();
    void focusRule();
    void sessionThroughTheWindow();
    void leavingDuringAWait_data();
    void leavingDuringAWait();
    void viewerShowsTextLiterally();
    void viewerCapsLargeFiles();
    void viewLogOpensTheLog();
    void exitWritesClosingLineAndEnds();
    void closeBoxEndsWithoutClosingLine();
    void startUpGoesOnWhenTheLogCannotBeCreated();
};

void TestMainForm::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");  // labels only
    QTest::addColumn<bool>("visible");
    for (const Placed& p : kLayout) {
        QTest::newRow(p.name) << QString::fromLatin1(p.name) << QString::fromLatin1(p.text)
                              << p.visible;
    }
}

void TestMainForm::controls() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, visible);

    Fixture f;
    f.build();
    auto* w = f.form().findChild<QWidget*>(name);
    QVERIFY2(w != nullptr, qPrintable(name));
    QCOMPARE(ControlsByName(f.c()).value(name), w);
    QCOMPARE(w->accessibleName(), name);
    QCOMPARE(w->isVisibleTo(&f.form()), visible);
    if (auto* label = qobject_cast<QLabel*>(w)) {
        QCOMPARE(label->text(), text);
    }
}

void TestMainForm::relativePlaces_data() {
    QTest::addColumn<QSize>("size");  // invalid: the starting size
    QTest::newRow("starting size") << QSize();
    QTest::newRow("1200x800") << QSize(1200, 800);
    QTest::newRow("maximised") << QSize(-2, -2);
}

// Whatever the window's size, every control keeps its place relative to the others: what stood
// above another stands above it, what stood left of another in the same row stands left of it,
// and what lay inside the status panel lies inside it.
void TestMainForm::relativePlaces() {
    QFETCH(QSize, size);
    Fixture f;
    f.build();
    QVERIFY(f.showActive());
    MainForm& form = f.form();
    if (size == QSize(-2, -2)) {
        form.showMaximized();
    } else if (size.isValid()) {
        form.resize(size);
    }
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QHash<QString, QRect> now;
    for (const Placed& p : kLayout) {
        auto* w = form.findChild<QWidget*>(QLatin1String(p.name));
        QVERIFY2(w != nullptr, p.name);
        now.insert(QLatin1String(p.name), InWindow(w, &form));
        QVERIFY2(form.rect().contains(now.value(QLatin1String(p.name))), p.name);
    }
    auto right = [](const QRect& r) { return r.x() + r.width(); };
    auto bottom = [](const QRect& r) { return r.y() + r.height(); };
    for (const Placed& a : kLayout) {
        for (const Placed& b : kLayout) {
            const QRect ta = a.twips;
            const QRect tb = b.twips;
            const QRect na = now.value(QLatin1String(a.name));
            const QRect nb = now.value(QLatin1String(b.name));
            const QByteArray pair = QByteArray(a.name) + " / " + b.name;
            if (bottom(ta) <= tb.y()) {
                QVERIFY2(bottom(na) <= nb.y(), pair + " above");
            }
            const bool sameRow = ta.y() < bottom(tb) && tb.y() < bottom(ta);
            if (sameRow && right(ta) <= tb.x()) {
                QVERIFY2(right(na) <= nb.x(), pair + " left of: " + QByteArray::number(na.x()) +
                                                  "+" + QByteArray::number(na.width()) + " vs " +
                                                  QByteArray::number(nb.x()));
            }
            if (QLatin1String(b.name) == QLatin1String("Shape2") && tb.contains(ta) &&
                QLatin1String(a.name) != QLatin1String("Shape2")) {
                QVERIFY2(nb.contains(na), pair + " inside");
            }
        }
    }
}

// One row for each colour role of a control. The combo box is drawn from Button and ButtonText,
// the lists from Base and Text, the labels from WindowText or Window, so the same blue and yellow
// sit under different roles.
void TestMainForm::looks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("filled");  // paints its own background

    const QColor blue(0, 0, 255), yellow(255, 255, 0), light(192, 192, 192), dark(128, 128, 128);
    auto row = [](const char* tag, const char* name, QPalette::ColorRole role, QColor c,
                  bool filled) {
        // The role travels through the table as a plain int, and looks() casts it back to a
        // ColorRole.
        QTest::newRow(tag) << QString::fromLatin1(name) << int(role) << c << filled;
    };
    row("window", "MainForm", QPalette::Window, light, false);
    row("drive back", "LocalDrive", QPalette::Button, blue, false);
    row("drive text", "LocalDrive", QPalette::ButtonText, yellow, false);
    row("directory back", "LocalDirectory", QPalette::Base, blue, false);
    row("directory text", "LocalDirectory", QPalette::Text, yellow, false);
    row("files back", "LocalFiles", QPalette::Base, blue, false);
    row("files text", "LocalFiles", QPalette::Text, yellow, false);
    // The four progress labels must not paint a background: they lie in the same strip as FileBar,
    // at 1920 twips from the top, and a filled label would hide the bar growing behind it.
    row("progress name", "FileNameTransferring", QPalette::WindowText, yellow, false);
    row("percent", "PercentLabel", QPalette::WindowText, yellow, false);
    row("time caption", "Label14", QPalette::WindowText, yellow, false);
    row("time", "TimeRemaining", QPalette::WindowText, yellow, false);
    row("bar", "FileBar", QPalette::Window, QColor(255, 0, 0), true);
    row("host caption", "Label1", QPalette::Window, light, true);
    row("directory caption", "Label4", QPalette::Window, light, true);
    row("panel", "Shape2", QPalette::Window, dark, true);
    row("status caption", "Label5", QPalette::Window, dark, true);
    row("status", "StatusBox", QPalette::Window, light, true);
    row("counter caption", "Label7", QPalette::Window, dark, true);
    row("counter", "CurrentFileNumber", QPalette::Window, light, true);
    row("of", "Label9", QPalette::Window, dark, true);
    row("total", "TotalFileNumber", QPalette::Window, light, true);
    row("throughput caption", "Label11", QPalette::Window, dark, true);
    row("throughput", "Throughput", QPalette::Window, light, true);
    row("unit", "Label13", QPalette::Window, dark, true);
}

void TestMainForm::looks() {
    QFETCH(QString, name);
    QFETCH(int, role);
    QFETCH(QColor, colour);
    QFETCH(bool, filled);

    // The look of old, chosen in the settings.
    Fixture f;
    QVERIFY(f.touch(QStringLiteral("kesto.ini"), "[Window]\nColours=classic\n"));
    f.build();
    QWidget* w = name == QLatin1String("MainForm") ? &f.form() : f.form().findChild<QWidget*>(name);
    QVERIFY(w != nullptr);
    QCOMPARE(w->palette().color(QPalette::ColorRole(role)), colour);
    if (qobject_cast<QLabel*>(w) != nullptr || qobject_cast<QFrame*>(w) != nullptr) {
        QCOMPARE(w->autoFillBackground(), filled);
    }
}

void TestMainForm::drawnColours_data() {
    QTest::addColumn<QString>("where");  // a place away from any text
    QTest::addColumn<QColor>("colour");

    QTest::newRow("window between the local lists") << "LocalSplitter" << QColor(192, 192, 192);
    QTest::newRow("status panel") << "Shape2" << QColor(128, 128, 128);
    QTest::newRow("local file list") << "LocalFiles" << QColor(0, 0, 255);
}

// The style must draw the colours it was given, not its own (the look of old).
void TestMainForm::drawnColours() {
    QFETCH(QString, where);
    QFETCH(QColor, colour);

    Fixture f;
    QVERIFY(f.touch(QStringLiteral("kesto.ini"), "[Window]\nColours=classic\n"));
    f.build();
    f.form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form()));
    kesto::MainControls& c = f.c();
    QPoint at;
    if (where == QLatin1String("LocalSplitter")) {
        // The handle between the tree and the file list, away from its grip in the middle.
        const QWidget* files = c.LocalFiles;
        at = files->mapTo(f.form().centralWidget(), QPoint(-2, files->height() / 5));
    } else if (where == QLatin1String("Shape2")) {
        // Inside the frame, left of "Status:".
        at = c.Shape2->mapTo(f.form().centralWidget(), QPoint(3, c.Shape2->height() / 2));
    } else {
        const QWidget* port = c.LocalFiles->viewport();
        at = port->mapTo(f.form().centralWidget(), port->rect().center());
    }
    const QImage shot = f.form().centralWidget()->grab().toImage();
    QCOMPARE(shot.pixelColor(at), colour);
}

void TestMainForm::fonts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("fixedPitch");

    QTest::newRow("Label1") << "Label1" << false << false;
    QTest::newRow("Label4") << "Label4" << false << false;
    QTest::newRow("Label5") << "Label5" << true << false;
    QTest::newRow("StatusBox, the window's") << "StatusBox" << false << false;
    QTest::newRow("RemoteHostDirectory") << "RemoteHostDirectory" << false << true;
    QTest::newRow("RemoteHostFiles") << "RemoteHostFiles" << false << true;
}

// The desktop's fonts at the desktop's size: its UI font, its fixed-pitch font for the remote
// lists.
void TestMainForm::fonts() {
    QFETCH(QString, name);
    QFETCH(bool, bold);
    QFETCH(bool, fixedPitch);

    Fixture f;
    f.build();
    auto* w = f.form().findChild<QWidget*>(name);
    QVERIFY(w != nullptr);
    QCOMPARE(w->font().bold(), bold);
    const QFont desktop =
        fixedPitch ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    QCOMPARE(w->font().pointSizeF(), desktop.pointSizeF());
    QCOMPARE(w->font().family(), desktop.family());
    if (fixedPitch) {
        // Judged by the glyphs: fontconfig does not flag every monospaced face as such.
        const QFontMetrics metrics(w->font());
        QCOMPARE(metrics.horizontalAdvance(QStringLiteral("iiiii")),
                 metrics.horizontalAdvance(QStringLiteral("WWWWW")));
        QCOMPARE(metrics.horizontalAdvance(QStringLiteral("     ")),
                 metrics.horizontalAdvance(QStringLiteral("12345")));
    }
}

// Every caption is shown whole, whatever the desktop's UI font.
void TestMainForm::captionsFitTheirLabels() {
    Fixture f;
    f.build();
    // Laid out as shown, at the starting size.
    QVERIFY(f.showActive());
    for (QLabel* label : f.form().findChildren<QLabel*>()) {
        if (label->text().isEmpty() || label->wordWrap()) {
            continue;
        }
        QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->objectName()));
        QVERIFY2(label->sizeHint().height() <= label->height(), qPrintable(label->objectName()));
    }
}

void TestMainForm::labelsShowPlainText() {
    Fixture f;
    f.build();
    const auto labels = f.form().findChildren<QLabel*>();
    // The 16 labels of old (CurrentDirectoryBox is an edit field now) and the quick-connect
    // bar's four captions.
    QCOMPARE(labels.size(), 20);
    for (QLabel* label : labels) {
        QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName()));
    }
    QVERIFY(f.c().StatusBox->wordWrap());
    QCOMPARE(f.c().PercentLabel->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(f.c().Label14->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    QCOMPARE(f.c().Throughput->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
}

void TestMainForm::listKinds() {
    Fixture f;
    f.build();
    kesto::MainControls& c = f.c();
    QCOMPARE(c.RemoteHostDirectory->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(c.RemoteHostFiles->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(c.LocalFiles->selectionMode(), QAbstractItemView::ExtendedSelection);
    for (QTreeView* remote : {c.RemoteHostDirectory, c.RemoteHostFiles}) {
        QVERIFY(remote->uniformRowHeights());
        QCOMPARE(ItemTexts(remote), QStringList());
    }
    // The engine sorts without regard to case; the lists keep its order, where Qt's own sort
    // would put "Zeta" before "alpha".
    kesto::RemoteListing listing;
    listing.directories = {{kesto::EntryDirectory, QStringLiteral("alpha"), 0},
                           {kesto::EntryDirectory, QStringLiteral("Zeta"), 0}};
    listing.files = {{kesto::EntryFile, QStringLiteral("alpha"), 1},
                     {kesto::EntryFile, QStringLiteral("Zeta"), 2}};
    f.form().ShowListing(listing);
    for (QTreeView* remote : {c.RemoteHostDirectory, c.RemoteHostFiles}) {
        const QStringList shown = ItemTexts(remote);
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown[0].startsWith(QStringLiteral("alpha")), qPrintable(shown[0]));
        QVERIFY2(shown[1].startsWith(QStringLiteral("Zeta")), qPrintable(shown[1]));
    }
    QCOMPARE(f.s().TransferDirection, quint16(kesto::DirectionNone));
}

// The window starts at the size of old (569 x 349 below the menu bar at the offscreen screen's
// 96 dots per inch) or larger where its controls need it, where it stood, and holds every control
// whole; it can be resized and maximised.
void TestMainForm::startingSizeHoldsEveryControl() {
    Fixture f;
    f.build();
    QVERIFY(f.showActive());
    MainForm& form = f.form();
    QWidget* client = form.centralWidget();
    const int menuHeight = form.menuBar()->height();
    QVERIFY(menuHeight > 0);
    QCOMPARE(form.size(), QSize(569, 349 + menuHeight).expandedTo(form.minimumSizeHint()));
    QVERIFY(form.size().width() < 569 * 1.25);
    QVERIFY(form.maximumSize().width() > 10000);
    QCOMPARE(form.pos(), QPoint(25, 68));
    QCOMPARE(form.windowTitle(), QStringLiteral("KESTO"));
    for (const Placed& p : kLayout) {
        auto* w = form.findChild<QWidget*>(QLatin1String(p.name));
        QVERIFY2(client->rect().contains(QRect(w->mapTo(client, QPoint(0, 0)), w->size())), p.name);
        QVERIFY2(!w->size().isEmpty(), p.name);
    }
    QVERIFY(form.findChild<QWidget*>(QStringLiteral("EncryptionMark")) != nullptr);
}

void TestMainForm::menuTree() {
    Fixture f;
    f.build();
    MainForm& form = f.form();
    using Item = QPair<QString, QString>;
    auto items = [](const QWidget* owner) {
        QList<Item> out;
        for (QAction* a : owner->actions()) {
            out << Item(a->objectName(), a->isSeparator() ? QStringLiteral("-") : a->text());
            if (!a->shortcut().isEmpty()) {
                out << Item(QStringLiteral("shortcut"), a->shortcut().toString());
            }
        }
        return out;
    };
    QCOMPARE(items(form.menuBar()),
             (QList<Item>{{"FILE", "&File"}, {"CONNECTION", "&Connection"}}));
    // The items of old keep their texts, order and access keys, with keys of their own now;
    // Cancel stands between them, apart on separators, with its key, and Options between View
    // Connection Log and Exit.
    QCOMPARE(items(form.controls().FILE), (QList<Item>{{"TRANSFER", "&Transfer"},
                                                       {"shortcut", "Ctrl+T"},
                                                       {"READFILE", "&Read"},
                                                       {"shortcut", "F3"},
                                                       {"", "-"},
                                                       {"CANCEL", "&Cancel"},
                                                       {"shortcut", "Esc"},
                                                       {"", "-"},
                                                       {"VIEWLOG", "&View Connection Log"},
                                                       {"OPTIONS", "&Options..."},
                                                       {"EXIT", "E&xit"},
                                                       {"shortcut", "Ctrl+Q"}}));
    QVERIFY(!form.controls().CANCEL->isEnabled());
    // No saved sites: Maintenance, Disconnect and the separator only.
    QCOMPARE(items(form.controls().CONNECTION), (QList<Item>{{"MAINTENANCE", "&Maintenance"},
                                                             {"DISCONNECT", "&Disconnect"},
                                                             {"FTPSite", "-"}}));
    QCOMPARE(form.controls().FTPSite.size(), 1);
    QCOMPARE(form.controls().FTPSite[0], form.controls().CONNECTION->actions().last());
    QCOMPARE(form.controls().TRANSFER, form.controls().FILE->actions().at(0));
    QCOMPARE(form.controls().DISCONNECT, form.controls().CONNECTION->actions().at(1));
}

// The menu must list the sites in the order of the hotlist file. The names are deliberately
// unsorted, so a menu that sorted them would fail.
void TestMainForm::siteMenuFollowsTheHotlist() {
    // The hotlist starts with the number of sites and then has five quoted lines for each: name,
    // host, user, an empty password and a path, with CR LF line ends. It must be on disk before
    // build(), which starts the program that reads it.
    Fixture f;
    // Three sites, not in alphabetical order; passwords are never in the file.
    QByteArray hotlist = "3\r\n";
    for (const char* name : {"zeta", "alpha", "Mid site"}) {
        hotlist +=
            QByteArray("\"") + name + "\"\r\n\"127.0.0.1\"\r\n\"anna\"\r\n\"\"\r\n\"/pub\"\r\n";
    }
    QVERIFY(f.touch(QStringLiteral("ftpalias.dat"), hotlist));
    f.build();
    QStringList below;
    bool separatorSeen = false;
    for (QAction* a : f.c().CONNECTION->actions()) {
        if (separatorSeen) {
            below << a->text();
        }
        // The flag is set after the item has been looked at, so the separator itself is left out
        // and only the items below it are collected.
        separatorSeen = separatorSeen || a->isSeparator();
    }
    QCOMPARE(below, (QStringList{"zeta", "alpha", "Mid site"}));
    // Three sites and the separator at index 0.
    QCOMPARE(f.c().FTPSite.size(), 4);
    QCOMPARE(f.s().SiteCount(), 3);
}

void TestMainForm::maintenanceOpensTheHotListManager() {
    Fixture f;
    f.build();
    QVERIFY(f.showActive());
    QString seen;
    // The manager is modal: look at it once it is open, then close it.
    QTimer::singleShot(0, [&seen] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr) {
            seen = modal->objectName();
            modal->close();
        }
    });
    f.c().MAINTENANCE->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(seen, QStringLiteral("AliasForm"), kEventWaitMs);
}

void TestMainForm::keyboardOrder() {
    Fixture f;
    f.build();
    QVERIFY(f.showActive());
    kesto::MainControls& c = f.c();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(c.LocalDrive));
    // The quick-connect buttons take the focus once there is a host to connect to.
    c.QuickHost->setEditText(QStringLiteral("ftp.example.org"));

    // The five lists of old in their order, then the current directory and the quick-connect
    // bar; nothing else takes the focus from the keyboard.
    QList<QWidget*> focusable;
    for (QWidget* w : f.form().findChildren<QWidget*>()) {
        if (w->isVisibleTo(&f.form()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            w->focusProxy() == nullptr) {
            focusable << w;
        }
    }
    const QList<QWidget*> order{c.LocalDirectory,     c.RemoteHostDirectory, c.RemoteHostFiles,
                                c.LocalFiles,         c.CurrentDirectoryBox, c.QuickHost,
                                c.QuickUser,          c.QuickPassword,       c.QuickPort,
                                c.QuickConnectButton, c.QuickSaveButton,     c.LocalDrive};
    QCOMPARE(focusable.size(), order.size());
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), next->objectName());
    }
}

void TestMainForm::labelTextReadableThroughAccessibility_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    QTest::newRow("status") << "StatusBox"
                            << "Connected..";
    QTest::newRow("host, bordered") << "RemoteHostName"
                                    << "ftp.example.org";
    QTest::newRow("hidden progress label") << "TimeRemaining"
                                           << "0:1:5";
    QTest::newRow("markup stays text") << "FileNameTransferring"
                                       << "<b>x</b>.txt";
}

void TestMainForm::labelTextReadableThroughAccessibility() {
    QFETCH(QString, name);
    QFETCH(QString, text);

    Fixture f;
    f.build();
    auto* label = f.form().findChild<QLabel*>(name);
    QVERIFY(label != nullptr);
    // Asking before the text changes means that an interface already exists for the label. The
    // later checks then show that it reads the text live and does not keep what it saw first.
    QAccessibleInterface* before = QAccessible::queryAccessibleInterface(label);
    QVERIFY(before != nullptr);
    QCOMPARE(before->text(QAccessible::Description), label->text());

    // The engine writes through a plain QLabel pointer.
    label->setText(text);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
    // The name has to stay fixed while the text changes, so a tool can find the control by name
    // and then read its current text.
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(iface->text(QAccessible::Description), text);
    QCOMPARE(iface->text(QAccessible::Value), text);
    QAccessibleTextInterface* textIface = iface->textInterface();
    QVERIFY(textIface != nullptr);
    // The text interface must offer the text without markup being interpreted: the "<b>" of the
    // last row counts as three characters.
    QCOMPARE(textIface->characterCount(), int(text.size()));
    QCOMPARE(textIface->text(0, textIface->characterCount()), text);
}

void TestMainForm::localFilesListNonHiddenFilesWhole() {
    Fixture f;
    const QString longName = QStringLiteral("a_very_long_file_name_") +
                             QString(120, QLatin1Char('z')) + QStringLiteral(".tar.gz");
    QVERIFY(f.touch(QStringLiteral("a.txt")));
    QVERIFY(f.touch(QStringLiteral("B.txt")));
    QVERIFY(f.touch(QStringLiteral(".hidden")));
    QVERIFY(f.touch(longName));
    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("sub")));
    f.build();
    QTreeView* files = f.c().LocalFiles;
    // Sorted by name without regard to case; no hidden file, no directory, names never cut.
    QCOMPARE(ItemTexts(files), (QStringList{"a.txt", longName, "B.txt"}));
    QCOMPARE(Canonical(f.c().LocalPath), Canonical(f.dir.path()));

    // A name wider than its column shows whole in its tooltip, and the column widens to it.
    f.form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form()));
    const QModelIndex row = files->model()->index(1, 0);
    QCOMPARE(row.data(Qt::ToolTipRole).toString(), longName);
    files->resizeColumnToContents(0);
    QVERIFY(files->visualRect(row).width() >= files->fontMetrics().horizontalAdvance(longName));
}

void TestMainForm::directoryTreeHoldsOnlyVisibleDirectories() {
    Fixture f;
    QDir work(f.dir.path());
    QVERIFY(work.mkdir(QStringLiteral("sub")));
    QVERIFY(work.mkdir(QStringLiteral(".cache")));
    QVERIFY(f.touch(QStringLiteral("file.txt")));
    f.build();
    QTreeView* tree = f.c().LocalDirectory;
    auto* model = qobject_cast<kesto::LocalFolderModel*>(tree->model());
    QVERIFY(model != nullptr);
    QCOMPARE(Canonical(model->filePath(tree->currentIndex())), Canonical(f.dir.path()));
    const QModelIndex here = model->index(f.dir.path());
    QVERIFY(tree->isExpanded(here));
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(here), 1, kEventWaitMs);
    QCOMPARE(model->index(0, 0, here).data().toString(), QStringLiteral("sub"));
}

void TestMainForm::directoryChangeMovesFilesAndLocalPath() {
    Fixture f;
    QDir work(f.dir.path());
    QVERIFY(work.mkdir(QStringLiteral("sub")));
    QVERIFY(f.touch(QStringLiteral("top.txt")));
    QVERIFY(f.touch(QStringLiteral("sub/inner.txt")));
    f.build();
    kesto::MainControls& c = f.c();
    auto* model = qobject_cast<kesto::LocalFolderModel*>(c.LocalDirectory->model());
    QCOMPARE(ItemTexts(c.LocalFiles), QStringList{"top.txt"});

    c.LocalDirectory->setCurrentIndex(model->index(work.filePath(QStringLiteral("sub"))));
    QCOMPARE(ItemTexts(c.LocalFiles), QStringList{"inner.txt"});
    QCOMPARE(Canonical(c.LocalPath), Canonical(work.filePath(QStringLiteral("sub"))));

    // Back up to the parent by the keyboard, as a user would.
    c.LocalDirectory->setFocus();
    QTest::keyClick(c.LocalDirectory, Qt::Key_Up);
    QCOMPARE(Canonical(c.LocalPath), Canonical(work.path()));
    // Read afresh: now with the hotlist and the log the start-up wrote.
    QCOMPARE(ItemTexts(c.LocalFiles), (QStringList{"ftpalias.dat", "FTPLOG.TMP", "top.txt"}));
}

void TestMainForm::localFilesReadAgainOnRequest() {
    Fixture f;
    QVERIFY(f.touch(QStringLiteral("old.txt")));
    f.build();
    kesto::MainControls& c = f.c();
    QVERIFY(f.touch(QStringLiteral("new.txt")));
    // The list does not watch the directory: a new file stays unseen until something asks for a
    // fresh reading.
    QCOMPARE(ItemTexts(c.LocalFiles), QStringList{"old.txt"});
    // What the engine asks of the window after a batch of downloads.
    f.engine().view.RefreshLocalFiles();
    // The hotlist and the log were created by the start-up, after the list was first read.
    QCOMPARE(ItemTexts(c.LocalFiles),
             (QStringList{"ftpalias.dat", "FTPLOG.TMP", "new.txt", "old.txt"}));
}

void TestMainForm::driveListShowsTheCurrentVolume() {
    Fixture f;
    f.build();
    QComboBox* drives = f.c().LocalDrive;
    QVERIFY(drives->count() >= 1);
    // The entry's data is the bare root path of the volume that holds the working directory. The
    // shown text starts with that path and may go on after it, hence the looser check below.
    QCOMPARE(drives->currentData().toString(), QStorageInfo(f.dir.path()).rootPath());
    QVERIFY(drives->currentText().startsWith(QStorageInfo(f.dir.path()).rootPath()));
    for (int i = 0; i < drives->count(); ++i) {
        QVERIFY(QFileInfo(drives->itemData(i).toString()).isDir());
    }
}

void TestMainForm::focusRule_data() {
    QTest::addColumn<bool>("intoLocal");
    QTest::addColumn<int>("direction");

    QTest::newRow("into LocalFiles: upload") << true << int(kesto::DirectionUpload);
    QTest::newRow("into RemoteHostFiles: download") << false << int(kesto::DirectionDownload);
}

// Giving the focus to one of the two file lists decides the direction of the next transfer and
// clears the selection in the other, so TRANSFER never finds files chosen on both sides.
void TestMainForm::focusRule() {
    QFETCH(bool, intoLocal);
    QFETCH(int, direction);

    Fixture f;
    QVERIFY(f.touch(QStringLiteral("a.txt")));
    QVERIFY(f.touch(QStringLiteral("b.txt")));
    f.build();
    kesto::MainControls& c = f.c();
    kesto::RemoteListing listing;
    listing.files = {{kesto::EntryFile, QStringLiteral("one.txt"), 10},
                     {kesto::EntryFile, QStringLiteral("two.txt"), 20}};
    f.form().ShowListing(listing);
    // Both lists are selected in full before the window is active, so what is missing afterwards
    // was cleared by the change of focus.
    c.LocalFiles->selectAll();
    c.RemoteHostFiles->selectAll();
    // Focus events reach widgets only in an active window; without this the rule would not run.
    QVERIFY(f.showActive());

    QAbstractItemView* into =
        intoLocal ? static_cast<QAbstractItemView*>(c.LocalFiles) : c.RemoteHostFiles;
    QAbstractItemView* other =
        intoLocal ? static_cast<QAbstractItemView*>(c.RemoteHostFiles) : c.LocalFiles;
    into->setFocus(Qt::MouseFocusReason);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(into));
    QCOMPARE(int(f.s().TransferDirection), direction);
    // The list entered keeps its own two rows; only the other side is emptied.
    QCOMPARE(into->selectionModel()->selectedRows().size(), 2);
    QCOMPARE(other->selectionModel()->selectedRows().size(), 0);
}

// A user's session through the window against pyftpdlib: the site from the menu, a download
// after clicking into the remote files, an upload after clicking into the local files, a remote
// directory opened by a double click, a text read, and EXIT.
void TestMainForm::sessionThroughTheWindow() {
    Fixture f;
    QTemporaryDir served;
    QVERIFY(served.isValid());
    QDir root(served.path());
    QVERIFY(root.mkdir(QStringLiteral("docs")));
    {
        QFile remote(root.filePath(QStringLiteral("remote.txt")));
        QVERIFY(remote.open(QIODevice::WriteOnly));
        remote.write("from the server\n");
        QFile text(root.filePath(QStringLiteral("docs/read.me")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("<h1>plain</h1>\n");
    }
    auto server = kesto::test::StartPyftpdlib(served.path(), QStringLiteral("anna"),
                                              QStringLiteral("secret"));
    QVERIFY(server);
    QVERIFY(f.touch(QStringLiteral("local.txt"), "from the client\n"));
    QVERIFY(f.touch(
        QStringLiteral("ftpalias.dat"),
        "1\r\n\"here\"\r\n\"" + server->host().toUtf8() + "\"\r\n\"anna\"\r\n\"\"\r\n\"\"\r\n"));
    f.build();
    QVERIFY(f.showActive());
    kesto::MainControls& c = f.c();
    kesto::Session& s = f.s();
    QCOMPARE(s.SiteCount(), 1);
    s.SiteTable[0].password = QStringLiteral("secret");  // the password store may be absent
    s.SiteTable[0].passwordPending = false;

    c.FTPSite.at(1)->trigger();
    QVERIFY(f.settle());
    QCOMPARE(c.RemoteHostName->text(), server->host());
    QCOMPARE(ItemTexts(c.RemoteHostFiles).size(), 1);
    const QModelIndex remote = RowStartingWith(c.RemoteHostFiles, QStringLiteral("remote.txt"));
    QVERIFY(remote.isValid());

    // Download: the remote list had the focus last.
    c.RemoteHostFiles->setFocus(Qt::MouseFocusReason);
    SelectRow(c.RemoteHostFiles, remote);
    c.TRANSFER->trigger();
    QVERIFY(f.settle());
    QCOMPARE(kesto::test::ReadAll(f.path(QStringLiteral("remote.txt"))),
             QByteArray("from the server\n"));
    QVERIFY(ItemTexts(c.LocalFiles).contains(QStringLiteral("remote.txt")));

    // Upload: clicking into the local list clears the remote selection.
    c.LocalFiles->setFocus(Qt::MouseFocusReason);
    QVERIFY(c.RemoteHostFiles->selectionModel()->selectedRows().isEmpty());
    QVERIFY(kesto::test::SelectLocalFile(c.LocalFiles, QStringLiteral("local.txt")));
    c.TRANSFER->trigger();
    QVERIFY(f.settle());
    QCOMPARE(kesto::test::ReadAll(root.filePath(QStringLiteral("local.txt"))),
             QByteArray("from the client\n"));

    // Into "docs" by a double click, then READFILE on its one file.
    const QModelIndex docs = RowStartingWith(c.RemoteHostDirectory, QStringLiteral("docs"));
    QVERIFY(docs.isValid());
    const QRect at = c.RemoteHostDirectory->visualRect(docs);
    // A double click begins with a click (QTest's double click alone is not taken as one).
    QTest::mouseClick(c.RemoteHostDirectory->viewport(), Qt::LeftButton, {}, at.center());
    QTest::mouseDClick(c.RemoteHostDirectory->viewport(), Qt::LeftButton, {}, at.center());
    QVERIFY(f.settle());
    QVERIFY(c.CurrentDirectoryBox->text().endsWith(QStringLiteral("docs")));
    QCOMPARE(ItemTexts(c.RemoteHostFiles).size(), 1);
    SelectRow(c.RemoteHostFiles, c.RemoteHostFiles->model()->index(0, 0));
    c.READFILE->trigger();
    QVERIFY(f.settle());
    // Titled with the remote file's name, not with the receive file it shows.
    QPlainTextEdit* viewer = FindViewer(QStringLiteral("read.me"));
    QVERIFY(viewer != nullptr);
    QCOMPARE(viewer->toPlainText(), QStringLiteral("<h1>plain</h1>\n"));

    c.EXIT->trigger();
    QCOMPARE(f.ended, 1);
    const QByteArray log = kesto::test::ReadAll(f.path(s.LogFileName));
    QVERIFY(log.contains("230 "));
    QVERIFY(log.contains("\r\nClosed "));
}

void TestMainForm::leavingDuringAWait_data() {
    QTest::addColumn<bool>("throughExit");
    QTest::addColumn<bool>("closingLine");

    QTest::newRow("EXIT") << true << true;
    QTest::newRow("close box") << false << false;
}

// The program can be left while an operation waits for a server that never answers: the wait
// ends at once, without a message, and the program ends.
void TestMainForm::leavingDuringAWait() {
    QFETCH(bool, throughExit);
    QFETCH(bool, closingLine);

    Fixture f;
    auto server = kesto::test::StartScripted({{"commands", QJsonObject{{"PWD", QJsonValue()}}}});
    QVERIFY(server);
    QVERIFY(f.touch(
        QStringLiteral("ftpalias.dat"),
        "1\r\n\"mute\"\r\n\"" + server->host().toUtf8() + "\"\r\n\"user\"\r\n\"\"\r\n\"/\"\r\n"));
    f.build();
    QVERIFY(f.showActive());
    kesto::Session& s = f.s();
    s.SiteTable[0].password = QStringLiteral("pass");
    s.SiteTable[0].passwordPending = false;
    // Far beyond the test's own time limit: only leaving can end this wait.
    f.conn().WaitTimeoutMs = 3600 * 1000;

    QTimer leave;
    leave.setInterval(10);
    connect(&leave, &QTimer::timeout, this, [&] {
        if (server->received().contains("PWD\r\n")) {
            leave.stop();
            if (throughExit) {
                f.c().EXIT->trigger();
            } else {
                f.form().close();
            }
        }
    });
    leave.start();
    f.messages.clear();  // the password store's notice, where there is none
    f.c().FTPSite.at(1)->trigger();
    QVERIFY(f.settle());

    QCOMPARE(f.ended, 1);
    QVERIFY(s.Quitting);
    QCOMPARE(f.messages, QStringList());
    const QByteArray log = kesto::test::ReadAll(f.path(s.LogFileName));
    QCOMPARE(log.contains("\r\nClosed "), closingLine);
}

void TestMainForm::viewerShowsTextLiterally() {
    ScopedWorkDir dir;
    {
        QFile file(dir.file(QStringLiteral("note.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<b>bold</b> &amp; <i>x</i>\nline \xff end\n");
    }
    kesto::OpenTextViewer(QStringLiteral("note.txt"), nullptr);
    QPointer<QPlainTextEdit> viewer = FindViewer(QStringLiteral("note.txt"));
    QVERIFY(viewer != nullptr);
    QVERIFY(viewer->isVisible());
    QVERIFY(viewer->isReadOnly());
    QCOMPARE(viewer->toPlainText(),
             QStringLiteral("<b>bold</b> &amp; <i>x</i>\nline \uFFFD end\n"));
    // Closing the window deletes it, the text with it.
    viewer->window()->close();
    QTRY_VERIFY_WITH_TIMEOUT(viewer.isNull(), kEventWaitMs);
}

void TestMainForm::viewerCapsLargeFiles() {
    ScopedWorkDir dir;
    const QByteArray line = QByteArray(99, 'x') + '\n';
    // Whole lines of 100 bytes, always more than 100 bytes past the limit. With a limit of 1050 it
    // would be 10 + 2 lines, or 1200 bytes.
    const qint64 size = (kesto::ViewerByteLimit / line.size() + 2) * line.size();
    {
        QFile file(dir.file(QStringLiteral("big.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (qint64 written = 0; written < size; written += line.size()) {
            file.write(line);
        }
    }
    // Makes sure the file was written in full; with a short file the viewer would have no reason
    // to cut anything.
    QCOMPARE(QFileInfo(dir.file(QStringLiteral("big.txt"))).size(), size);
    kesto::OpenTextViewer(QStringLiteral("big.txt"), nullptr);
    QPointer<QPlainTextEdit> viewer = FindViewer(QStringLiteral("big.txt"));
    QVERIFY(viewer != nullptr);
    const QString text = viewer->toPlainText();
    // The text is plain ASCII, so one byte gives one character and positions in the text equal
    // positions in the file.
    QVERIFY(text.startsWith(QString::fromLatin1(line)));
    // The note names both the limit and the true size, so a reader can tell how much is left out.
    QVERIFY(text.endsWith(QStringLiteral("[Only the first %1 of %2 bytes are shown.]")
                              .arg(kesto::ViewerByteLimit)
                              .arg(size)));
    // The first bytes exactly, then the note on a line of its own.
    QCOMPARE(text.lastIndexOf(QLatin1Char('\n')), kesto::ViewerByteLimit);
    // Deletes the window and the large text inside it at once, instead of leaving them to a later
    // turn of the event loop.
    delete viewer->window();
}

void TestMainForm::viewLogOpensTheLog() {
    Fixture f;
    f.build();
    f.c().VIEWLOG->trigger();
    // The log's viewer has a title of its own and not the file name, unlike viewers opened for
    // other files.
    QPlainTextEdit* viewer = FindViewer(QStringLiteral("Connection Log"));
    QVERIFY(viewer != nullptr);
    QVERIFY(viewer->toPlainText().startsWith(QStringLiteral("Started ")));
    // With the form as its parent, the viewer is deleted together with the form and cannot outlive
    // the program object behind it.
    QCOMPARE(viewer->window()->parentWidget(), &f.form());
}

void TestMainForm::exitWritesClosingLineAndEnds() {
    Fixture f;
    f.build();
    f.c().EXIT->trigger();
    // Fixture counts the end instead of quitting, so the log can still be read and a second ending
    // would show as 2.
    QCOMPARE(f.ended, 1);
    QVERIFY(f.s().Quitting);
    const QByteArray log = kesto::test::ReadAll(f.path(QStringLiteral("FTPLOG.TMP")));
    QVERIFY(log.startsWith("Started "));
    // The line break in the pattern demands that the closing text starts a line. On failure the
    // whole log is printed.
    QVERIFY2(log.contains("\r\nClosed "), log.constData());
}

void TestMainForm::closeBoxEndsWithoutClosingLine() {
    Fixture f;
    f.build();
    QVERIFY(f.showActive());
    // close() returns true only if the window accepted the event, so nothing may hold the user
    // back here.
    QVERIFY(f.form().close());
    QCOMPARE(f.ended, 1);
    QVERIFY(f.s().Quitting);
    const QByteArray log = kesto::test::ReadAll(f.path(QStringLiteral("FTPLOG.TMP")));
    QVERIFY(log.startsWith("Started "));
    // The word must not occur anywhere in the log, which is stricter than looking for it at the
    // start of a line.
    QVERIFY(!log.contains("Closed "));
}

void TestMainForm::startUpGoesOnWhenTheLogCannotBeCreated() {
    Fixture f;
    // A directory where the log should be: nobody, not even root, can open it as a file.
    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("FTPLOG.TMP")));
    f.build();
    // Exactly one message that names the file, and then a normal idle window: losing the log must
    // not stop the start-up or be reported twice.
    QCOMPARE(f.messages.size(), 1);
    QVERIFY(f.messages.first().contains(QStringLiteral("FTPLOG.TMP")));
    QCOMPARE(f.c().StatusBox->text(), QStringLiteral("Idle"));
}

// Supplies main() with the QApplication that widgets need. The moc output is included after it
// because a class with Q_OBJECT in a source file needs its generated code in the same file, below
// its definition.
QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
