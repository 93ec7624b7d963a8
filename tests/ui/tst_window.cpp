// The main window as a place to work, through the real window on the offscreen platform: it
// grows with resizing and maximising, its lists sort by each column, a double click, Enter, the
// context menus, the keys and drops (as a file manager sends them) start the transfers, the
// quick-connect bar connects to pyftpdlib, the current directory takes a typed path, the local
// file list makes, renames and deletes (to the trash), the settings file is written only when
// something changed (and a damaged one kept), the Options window sets what it offers, and the
// default colours keep their contrast in a light and a dark palette.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTreeView>
#include <QUrl>
#include <memory>

#include <sys/stat.h>

#include "app/Program.h"
#include "rules/SettingsFormat.h"
#include "support/FtpServers.h"
#include "support/ProgramFixture.h"
#include "support/TestSupport.h"
#include "ui/LocalFileModel.h"
#include "ui/LocalFolderModel.h"
#include "ui/LocalPanes.h"
#include "ui/Looks.h"
#include "ui/MainForm.h"
#include "ui/OptionsForm.h"
#include "ui/RemoteListModel.h"

using kesto::ListingEntry;
using kesto::test::ReadAll;
using Fixture = kesto::test::ProgramFixture;

namespace {

const QString kUser = QStringLiteral("anna");
const QString kPassword = QStringLiteral("s3cret pass");

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The entries' names top to bottom, as the list shows them now.
QStringList NamesShown(const QAbstractItemView* list, int role) {
    QStringList names;
    const QAbstractItemModel* model = list->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        names << model->index(i, 0).data(role).toString();
    }
    return names;
}

QModelIndex RowNamed(const QAbstractItemView* list, const QString& name, int role) {
    const QAbstractItemModel* model = list->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        if (model->index(i, 0).data(role).toString() == name) {
            return model->index(i, 0);
        }
    }
    return {};
}

// A click on the header of a column, as the user sorts.
void ClickHeader(QTreeView* list, int column) {
    QHeaderView* header = list->header();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

void DoubleClick(QAbstractItemView* list, const QModelIndex& row) {
    const QPoint at = list->visualRect(row).center();
    // A double click begins with a click (QTest's double click alone is not taken as one).
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// A drag that enters the list's viewport and is dropped at `at`, as the window system delivers
// one; whether the list took it.
bool Drop(QAbstractItemView* list, QMimeData* mime, QPoint at) {
    QWidget* port = list->viewport();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(port, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(port, &drop);
    return drop.isAccepted();
}

QMap<QString, QString> SettingsIn(const QString& path) {
    return kesto::ParseSettings(ReadAll(path)).values;
}

// Which file the name stands for, and when it was last written: a file written anew (a new
// file renamed over the old) is another.
QString Identity(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return QString();
    }
    return QStringLiteral("%1 %2.%3").arg(st.st_ino).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
}

// FILE -> Options, as the user chooses it: the window is open (modal to the user) once the
// command returns.
kesto::OptionsForm* OpenOptions(Fixture& f) {
    f.c().OPTIONS->trigger();
    auto* options = f.form().findChild<kesto::OptionsForm*>();
    if (options == nullptr || !options->isVisible() || !QTest::qWaitForWindowActive(options)) {
        return nullptr;
    }
    return options;
}

// Presses OK or Cancel, and waits until the window has gone.
bool Close(kesto::OptionsForm* options, QDialogButtonBox::StandardButton which) {
    QPointer<kesto::OptionsForm> open(options);
    QTest::mouseClick(options->findChild<QDialogButtonBox*>()->button(which), Qt::LeftButton);
    return QTest::qWaitFor([&] { return open.isNull(); }, kesto::test::kEventWaitMs);
}

// How every named widget of the window is coloured: its palette's colours, what it fills and
// with which roles.
QStringList Colouring(QWidget* window) {
    QStringList out;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (const QWidget* w : std::as_const(widgets)) {
        if (w->objectName().isEmpty()) {
            continue;
        }
        QString line = w->objectName();
        const QPalette p = w->palette();
        for (const auto role : {QPalette::Window, QPalette::WindowText, QPalette::Base,
                                QPalette::Text, QPalette::Button, QPalette::ButtonText,
                                QPalette::Highlight, QPalette::HighlightedText}) {
            line += QLatin1Char(' ') + p.color(role).name();
        }
        line += QStringLiteral(" fill %1 roles %2 %3")
                    .arg(w->autoFillBackground())
                    .arg(int(w->backgroundRole()))
                    .arg(int(w->foregroundRole()));
        out << line;
    }
    return out;
}

// A dark palette as desktops ship them (the colours of a widespread dark theme).
QPalette DarkPalette() {
    QPalette p;
    const QColor window(49, 54, 59), text(239, 240, 241), base(35, 38, 41);
    const QColor highlight(61, 174, 233), button(49, 54, 59);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, window);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Highlight, highlight);
        p.setColor(group, QPalette::HighlightedText, text);
        p.setColor(group, QPalette::Mid, QColor(70, 75, 80));
    }
    return p;
}

// The colour behind a widget's text: its own background when it paints one, else what shows
// through from the widgets below.
QColor Behind(const QWidget* w) {
    for (const QWidget* at = w; at != nullptr; at = at->parentWidget()) {
        if (at->autoFillBackground() || at->isWindow()) {
            return at->palette().color(at->backgroundRole());
        }
    }
    return w->palette().color(QPalette::Window);
}

// The server of the transfer tests: a folder with files and a subfolder, served by pyftpdlib,
// and the window connected to it through a hotlist site.
struct Session {
    QTemporaryDir root;
    std::unique_ptr<kesto::test::ServerProcess> server;
    Fixture f;

    bool open() {
        if (!root.isValid() ||
            !WriteFile(root.filePath(QStringLiteral("remote one.txt")), "the first\n") ||
            !WriteFile(root.filePath(QStringLiteral("remote two.txt")), "the second\n") ||
            !WriteFile(root.filePath(QStringLiteral("docs/inner.txt")), "inside\n") ||
            !QDir().mkpath(root.filePath(QStringLiteral("Grüße"))) ||
            !f.touch(QStringLiteral("local one.txt"), "local first\n") ||
            !f.touch(QStringLiteral("local two.txt"), "local second\n") ||
            !QDir(f.dir.path()).mkpath(QStringLiteral("into"))) {
            return false;
        }
        server = kesto::test::StartPyftpdlib(root.path(), kUser, kPassword);
        if (!server) {
            return false;
        }
        const QByteArray hotlist = "1\r\n\"site\"\r\n\"" + server->host().toUtf8() + "\"\r\n\"" +
                                   kUser.toUtf8() + "\"\r\n\"\"\r\n\"\"\r\n";
        if (!f.touch(QStringLiteral("ftpalias.dat"), hotlist)) {
            return false;
        }
        f.build();
        if (!f.showActive()) {
            return false;
        }
        f.s().SiteTable[0].password = kPassword;
        f.s().SiteTable[0].passwordPending = false;
        f.messages.clear();
        f.c().FTPSite.at(1)->trigger();
        return f.settle() && f.messages.isEmpty() && f.form().remoteFiles().rowCount() == 2;
    }
    QString remote(const QString& name) const { return root.filePath(name); }
};

}  // namespace

class TestWindow : public QObject {
    Q_OBJECT
  private slots:
    void resizeAndMaximiseGrowTheLists_data();
    void resizeAndMaximiseGrowTheLists();
    void columnsShowSizesTimesAndPermissions();
    void sortByEachColumn_data();
    void sortByEachColumn();
    void localListSortsByEachColumn();
    void transfersStartedFromTheWindow_data();
    void transfersStartedFromTheWindow();
    void dropsThatAreRefused();
    void quickConnect_data();
    void quickConnect();
    void quickConnectRemembersAndSaves();
    void typedPathAndBackspace();
    void ctrlQQuitsAsExit();
    void localNewFolderRenameDelete();
    void localRefusalsAndNoTrashWithoutAnswer();
    void filesLandingInABatchAreReadOnce();
    void settingsWrittenOnlyOnChange();
    void damagedSettingsKeptAsBackup();
    void optionsWindowKeepsTransfersAtOnce();
    void optionsWindowChangesTheColours();
    void desktopStartOpensTheHomeFolder();
    void contrastRatio_data();
    void contrastRatio();
    void defaultColoursKeepTheirContrast_data();
    void defaultColoursKeepTheirContrast();
};

void TestWindow::resizeAndMaximiseGrowTheLists_data() {
    QTest::addColumn<bool>("maximise");
    QTest::newRow("resized to 1400x900") << false;
    QTest::newRow("maximised") << true;
}

void TestWindow::resizeAndMaximiseGrowTheLists() {
    QFETCH(bool, maximise);
    Fixture f;
    f.build();
    QVERIFY(f.showActive());
    kesto::MainControls& c = f.c();
    const QList<QWidget*> lists{c.LocalDirectory,  c.LocalFiles,          c.RemoteHostDirectory,
                                c.RemoteHostFiles, c.CurrentDirectoryBox, c.StatusBox};
    QList<QSize> before;
    for (QWidget* w : lists) {
        before << w->size();
    }
    if (maximise) {
        f.form().showMaximized();
        QTRY_VERIFY(f.form().isMaximized());
    } else {
        f.form().resize(1400, 900);
    }
    QTRY_VERIFY(c.RemoteHostFiles->width() > before[3].width());
    // The offscreen screen is 800 x 600: maximised, the window grows less than resized.
    const int more = maximise ? 20 : 100;
    for (int i = 0; i < lists.size(); ++i) {
        QVERIFY2(lists[i]->width() > before[i].width() + more, qPrintable(lists[i]->objectName()));
        // The lists grow downwards too; the fields and the status keep their height.
        if (i < 4) {
            QVERIFY2(lists[i]->height() > before[i].height() + more / 2,
                     qPrintable(lists[i]->objectName()));
        } else {
            QCOMPARE(lists[i]->height(), before[i].height());
        }
    }
}

// The remote lists show each entry's size as people read it (the bytes in the tooltip), its time
// in the local zone and its permissions where the listing gave them; the item text of old stays
// what assistive technology reads.
void TestWindow::columnsShowSizesTimesAndPermissions() {
    Fixture f;
    f.build();
    const QDateTime when(QDate(2026, 3, 1), QTime(13, 5), Qt::UTC);
    kesto::RemoteListing listing;
    listing.directories = {{kesto::EntryDirectory, QStringLiteral(".."), 0},
                           {kesto::EntryDirectory, QStringLiteral("pub"), 0}};
    listing.directories[1].modified = when;
    listing.directories[1].permissions = QStringLiteral("rwxr-xr-x");
    listing.files = {{kesto::EntryFile, QStringLiteral("notes.txt"), 1536},
                     {kesto::EntryFile, QStringLiteral("unknown.bin"), 3 * 1024 * 1024}};
    listing.files[0].modified = when;
    listing.files[0].permissions = QStringLiteral("rw-r--r--");
    f.form().ShowListing(listing);

    const QAbstractItemModel* files = f.c().RemoteHostFiles->model();
    QCOMPARE(files->columnCount(), 4);
    QCOMPARE(files->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    QCOMPARE(files->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Size"));
    QCOMPARE(files->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Modified"));
    QCOMPARE(files->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Permissions"));
    QCOMPARE(files->index(0, 0).data().toString(), QStringLiteral("notes.txt"));
    QCOMPARE(files->index(0, 1).data().toString(), QStringLiteral("1.5 KB"));
    QCOMPARE(files->index(0, 1).data(Qt::ToolTipRole).toString(),
             QLocale().toString(1536) + QStringLiteral(" bytes"));
    QCOMPARE(files->index(0, 2).data().toString(),
             when.toTimeZone(QTimeZone::systemTimeZone()).toString("yyyy-MM-dd HH:mm"));
    QCOMPARE(files->index(0, 3).data().toString(), QStringLiteral("rw-r--r--"));
    // Unknown time and permissions stay empty.
    QCOMPARE(files->index(1, 1).data().toString(), QStringLiteral("3.0 MB"));
    QCOMPARE(files->index(1, 2).data().toString(), QString());
    QCOMPARE(files->index(1, 3).data().toString(), QString());
    // The item text of old, for those who listen.
    QCOMPARE(files->index(0, 0).data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("notes.txt           \t1536"));
    QCOMPARE(files->index(0, 0).data(kesto::RemoteListModel::ItemTextRole).toString(),
             QStringLiteral("notes.txt           \t1536"));

    // Folders show no size; the folder list has no size column.
    QTreeView* dirs = f.c().RemoteHostDirectory;
    QVERIFY(dirs->isColumnHidden(1));
    QCOMPARE(dirs->model()->index(1, 3).data().toString(), QStringLiteral("rwxr-xr-x"));
    QCOMPARE(dirs->model()->index(1, 1).data().toString(), QString());
    QCOMPARE(f.c().RemoteHostDirectory->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(f.c().RemoteHostFiles->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(f.c().LocalFiles->selectionMode(), QAbstractItemView::ExtendedSelection);
}

void TestWindow::sortByEachColumn_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("clicks");  // 1: ascending, 2: descending
    QTest::addColumn<QStringList>("order");

    // The remote files (names, sizes, times, permissions):
    //   Beta.txt  300  2026-01-02  rw-------
    //   alpha.txt 100  (unknown)   rw-r--r--
    //   gamma.txt 200  2025-12-31  rwxr-xr-x
    //   Delta.txt 200  2026-01-01  (none)
    const QString files = QStringLiteral("RemoteHostFiles");
    QTest::newRow("files by name, the default")
        << files << 0 << 0 << QStringList{"alpha.txt", "Beta.txt", "Delta.txt", "gamma.txt"};
    QTest::newRow("files by name, descending")
        << files << 0 << 1 << QStringList{"gamma.txt", "Delta.txt", "Beta.txt", "alpha.txt"};
    QTest::newRow("files by size")
        << files << 1 << 1 << QStringList{"alpha.txt", "Delta.txt", "gamma.txt", "Beta.txt"};
    QTest::newRow("files by size, descending")
        << files << 1 << 2 << QStringList{"Beta.txt", "gamma.txt", "Delta.txt", "alpha.txt"};
    QTest::newRow("files by time")
        << files << 2 << 1 << QStringList{"alpha.txt", "gamma.txt", "Delta.txt", "Beta.txt"};
    QTest::newRow("files by permissions")
        << files << 3 << 1 << QStringList{"Delta.txt", "Beta.txt", "alpha.txt", "gamma.txt"};
    // The folders: ".." first whatever the order.
    const QString dirs = QStringLiteral("RemoteHostDirectory");
    QTest::newRow("folders by name, descending")
        << dirs << 0 << 1 << QStringList{"..", "zeta", "Mid", "alpha"};
    QTest::newRow("folders by time") << dirs << 2 << 1 << QStringList{"..", "zeta", "alpha", "Mid"};
    QTest::newRow("folders by time, descending")
        << dirs << 2 << 2 << QStringList{"..", "Mid", "alpha", "zeta"};
}

void TestWindow::sortByEachColumn() {
    QFETCH(QString, list);
    QFETCH(int, column);
    QFETCH(int, clicks);
    QFETCH(QStringList, order);

    Fixture f;
    f.build();
    QVERIFY(f.showActive());
    auto at = [](int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(12, 0), Qt::UTC); };
    kesto::RemoteListing listing;
    // In the engine's order: alphabetical without regard to case.
    listing.files = {{kesto::EntryFile, QStringLiteral("alpha.txt"), 100},
                     {kesto::EntryFile, QStringLiteral("Beta.txt"), 300},
                     {kesto::EntryFile, QStringLiteral("Delta.txt"), 200},
                     {kesto::EntryFile, QStringLiteral("gamma.txt"), 200}};
    listing.files[0].permissions = QStringLiteral("rw-r--r--");
    listing.files[1].modified = at(2026, 1, 2);
    listing.files[1].permissions = QStringLiteral("rw-------");
    listing.files[2].modified = at(2026, 1, 1);
    listing.files[3].modified = at(2025, 12, 31);
    listing.files[3].permissions = QStringLiteral("rwxr-xr-x");
    listing.directories = {{kesto::EntryDirectory, QStringLiteral(".."), 0},
                           {kesto::EntryDirectory, QStringLiteral("alpha"), 0},
                           {kesto::EntryDirectory, QStringLiteral("Mid"), 0},
                           {kesto::EntryDirectory, QStringLiteral("zeta"), 0}};
    listing.directories[1].modified = at(2024, 5, 1);
    listing.directories[2].modified = at(2025, 5, 1);
    f.form().ShowListing(listing);

    auto* view = f.form().findChild<QTreeView*>(list);
    QVERIFY(view != nullptr);
    for (int i = 0; i < clicks; ++i) {
        ClickHeader(view, column);
    }
    QCOMPARE(NamesShown(view, kesto::RemoteListModel::NameRole), order);
    // The selection stays on its entries when the order changes, and the commands take them in
    // the order shown.
    if (list == QLatin1String("RemoteHostFiles")) {
        kesto::test::SelectRow(
            view, RowNamed(view, QStringLiteral("Delta.txt"), kesto::RemoteListModel::NameRole));
        kesto::test::SelectRow(
            view, RowNamed(view, QStringLiteral("alpha.txt"), kesto::RemoteListModel::NameRole));
        ClickHeader(view, 1);
        QStringList chosen;
        for (const ListingEntry& e : f.form().SelectedRemoteFiles()) {
            chosen << e.name;
        }
        QStringList expected = NamesShown(view, kesto::RemoteListModel::NameRole);
        expected.removeIf([](const QString& n) { return n != "Delta.txt" && n != "alpha.txt"; });
        QCOMPARE(chosen, expected);
    }
    // A new listing keeps the order chosen.
    f.form().ShowListing(listing);
    if (clicks > 0) {
        QCOMPARE(view->header()->sortIndicatorSection(),
                 list == QLatin1String("RemoteHostFiles") ? 1 : column);
    }
}

void TestWindow::localListSortsByEachColumn() {
    Fixture f;
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-10);
    const struct {
        const char* name;
        int size;
        int age;  // days before base
    } files[] = {{"b.txt", 3000, 3}, {"A.txt", 10, 1}, {"c.txt", 500, 2}};
    for (const auto& file : files) {
        QVERIFY(f.touch(QLatin1String(file.name), QByteArray(file.size, 'x')));
        QFile handle(f.path(QLatin1String(file.name)));
        QVERIFY(handle.open(QIODevice::ReadWrite));
        QVERIFY(handle.setFileTime(base.addDays(-file.age), QFileDevice::FileModificationTime));
    }
    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("sub")));
    f.build();
    QVERIFY(f.showActive());
    QTreeView* list = f.c().LocalFiles;
    const int nameRole = kesto::LocalFileModel::NameRole;
    auto mine = [&] {
        QStringList out = NamesShown(list, nameRole);
        out.removeIf([](const QString& n) { return !n.endsWith(QLatin1String(".txt")); });
        return out;
    };
    QCOMPARE(list->model()->columnCount(), 3);
    QCOMPARE(mine(), (QStringList{"A.txt", "b.txt", "c.txt"}));
    ClickHeader(list, 1);
    QCOMPARE(mine(), (QStringList{"A.txt", "c.txt", "b.txt"}));
    ClickHeader(list, 2);
    QCOMPARE(mine(), (QStringList{"b.txt", "c.txt", "A.txt"}));
    ClickHeader(list, 2);
    QCOMPARE(mine(), (QStringList{"A.txt", "c.txt", "b.txt"}));
    const QModelIndex b = RowNamed(list, QStringLiteral("b.txt"), nameRole);
    QCOMPARE(list->model()->index(b.row(), 1).data().toString(), QStringLiteral("2.9 KB"));
    QCOMPARE(list->model()->index(b.row(), 1).data(Qt::ToolTipRole).toString(),
             QLocale().toString(3000) + QStringLiteral(" bytes"));
    QCOMPARE(list->model()->index(b.row(), 2).data().toString(),
             base.addDays(-3).toTimeZone(QTimeZone::systemTimeZone()).toString("yyyy-MM-dd HH:mm"));
    // A file that lands while sorted by time goes to its place.
    QVERIFY(f.touch(QStringLiteral("new.txt")));
    f.form().RefreshLocalFiles();
    QCOMPARE(mine(), (QStringList{"new.txt", "A.txt", "c.txt", "b.txt"}));
}

void TestWindow::transfersStartedFromTheWindow_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("arrives");  // "remote/NAME", "local/NAME" or "local/into/NAME"

    QTest::newRow("double click on a remote file") << "dclick remote"
                                                   << "local/remote one.txt";
    QTest::newRow("Enter on a remote file") << "enter remote"
                                            << "local/remote one.txt";
    QTest::newRow("Download in the context menu") << "menu download"
                                                  << "local/remote two.txt";
    QTest::newRow("Ctrl+T on the remote selection") << "ctrl+t remote"
                                                    << "local/remote two.txt";
    QTest::newRow("double click on a local file") << "dclick local"
                                                  << "remote/local one.txt";
    QTest::newRow("Enter on a local file") << "enter local"
                                           << "remote/local one.txt";
    QTest::newRow("Upload in the context menu") << "menu upload"
                                                << "remote/local two.txt";
    QTest::newRow("local file dragged onto the remote list") << "drag local"
                                                             << "remote/local two.txt";
    QTest::newRow("file manager's files dropped on the remote folders") << "drop outside"
                                                                        << "remote/elsewhere.txt";
    QTest::newRow("file manager's folder dropped: uploaded whole") << "drop folder"
                                                                   << "remote/pack/packed.txt";
    QTest::newRow("remote file dragged onto the local files") << "drag remote"
                                                              << "local/remote two.txt";
    QTest::newRow("remote file dragged onto a local folder") << "drag remote to folder"
                                                             << "local/into/remote one.txt";
}

// Each way starts the transfer TRANSFER starts: the file arrives where the way says.
void TestWindow::transfersStartedFromTheWindow() {
    QFETCH(QString, how);
    QFETCH(QString, arrives);
    Session s;
    QVERIFY(s.open());
    Fixture& f = s.f;
    kesto::MainControls& c = f.c();
    const int remoteRole = kesto::RemoteListModel::NameRole;
    const int localRole = kesto::LocalFileModel::NameRole;
    const QModelIndex one =
        RowNamed(c.RemoteHostFiles, QStringLiteral("remote one.txt"), remoteRole);
    const QModelIndex two =
        RowNamed(c.RemoteHostFiles, QStringLiteral("remote two.txt"), remoteRole);
    const QModelIndex localOne = RowNamed(c.LocalFiles, QStringLiteral("local one.txt"), localRole);
    const QModelIndex localTwo = RowNamed(c.LocalFiles, QStringLiteral("local two.txt"), localRole);
    QVERIFY(one.isValid() && two.isValid() && localOne.isValid() && localTwo.isValid());
    QTemporaryDir outside;
    QVERIFY(WriteFile(outside.filePath(QStringLiteral("elsewhere.txt")), "from the desktop\n"));
    QVERIFY(WriteFile(outside.filePath(QStringLiteral("pack/packed.txt")), "a folder's file\n"));

    if (how == QLatin1String("dclick remote")) {
        DoubleClick(c.RemoteHostFiles, one);
    } else if (how == QLatin1String("enter remote")) {
        c.RemoteHostFiles->setFocus(Qt::MouseFocusReason);
        kesto::test::ActivateRow(c.RemoteHostFiles, one);
    } else if (how == QLatin1String("menu download")) {
        c.RemoteHostFiles->setFocus(Qt::MouseFocusReason);
        kesto::test::SelectRow(c.RemoteHostFiles, two);
        c.DOWNLOADFILES->trigger();
    } else if (how == QLatin1String("ctrl+t remote")) {
        c.RemoteHostFiles->setFocus(Qt::MouseFocusReason);
        kesto::test::SelectRow(c.RemoteHostFiles, two);
        QTest::keyClick(c.RemoteHostFiles, Qt::Key_T, Qt::ControlModifier);
    } else if (how == QLatin1String("dclick local")) {
        DoubleClick(c.LocalFiles, localOne);
    } else if (how == QLatin1String("enter local")) {
        c.LocalFiles->setFocus(Qt::MouseFocusReason);
        kesto::test::ActivateRow(c.LocalFiles, localOne);
    } else if (how == QLatin1String("menu upload")) {
        c.LocalFiles->setFocus(Qt::MouseFocusReason);
        kesto::test::SelectRow(c.LocalFiles, localTwo);
        c.UPLOADFILES->trigger();
    } else if (how == QLatin1String("drag local")) {
        // What a drag out of the local list carries, dropped where the remote list shows.
        std::unique_ptr<QMimeData> mime(c.LocalFiles->model()->mimeData({localTwo}));
        QVERIFY(mime->hasUrls());
        QVERIFY(
            Drop(c.RemoteHostFiles, mime.get(), c.RemoteHostFiles->viewport()->rect().center()));
    } else if (how == QLatin1String("drop outside")) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(outside.filePath(QStringLiteral("elsewhere.txt")))});
        QVERIFY(Drop(c.RemoteHostDirectory, &mime, QPoint(5, 5)));
    } else if (how == QLatin1String("drop folder")) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(outside.filePath(QStringLiteral("pack")))});
        QVERIFY(Drop(c.RemoteHostFiles, &mime, QPoint(5, 5)));
    } else if (how == QLatin1String("drag remote")) {
        std::unique_ptr<QMimeData> mime(c.RemoteHostFiles->model()->mimeData({two}));
        QVERIFY(Drop(c.LocalFiles, mime.get(), c.LocalFiles->viewport()->rect().center()));
    } else if (how == QLatin1String("drag remote to folder")) {
        auto& folders = f.form().localPanes().folderModel();
        const QModelIndex into = folders.index(f.path(QStringLiteral("into")));
        QVERIFY(into.isValid());
        c.LocalDirectory->scrollTo(into);
        QTRY_COMPARE(c.LocalDirectory->indexAt(c.LocalDirectory->visualRect(into).center()), into);
        std::unique_ptr<QMimeData> mime(c.RemoteHostFiles->model()->mimeData({one}));
        QVERIFY(Drop(c.LocalDirectory, mime.get(), c.LocalDirectory->visualRect(into).center()));
    }

    const QString name = arrives.section(QLatin1Char('/'), -1);
    const QString relative = arrives.section(QLatin1Char('/'), 1);
    const bool upload = arrives.startsWith(QLatin1String("remote/"));
    const QString path = upload ? s.remote(relative) : f.path(relative);
    QString source = upload ? f.path(name) : s.remote(name);
    if (how.startsWith(QLatin1String("drop"))) {
        source = outside.filePath(relative);
    }
    QTRY_COMPARE(ReadAll(path), ReadAll(source));
    QVERIFY(f.settle());
    // A folder's transfer ends with its summary, as Upload Folder's does.
    QCOMPARE(f.messages, how == QLatin1String("drop folder")
                             ? QStringList{"Upload Folder pack: 1 of 1 files transferred."}
                             : QStringList());
    // Only the file named went; the other stayed where it was.
    if (arrives.startsWith(QLatin1String("local/"))) {
        QCOMPARE(QFileInfo::exists(f.path(name == QLatin1String("remote one.txt")
                                              ? QStringLiteral("remote two.txt")
                                              : QStringLiteral("remote one.txt"))),
                 false);
        // Shown without a command when it landed in the folder shown.
        if (!arrives.contains(QLatin1String("/into/"))) {
            QTRY_VERIFY(RowNamed(c.LocalFiles, name, localRole).isValid());
        }
    } else if (relative == name) {
        QTRY_VERIFY(RowNamed(c.RemoteHostFiles, name, remoteRole).isValid());
    }
    // The focus rule's direction is the user's again afterwards.
    QCOMPARE(f.conn().OperationRunning, false);
}

// Remote entries never drop onto the remote side, nor local files onto the local side, nor
// anything that is not a local file.
void TestWindow::dropsThatAreRefused() {
    Fixture f;
    QVERIFY(f.touch(QStringLiteral("a.txt")));
    f.build();
    QVERIFY(f.showActive());
    kesto::MainControls& c = f.c();
    kesto::RemoteListing listing;
    listing.files = {{kesto::EntryFile, QStringLiteral("r.txt"), 1}};
    f.form().ShowListing(listing);
    std::unique_ptr<QMimeData> remote(
        c.RemoteHostFiles->model()->mimeData({c.RemoteHostFiles->model()->index(0, 0)}));
    QVERIFY(!Drop(c.RemoteHostFiles, remote.get(), QPoint(5, 5)));
    QVERIFY(!Drop(c.RemoteHostDirectory, remote.get(), QPoint(5, 5)));
    std::unique_ptr<QMimeData> local(
        c.LocalFiles->model()->mimeData({c.LocalFiles->model()->index(0, 0)}));
    QVERIFY(!Drop(c.LocalFiles, local.get(), QPoint(5, 5)));
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/file.txt"))});
    QVERIFY(!Drop(c.RemoteHostFiles, &web, QPoint(5, 5)));
    QMimeData text;
    text.setText(QStringLiteral("/etc/passwd"));
    QVERIFY(!Drop(c.RemoteHostFiles, &text, QPoint(5, 5)));
    QCoreApplication::processEvents();
    QCOMPARE(f.messages, QStringList());
}

void TestWindow::quickConnect_data() {
    QTest::addColumn<QString>("host");  // "{port}" stands for the server's port
    QTest::addColumn<QString>("port");
    QTest::newRow("host:port in the host field") << "127.0.0.1:{port}"
                                                 << "";
    QTest::newRow("the port in its own field") << "127.0.0.1"
                                               << "{port}";
    QTest::newRow("a scheme, the port in its field") << "ftp://127.0.0.1"
                                                     << "{port}";
}

// Typed into the bar and Connect clicked: logged in and listed, no hotlist entry needed.
void TestWindow::quickConnect() {
    QFETCH(QString, host);
    QFETCH(QString, port);
    QTemporaryDir root;
    QVERIFY(WriteFile(root.filePath(QStringLiteral("hello.txt")), "hello\n"));
    auto server = kesto::test::StartPyftpdlib(root.path(), kUser, kPassword);
    QVERIFY(server);
    const QString portText = QString::number(server->port());
    host.replace(QStringLiteral("{port}"), portText);
    port.replace(QStringLiteral("{port}"), portText);

    Fixture f;
    f.build();
    QVERIFY(f.showActive());
    kesto::MainControls& c = f.c();
    f.messages.clear();
    QTest::keyClicks(c.QuickHost->lineEdit(), host);
    QTest::keyClicks(c.QuickUser, kUser);
    QTest::keyClicks(c.QuickPassword, kPassword);
    QTest::keyClicks(c.QuickPort, port);
    QVERIFY(c.QuickConnectButton->isEnabled());
    QTest::mouseClick(c.QuickConnectButton, Qt::LeftButton);
    QVERIFY(f.settle());
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(c.RemoteHostName->text(), port.isEmpty() ? host : host + u':' + port);
    QCOMPARE(NamesShown(c.RemoteHostFiles, kesto::RemoteListModel::NameRole),
             QStringList{"hello.txt"});
    QCOMPARE(f.s().SiteCount(), 0);
    QCOMPARE(c.StatusBox->text(), QStringLiteral("Idle"));
}

// The bar offers the last entries again, never with their password; Save as Site puts the
// entry into the hotlist (its password into the Secret Service, not the file).
void TestWindow::quickConnectRemembersAndSaves() {
    QTemporaryDir root;
    auto server = kesto::test::StartPyftpdlib(root.path(), kUser, kPassword);
    QVERIFY(server);
    Fixture f;
    f.build();
    QVERIFY(f.showActive());
    kesto::MainControls& c = f.c();
    c.QuickHost->setEditText(QStringLiteral("127.0.0.1"));
    c.QuickUser->setText(kUser);
    c.QuickPassword->setText(kPassword);
    c.QuickPort->setText(QString::number(server->port()));
    QTest::keyClick(c.QuickPassword, Qt::Key_Return);  // Enter connects as well
    QCOMPARE(c.RemoteHostName->text(), server->host());
    QVERIFY(f.settle());

    f.nameAnswer = QStringLiteral("From the bar");
    QTest::mouseClick(c.QuickSaveButton, Qt::LeftButton);
    QVERIFY(f.settle());
    QCOMPARE(f.prompts, QStringList{"Name of the site in the hotlist:"});
    QCOMPARE(f.s().SiteCount(), 1);
    QCOMPARE(f.s().SiteTable[0].name, QStringLiteral("From the bar"));
    QCOMPARE(f.s().SiteTable[0].host, server->host());
    QCOMPARE(f.s().SiteTable[0].user, kUser);
    QCOMPARE(c.FTPSite.value(1)->text(), QStringLiteral("From the bar"));
    c.EXIT->trigger();
    QVERIFY(!ReadAll(f.path(QStringLiteral("ftpalias.dat"))).contains(kPassword.toUtf8()));
    const QByteArray settings = ReadAll(f.path(QStringLiteral("kesto.ini")));
    QVERIFY(!settings.contains(kPassword.toUtf8()));
    const QMap<QString, QString> kept = SettingsIn(f.path(QStringLiteral("kesto.ini")));
    QCOMPARE(kept.value(QStringLiteral("QuickConnect/Recent1.Host")), QStringLiteral("127.0.0.1"));
    QCOMPARE(kept.value(QStringLiteral("QuickConnect/Recent1.User")), kUser);
    QCOMPARE(kept.value(QStringLiteral("QuickConnect/Recent1.Port")),
             QString::number(server->port()));

    // The next start offers it; chosen, the fields fill, the password stays empty.
    f.build();
    QVERIFY(f.showActive());
    kesto::MainControls& again = f.c();
    QCOMPARE(again.QuickHost->count(), 1);
    QVERIFY(again.QuickHost->itemText(0).contains(QStringLiteral("127.0.0.1")));
    again.QuickHost->setCurrentIndex(0);
    emit again.QuickHost->activated(0);
    QCOMPARE(again.QuickHost->currentText(), QStringLiteral("127.0.0.1"));
    QCOMPARE(again.QuickUser->text(), kUser);
    QCOMPARE(again.QuickPort->text(), QString::number(server->port()));
    QCOMPARE(again.QuickPassword->text(), QString());
}

// A path typed into the current directory goes there (as UTF-8); Backspace goes up.
void TestWindow::typedPathAndBackspace() {
    Session s;
    QVERIFY(s.open());
    kesto::MainControls& c = s.f.c();
    QLineEdit* path = c.CurrentDirectoryBox;
    path->setFocus(Qt::MouseFocusReason);
    path->selectAll();
    QTest::keyClicks(path, QStringLiteral("/docs"));
    QTest::keyClick(path, Qt::Key_Return);
    QVERIFY(s.f.settle());
    QCOMPARE(s.f.messages, QStringList());
    QCOMPARE(path->text(), QStringLiteral("/docs"));
    QCOMPARE(NamesShown(c.RemoteHostFiles, kesto::RemoteListModel::NameRole),
             QStringList{"inner.txt"});

    c.RemoteHostFiles->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(c.RemoteHostFiles, Qt::Key_Backspace);
    QVERIFY(s.f.settle());
    QCOMPARE(path->text(), QStringLiteral("/"));
    // At the top there is nothing above: Backspace does nothing.
    QTest::keyClick(c.RemoteHostDirectory, Qt::Key_Backspace);
    QVERIFY(s.f.settle());
    QCOMPARE(path->text(), QStringLiteral("/"));

    path->setFocus(Qt::MouseFocusReason);
    path->selectAll();
    // Typed as an input method types what the keyboard has no key for.
    path->insert(QStringLiteral("/Grüße"));
    QTest::keyClick(path, Qt::Key_Return);
    QVERIFY(s.f.settle());
    QCOMPARE(s.f.messages, QStringList());
    QCOMPARE(path->text(), QStringLiteral("/Grüße"));
    // Enter on the path shown lists it again; an edit left without Enter goes back to it.
    path->setText(QStringLiteral("/somewhere"));
    c.RemoteHostFiles->setFocus(Qt::MouseFocusReason);
    QCOMPARE(path->text(), QStringLiteral("/Grüße"));
}

void TestWindow::ctrlQQuitsAsExit() {
    Fixture f;
    f.build();
    QVERIFY(f.showActive());
    QTest::keyClick(f.c().LocalFiles, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(f.ended, 1);
    QVERIFY(ReadAll(f.path(QStringLiteral("FTPLOG.TMP"))).contains("\r\nClosed "));
}

// The local file list makes, renames and deletes like the remote one, and asks before anything
// goes; deleted files go to the desktop's trash.
void TestWindow::localNewFolderRenameDelete() {
    Fixture f;
    QVERIFY(f.touch(QStringLiteral("old name.txt"), "kept content"));
    QVERIFY(f.touch(QStringLiteral("doomed.txt"), "into the trash"));
    f.build();
    QVERIFY(f.showActive());
    kesto::MainControls& c = f.c();
    const int role = kesto::LocalFileModel::NameRole;

    f.nameAnswer = QStringLiteral("Neuer Ordner ü");
    c.LocalFiles->setFocus(Qt::MouseFocusReason);
    c.NEWLOCALFOLDER->trigger();
    QCOMPARE(f.prompts, QStringList{"Name of the new local folder:"});
    QVERIFY(QFileInfo(f.path(QStringLiteral("Neuer Ordner ü"))).isDir());
    auto& folders = f.form().localPanes().folderModel();
    const QModelIndex here = folders.index(f.dir.path());
    QStringList sub;
    for (int i = 0; i < folders.rowCount(here); ++i) {
        sub << folders.index(i, 0, here).data().toString();
    }
    QCOMPARE(sub, QStringList{"Neuer Ordner ü"});

    // F2 on the file in the current row.
    f.nameAnswer = QStringLiteral("new name.txt");
    c.LocalFiles->setCurrentIndex(RowNamed(c.LocalFiles, QStringLiteral("old name.txt"), role));
    QTest::keyClick(c.LocalFiles, Qt::Key_F2);
    QCOMPARE(ReadAll(f.path(QStringLiteral("new name.txt"))), QByteArray("kept content"));
    QVERIFY(!QFileInfo::exists(f.path(QStringLiteral("old name.txt"))));
    QVERIFY(RowNamed(c.LocalFiles, QStringLiteral("new name.txt"), role).isValid());

    // Del asks; No keeps the file.
    c.LocalFiles->clearSelection();
    kesto::test::SelectRow(c.LocalFiles,
                           RowNamed(c.LocalFiles, QStringLiteral("doomed.txt"), role));
    f.answerYes = false;
    QTest::keyClick(c.LocalFiles, Qt::Key_Delete);
    QCOMPARE(f.questions.size(), 1);
    QVERIFY(f.questions.last().startsWith(QStringLiteral("Move this file to the trash?")));
    QVERIFY(f.questions.last().contains(QStringLiteral("doomed.txt")));
    QVERIFY(QFileInfo::exists(f.path(QStringLiteral("doomed.txt"))));
    // Yes moves it to the trash of the desktop's home.
    f.answerYes = true;
    QTest::keyClick(c.LocalFiles, Qt::Key_Delete);
    QVERIFY(!QFileInfo::exists(f.path(QStringLiteral("doomed.txt"))));
    QVERIFY(!RowNamed(c.LocalFiles, QStringLiteral("doomed.txt"), role).isValid());
    QStringList trashed;
    for (const QString& trash :
         {QDir::homePath() + QStringLiteral("/.local/share/Trash/files"),
          qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files")}) {
        QDirIterator it(trash, QDir::Files);
        while (it.hasNext()) {
            trashed << ReadAll(it.next());
        }
    }
    QVERIFY(trashed.contains(QStringLiteral("into the trash")));
    QCOMPARE(f.messages, QStringList());
}

// Names that cannot be files are refused; a name taken is never replaced.
void TestWindow::localRefusalsAndNoTrashWithoutAnswer() {
    Fixture f;
    QVERIFY(f.touch(QStringLiteral("a.txt"), "a"));
    QVERIFY(f.touch(QStringLiteral("b.txt"), "b"));
    f.build();
    QVERIFY(f.showActive());
    kesto::MainControls& c = f.c();
    for (const QString& bad : {QStringLiteral("x/y"), QStringLiteral(".."), QString()}) {
        f.messages.clear();
        f.nameAnswer = bad;
        c.NEWLOCALFOLDER->trigger();
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages.first().contains(QStringLiteral("cannot be stored")),
                 qPrintable(f.messages.first()));
    }
    f.messages.clear();
    f.nameAnswer = QStringLiteral("b.txt");
    c.LocalFiles->setCurrentIndex(
        RowNamed(c.LocalFiles, QStringLiteral("a.txt"), kesto::LocalFileModel::NameRole));
    c.RENAMELOCAL->trigger();
    QCOMPARE(f.messages.size(), 1);
    QCOMPARE(ReadAll(f.path(QStringLiteral("b.txt"))), QByteArray("b"));
    QCOMPARE(ReadAll(f.path(QStringLiteral("a.txt"))), QByteArray("a"));
    // Cancelled prompts do nothing.
    f.nameAnswer.reset();
    c.RENAMELOCAL->trigger();
    c.NEWLOCALFOLDER->trigger();
    QCOMPARE(f.messages.size(), 1);
}

// A batch of downloads into the folder shown: the list is not read file by file while it runs
// (each file lands well after the list would have settled from the one before), but once at its
// end, and every file shows.
void TestWindow::filesLandingInABatchAreReadOnce() {
    QStringList names;
    QString listing;
    QJsonObject files;
    for (int i = 0; i < 6; ++i) {
        names << QStringLiteral("file%1.bin").arg(i, 2, 10, QLatin1Char('0'));
        listing += QStringLiteral("-rw-r--r--   1 ftp ftp  5 Jan 01 2024 %1\r\n").arg(names.last());
        files.insert(QLatin1Char('/') + names.last(), QStringLiteral("data%1").arg(i));
    }
    const int settle = 150;  // LocalFolderWatch::SettleMs
    auto server = kesto::test::StartScripted(
        {{"dirs", QJsonObject{{"/", listing}}},
         {"files", files},
         {"commands", QJsonObject{{"RETR", QJsonObject{{"final_delay", 2 * settle}}}}}});
    QVERIFY(server);
    Fixture f;
    f.build();
    QVERIFY(f.showActive());
    kesto::MainControls& c = f.c();
    c.QuickHost->setEditText(server->host());
    c.QuickUser->setText(QStringLiteral("user"));
    c.QuickPassword->setText(QStringLiteral("pass"));
    c.QuickConnectButton->click();
    QVERIFY(f.settle());
    QCOMPARE(f.form().remoteFiles().rowCount(), names.size());
    // What the start-up wrote into the folder has shown.
    QTRY_VERIFY(
        RowNamed(c.LocalFiles, QStringLiteral("FTPLOG.TMP"), kesto::LocalFileModel::NameRole)
            .isValid());

    // Every change the list shows while the batch runs must come after the last file landed:
    // the folder is read at the end, not as each file lands.
    const QAbstractItemModel* local = c.LocalFiles->model();
    int changes = 0;
    int early = 0;
    auto changed = [&] {
        ++changes;
        for (const QString& name : std::as_const(names)) {
            if (!QFileInfo::exists(f.path(name))) {
                ++early;
                return;
            }
        }
    };
    connect(local, &QAbstractItemModel::rowsInserted, this, changed);
    connect(local, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(local, &QAbstractItemModel::modelReset, this, changed);
    c.RemoteHostFiles->setFocus(Qt::MouseFocusReason);
    c.RemoteHostFiles->selectAll();
    c.TRANSFER->trigger();
    QVERIFY(f.settle());
    QCOMPARE(f.messages, QStringList());
    for (const QString& name : std::as_const(names)) {
        QVERIFY2(RowNamed(c.LocalFiles, name, kesto::LocalFileModel::NameRole).isValid(),
                 qPrintable(name));
    }
    QVERIFY(changes > 0);
    QCOMPARE(early, 0);
    // The six files came in one run of rows.
    const QModelIndex first =
        RowNamed(c.LocalFiles, names.first(), kesto::LocalFileModel::NameRole);
    const QModelIndex last = RowNamed(c.LocalFiles, names.last(), kesto::LocalFileModel::NameRole);
    QCOMPARE(last.row() - first.row(), names.size() - 1);
    // After the batch the list follows its folder again.
    QVERIFY(f.touch(QStringLiteral("later.txt")));
    QTRY_VERIFY(RowNamed(c.LocalFiles, QStringLiteral("later.txt"), kesto::LocalFileModel::NameRole)
                    .isValid());
}

// Nothing changed, nothing written; a change of size, splitter or column is written whole, and
// the next start lays the window out from it.
void TestWindow::settingsWrittenOnlyOnChange() {
    Fixture f;
    f.build();
    QVERIFY(f.showActive());
    f.form().localPanes().RefreshLocalFiles();
    f.c().EXIT->trigger();
    QVERIFY(!QFileInfo::exists(f.path(QStringLiteral("kesto.ini"))));

    f.build();
    QVERIFY(f.showActive());
    kesto::MainControls& c = f.c();
    // Within the offscreen screen (800 x 600), which bounds a size the window starts at.
    const QSize size(780, 580);
    f.form().resize(size);
    QTRY_COMPARE(f.form().size(), size);
    c.LocalFiles->header()->resizeSection(1, 123);
    // The handle between the local and the remote side, dragged 40 pixels down.
    QSplitterHandle* handle = c.MainSplitter->handle(1);
    const QList<int> startPanes = c.MainSplitter->sizes();
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip + QPoint(0, 40));
    // The handle moved with the mouse: where it is now, the mouse stands at its grip again.
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip);
    const QList<int> panes = c.MainSplitter->sizes();
    QCOMPARE(panes[0], startPanes[0] + 40);
    f.c().EXIT->trigger();
    const QMap<QString, QString> kept = SettingsIn(f.path(QStringLiteral("kesto.ini")));
    QCOMPARE(kept.value(QStringLiteral("Window/Size")), QStringLiteral("780x580"));
    QCOMPARE(kept.value(QStringLiteral("Window/LocalFilesColumns")).section(u',', 1, 1),
             QStringLiteral("123"));
    QCOMPARE(kept.value(QStringLiteral("Window/MainSplitter")),
             QStringLiteral("%1,%2").arg(panes[0]).arg(panes[1]));
    // Only what changed: the window was never maximised.
    QVERIFY(!kept.contains(QStringLiteral("Window/Maximized")));

    f.build();
    QVERIFY(f.showActive());
    QCOMPARE(f.form().size(), size);
    QCOMPARE(f.c().LocalFiles->header()->sectionSize(1), 123);
    QCOMPARE(f.c().MainSplitter->sizes(), panes);
    const QByteArray before = ReadAll(f.path(QStringLiteral("kesto.ini")));
    const QDateTime written = QFileInfo(f.path(QStringLiteral("kesto.ini"))).lastModified();
    f.c().EXIT->trigger();
    // Laid out as it was: nothing to write.
    QCOMPARE(ReadAll(f.path(QStringLiteral("kesto.ini"))), before);
    QCOMPARE(QFileInfo(f.path(QStringLiteral("kesto.ini"))).lastModified(), written);
}

// A settings file that cannot be read whole is reported once, kept as kesto.ini.bak before its
// first rewrite, and what could be read is used.
void TestWindow::damagedSettingsKeptAsBackup() {
    Fixture f;
    const QByteArray damaged =
        "[Window]\nSize=720x520\nthis line is no setting\n[Broken\nColours=classic\n";
    QVERIFY(f.touch(QStringLiteral("kesto.ini"), damaged));
    f.build();
    QCOMPARE(f.messages.size(), 1);
    QVERIFY(f.messages.first().contains(QStringLiteral("kesto.ini")));
    QVERIFY(f.messages.first().contains(QStringLiteral("kesto.ini.bak")));
    QVERIFY(f.showActive());
    QCOMPARE(f.form().size(), QSize(720, 520));
    // The key after the broken section is left out: the desktop's colours.
    QCOMPARE(f.form().colourScheme(), kesto::ColourScheme::Desktop);
    QVERIFY(!QFileInfo::exists(f.path(QStringLiteral("kesto.ini.bak"))));
    f.form().resize(740, 540);
    QTRY_COMPARE(f.form().size(), QSize(740, 540));
    f.c().EXIT->trigger();
    QCOMPARE(ReadAll(f.path(QStringLiteral("kesto.ini.bak"))), damaged);
    const kesto::SettingsParseResult now =
        kesto::ParseSettings(ReadAll(f.path(QStringLiteral("kesto.ini"))));
    QCOMPARE(now.problems.size(), 0);
    QCOMPARE(now.values.value(QStringLiteral("Window/Size")), QStringLiteral("740x540"));
    QCOMPARE(f.messages.size(), 1);
}

// FILE -> Options opens without waiting, shows "Transfers at once" (1 to 10, 1 at first), and
// OK writes kesto.ini once with what changed and tells the settings' listeners; Cancel, or OK
// with nothing changed, writes nothing; the window opened again, and after a restart, shows the
// count kept.
void TestWindow::optionsWindowKeepsTransfersAtOnce() {
    Fixture f;
    f.build();
    QVERIFY(f.showActive());
    const QString ini = f.path(QStringLiteral("kesto.ini"));
    QSignalSpy told(&f.p().settings(), &kesto::Settings::transfersAtOnceChanged);

    kesto::OptionsForm* options = OpenOptions(f);
    QVERIFY(options != nullptr);
    QCOMPARE(options->windowTitle(), QStringLiteral("Options"));
    QCOMPARE(options->windowModality(), Qt::WindowModal);
    QSpinBox* count = options->findChild<QSpinBox*>(QStringLiteral("TransfersAtOnce"));
    QVERIFY(count != nullptr);
    QCOMPARE(count->accessibleName(), QStringLiteral("TransfersAtOnce"));
    QCOMPARE(count->value(), 1);
    QCOMPARE(count->minimum(), 1);
    QCOMPARE(count->maximum(), 10);
    // Typed past its bounds, the field keeps within them.
    count->setFocus();
    QTest::keyClick(count, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(count, QStringLiteral("12"));
    QVERIFY(count->value() <= 10);
    QTest::keyClick(count, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(count, QStringLiteral("3"));
    QTest::keyClick(count, Qt::Key_Up);
    QCOMPARE(count->value(), 4);
    QVERIFY(!QFileInfo::exists(ini));
    QVERIFY(Close(options, QDialogButtonBox::Ok));

    QCOMPARE(SettingsIn(ini).value(QStringLiteral("Transfers/AtOnce")), QStringLiteral("4"));
    QCOMPARE(f.p().settings().TransfersAtOnce(), 4);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().first().toInt(), 4);
    const QString written = Identity(ini);

    // Shown again; changed and cancelled, nothing is kept or written.
    options = OpenOptions(f);
    QVERIFY(options != nullptr);
    count = options->findChild<QSpinBox*>(QStringLiteral("TransfersAtOnce"));
    QCOMPARE(count->value(), 4);
    count->setFocus();
    QTest::keyClick(count, Qt::Key_Up);
    QCOMPARE(count->value(), 5);
    QVERIFY(Close(options, QDialogButtonBox::Cancel));
    QCOMPARE(f.p().settings().TransfersAtOnce(), 4);
    // OK with nothing changed writes nothing either, nor does the end of the program.
    options = OpenOptions(f);
    QVERIFY(options != nullptr);
    QVERIFY(Close(options, QDialogButtonBox::Ok));
    f.c().EXIT->trigger();
    QCOMPARE(Identity(ini), written);
    QCOMPARE(told.size(), 1);

    f.build();
    QVERIFY(f.showActive());
    QCOMPARE(f.p().settings().TransfersAtOnce(), 4);
    options = OpenOptions(f);
    QVERIFY(options != nullptr);
    QCOMPARE(options->findChild<QSpinBox*>(QStringLiteral("TransfersAtOnce"))->value(), 4);
    QVERIFY(Close(options, QDialogButtonBox::Cancel));
}

// The colours chosen in the Options window change the window as it stands, exactly as a start
// with that choice colours it, and back; the choice is kept.
void TestWindow::optionsWindowChangesTheColours() {
    Fixture f;
    f.build();
    QVERIFY(f.showActive());
    const QStringList desktop = Colouring(&f.form());

    kesto::OptionsForm* options = OpenOptions(f);
    QVERIFY(options != nullptr);
    QComboBox* colours = options->findChild<QComboBox*>(QStringLiteral("Colours"));
    QVERIFY(colours != nullptr);
    QCOMPARE(colours->currentText(), QStringLiteral("The desktop's"));
    colours->setFocus();
    QTest::keyClick(colours, Qt::Key_Down);
    QCOMPARE(colours->currentText(), QStringLiteral("Classic (yellow on blue)"));
    QVERIFY(Close(options, QDialogButtonBox::Ok));
    QCOMPARE(f.form().colourScheme(), kesto::ColourScheme::Classic);
    QCOMPARE(f.c().LocalFiles->palette().color(QPalette::Base), QColor(0, 0, 255));
    QCOMPARE(
        SettingsIn(f.path(QStringLiteral("kesto.ini"))).value(QStringLiteral("Window/Colours")),
        QStringLiteral("classic"));
    const QStringList switched = Colouring(&f.form());
    QVERIFY(switched != desktop);

    f.build();
    QVERIFY(f.showActive());
    QCOMPARE(f.form().colourScheme(), kesto::ColourScheme::Classic);
    QCOMPARE(Colouring(&f.form()), switched);

    options = OpenOptions(f);
    QVERIFY(options != nullptr);
    colours = options->findChild<QComboBox*>(QStringLiteral("Colours"));
    QCOMPARE(colours->currentText(), QStringLiteral("Classic (yellow on blue)"));
    colours->setFocus();
    QTest::keyClick(colours, Qt::Key_Up);
    QVERIFY(Close(options, QDialogButtonBox::Ok));
    QCOMPARE(f.form().colourScheme(), kesto::ColourScheme::Desktop);
    QCOMPARE(Colouring(&f.form()), desktop);
    QCOMPARE(
        SettingsIn(f.path(QStringLiteral("kesto.ini"))).value(QStringLiteral("Window/Colours")),
        QStringLiteral("desktop"));
}

// Started from the desktop, the local lists open in the home folder, then in the folder last
// shown there; a start from a shell opens in the working folder as ever.
void TestWindow::desktopStartOpensTheHomeFolder() {
    Fixture f;
    f.start.desktop = true;
    f.build();
    QVERIFY(f.showActive());
    QCOMPARE(QFileInfo(f.c().LocalPath).canonicalFilePath(),
             QFileInfo(QDir::homePath()).canonicalFilePath());
    QTemporaryDir elsewhere;
    f.form().localPanes().ShowDirectory(elsewhere.path());
    f.c().EXIT->trigger();
    QCOMPARE(SettingsIn(f.path(QStringLiteral("kesto.ini")))
                 .value(QStringLiteral("Window/LastLocalFolder")),
             QFileInfo(elsewhere.path()).absoluteFilePath());
    f.build();
    QCOMPARE(QFileInfo(f.c().LocalPath).canonicalFilePath(),
             QFileInfo(elsewhere.path()).canonicalFilePath());
    f.start.desktop = false;
    f.build();
    QCOMPARE(QFileInfo(f.c().LocalPath).canonicalFilePath(),
             QFileInfo(f.dir.path()).canonicalFilePath());
}

void TestWindow::contrastRatio_data() {
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("ratio");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("the same colour") << QColor(90, 120, 200) << QColor(90, 120, 200) << 1.0;
    QTest::newRow("grey 767676 on white, just AA")
        << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
    QTest::newRow("yellow on blue of old") << QColor(255, 255, 0) << QColor(0, 0, 255) << 8.0;
    QTest::newRow("yellow on grey of old") << QColor(255, 255, 0) << QColor(192, 192, 192) << 1.69;
}

void TestWindow::contrastRatio() {
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, ratio);
    QVERIFY2(qAbs(kesto::ContrastRatio(a, b) - ratio) < 0.01,
             qPrintable(QString::number(kesto::ContrastRatio(a, b))));
    QCOMPARE(kesto::ContrastRatio(a, b), kesto::ContrastRatio(b, a));
}

void TestWindow::defaultColoursKeepTheirContrast_data() {
    QTest::addColumn<QPalette>("palette");
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    QTest::newRow("light desktop") << fusion->standardPalette();
    delete fusion;
    QTest::newRow("dark desktop") << DarkPalette();
}

// Every text the window shows, on what lies behind it, keeps 4.5:1 in the desktop's light and
// dark palettes: labels on the window, the panel and the bar, the lists and fields on their base.
void TestWindow::defaultColoursKeepTheirContrast() {
    QFETCH(QPalette, palette);
    const QPalette before = QApplication::palette();
    QApplication::setPalette(palette);
    {
        Fixture f;
        f.build();
        QVERIFY(f.showActive());
        kesto::MainControls& c = f.c();
        QCOMPARE(f.form().colourScheme(), kesto::ColourScheme::Desktop);
        for (QLabel* label : f.form().findChildren<QLabel*>()) {
            const QColor text = label->palette().color(label->foregroundRole());
            const double ratio = kesto::ContrastRatio(text, Behind(label));
            QVERIFY2(
                ratio >= kesto::kTextContrast,
                qPrintable(label->objectName() + QStringLiteral(": ") + QString::number(ratio)));
        }
        // The progress captions lie on the bar as well.
        const QColor bar = c.FileBar->palette().color(QPalette::Window);
        QVERIFY(c.FileBar->autoFillBackground());
        for (QLabel* label : {c.FileNameTransferring, c.PercentLabel, c.Label14, c.TimeRemaining}) {
            const double ratio =
                kesto::ContrastRatio(label->palette().color(label->foregroundRole()), bar);
            QVERIFY2(ratio >= kesto::kTextContrast,
                     qPrintable(label->objectName() + QStringLiteral(" on the bar: ") +
                                QString::number(ratio)));
        }
        for (QWidget* w :
             {static_cast<QWidget*>(c.LocalDirectory), static_cast<QWidget*>(c.LocalFiles),
              static_cast<QWidget*>(c.RemoteHostDirectory),
              static_cast<QWidget*>(c.RemoteHostFiles),
              static_cast<QWidget*>(c.CurrentDirectoryBox), static_cast<QWidget*>(c.QuickUser)}) {
            const double ratio = kesto::ContrastRatio(w->palette().color(QPalette::Text),
                                                      w->palette().color(QPalette::Base));
            QVERIFY2(ratio >= kesto::kTextContrast, qPrintable(w->objectName()));
        }
        const double drive =
            kesto::ContrastRatio(c.LocalDrive->palette().color(QPalette::ButtonText),
                                 c.LocalDrive->palette().color(QPalette::Button));
        QVERIFY(drive >= kesto::kTextContrast);
        // The bar itself shows against the window.
        QVERIFY(bar != f.form().palette().color(QPalette::Window));
    }
    QApplication::setPalette(before);
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
