#include "ui/MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <limits>

#include <QCheckBox>
#include "sites/Settings.h"
#include "ui/CertificateForm.h"
#include "ui/ExistingFileForm.h"
#include "ui/HostKeyForm.h"
#include "ui/LabelAccessibility.h"
#include "ui/ListCommands.h"
#include "ui/ListDrops.h"
#include "ui/LocalFileModel.h"
#include "ui/LocalPanes.h"
#include "ui/MessageBox.h"
#include "ui/NamePrompt.h"
#include "ui/OptionsForm.h"
#include "ui/ProgressDisplay.h"
#include "ui/QueuePane.h"
#include "ui/QuickConnectBar.h"
#include "ui/RemoteListModel.h"
#include "ui/SecurityMark.h"
#include "ui/TextViewer.h"
#include "ui/Twips.h"

namespace kesto {

namespace {

// The look of old, kept as a choice in the settings.
const QColor LightGrey(192, 192, 192);
const QColor DarkGrey(128, 128, 128);
const QColor Blue(0, 0, 255);
const QColor Yellow(255, 255, 0);
const QColor Red(255, 0, 0);
const QColor Black(0, 0, 0);
const QColor White(255, 255, 255);

// What the window remembers, by its keys in the settings.
const QString SizeKey = QStringLiteral("Window/Size");
const QString MaximizedKey = QStringLiteral("Window/Maximized");
const QString MainSplitterKey = QStringLiteral("Window/MainSplitter");
const QString LocalSplitterKey = QStringLiteral("Window/LocalSplitter");
const QString RemoteSplitterKey = QStringLiteral("Window/RemoteSplitter");
const QString QueueSplitterKey = QStringLiteral("Window/QueueSplitter");
const QString LocalFilesColumnsKey = QStringLiteral("Window/LocalFilesColumns");
const QString RemoteFilesColumnsKey = QStringLiteral("Window/RemoteFilesColumns");
const QString RemoteDirectoryColumnsKey = QStringLiteral("Window/RemoteDirectoryColumns");
const QString LastLocalFolderKey = QStringLiteral("Window/LastLocalFolder");

// How long after a change the settings are written: a drag of a splitter is one change.
constexpr int SaveDelayMs = 500;

// "Fixedsys": the remote lists keep the system's fixed-pitch font at its own size.
QFont FixedFont() {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

void Name(QWidget* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    w->setAccessibleName(QLatin1String(name));
}

// The local lists of old: yellow on blue. The selection is drawn inverted so it stays visible.
void PaintBlueYellow(QWidget* w) {
    QPalette p = w->palette();
    for (const auto role : {QPalette::Base, QPalette::Button, QPalette::Window}) {
        p.setColor(role, Blue);
    }
    for (const auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText}) {
        p.setColor(role, Yellow);
    }
    p.setColor(QPalette::Highlight, Yellow);
    p.setColor(QPalette::HighlightedText, Blue);
    w->setPalette(p);
}

// A size policy that keeps the widget's place when it is hidden, as every control here does.
void SetPolicy(QWidget* w, QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical) {
    QSizePolicy policy(horizontal, vertical);
    policy.setRetainSizeWhenHidden(true);
    w->setSizePolicy(policy);
}

void Fill(QWidget* w, const QColor& background, const QColor& text) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, text);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// A field that shows a value: the desktop's text on its base colour, as an edit field is drawn.
void FieldLook(QWidget* w) {
    w->setBackgroundRole(QPalette::Base);
    w->setForegroundRole(QPalette::Text);
    w->setAutoFillBackground(true);
}

enum class Look {
    Progress,    // on the progress line, over the bar
    Caption,     // a caption on the window (light grey of old)
    Panel,       // a caption on the status panel (dark grey of old)
    PanelValue,  // a value on the status panel (light grey of old)
    Boxed,       // a display field with a single-line border
};

struct LabelRow {
    QLabel* MainControls::*field;
    const char* name;
    const char* text;
    Look look;
    Qt::Alignment align;
    bool bold;
    bool hidden;
    // The widest text the label shows while data streams: its size is fixed to hold that, so a
    // new caption never makes the window lay itself out again. Null: the layout sizes it.
    const char* widest;
};

constexpr Qt::Alignment Left = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment Right = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment Centre = Qt::AlignHCenter | Qt::AlignVCenter;

// clang-format off
const LabelRow Labels[] = {
    {&MainControls::FileNameTransferring, "FileNameTransferring", "File Name Being Sent",
     Look::Progress, Left, false, true, nullptr},
    {&MainControls::PercentLabel, "PercentLabel", "100%", Look::Progress, Centre, false, true,
     "100%"},
    {&MainControls::Label14, "Label14", "Time To Finish:", Look::Progress, Right, false, true,
     nullptr},
    {&MainControls::TimeRemaining, "TimeRemaining", "999:99:99", Look::Progress, Left, false,
     true, "9999:99:99"},
    {&MainControls::Label1, "Label1", "Remote Host Name", Look::Caption, Right, false, false,
     nullptr},
    {&MainControls::RemoteHostName, "RemoteHostName", "", Look::Boxed, Left, false, false,
     nullptr},
    {&MainControls::Label4, "Label4", "Current Directory", Look::Caption, Right, false, false,
     nullptr},
    {&MainControls::Label5, "Label5", "Status:", Look::Panel, Left, true, false, nullptr},
    {&MainControls::StatusBox, "StatusBox", "Idle", Look::PanelValue,
     Qt::AlignLeft | Qt::AlignTop, false, false, nullptr},
    {&MainControls::Label7, "Label7", "Transferring File", Look::Panel, Left, false, true,
     nullptr},
    {&MainControls::CurrentFileNumber, "CurrentFileNumber", "0", Look::PanelValue, Centre, false,
     true, "99999"},
    {&MainControls::Label9, "Label9", "of", Look::Panel, Centre, false, true, nullptr},
    {&MainControls::TotalFileNumber, "TotalFileNumber", "0", Look::PanelValue, Centre, false,
     true, "99999"},
    {&MainControls::Label11, "Label11", "Throughput", Look::Panel, Left, false, true, nullptr},
    {&MainControls::Throughput, "Throughput", "0.00", Look::PanelValue, Right, false, true,
     "9,999,999.99"},
    {&MainControls::Label13, "Label13", "KB/s", Look::Panel, Centre, false, true, nullptr},
};
// clang-format on

QLabel* MakeLabel(QWidget* parent, const LabelRow& row) {
    auto* label = new QLabel(parent);
    Name(label, row.name);
    // Whatever a server sends is shown as it stands, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(QLatin1String(row.text));
    // A desktop window has no safe area to keep clear; without this, every caption change asks
    // the window for one, through each parent, to find the label's contents rectangle.
    label->setAttribute(Qt::WA_ContentsMarginsRespectsSafeArea, false);
    label->setAlignment(row.align);
    if (row.bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    if (row.look == Look::Boxed) {
        label->setFrameStyle(QFrame::Box | QFrame::Plain);
        label->setLineWidth(1);
        label->setIndent(2);
    }
    if (row.widest != nullptr) {
        const QFontMetrics metrics(label->font());
        const int margin = 2 * (label->frameWidth() + label->margin()) + 6;
        label->setFixedSize(metrics.horizontalAdvance(QLatin1String(row.widest)) + margin,
                            metrics.height() + 2);
    }
    // A hidden label keeps its place, so the others never move when the group shows.
    SetPolicy(label, label->sizePolicy().horizontalPolicy(), label->sizePolicy().verticalPolicy());
    label->setHidden(row.hidden);
    AnnounceLabelText(label);
    return label;
}

// The progress line: its captions in a row, the bar behind them from the left edge, as wide as
// the progress display makes it and as high as the line.
class ProgressLine : public QWidget {
  public:
    explicit ProgressLine(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("ProgressLine"));
    }
    void setBar(QWidget* bar) { bar_ = bar; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (bar_ != nullptr) {
            bar_->setGeometry(0, 0, bar_->width(), height());
        }
    }

  private:
    QWidget* bar_ = nullptr;
};

QTreeView* MakeList(QWidget* parent, const char* name, QAbstractItemView::SelectionMode mode) {
    auto* list = new QTreeView(parent);
    Name(list, name);
    list->setSelectionMode(mode);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setExpandsOnDoubleClick(false);
    list->setAllColumnsShowFocus(true);
    // Every row has one height, so the view never measures a hundred thousand of them.
    list->setUniformRowHeights(true);
    list->header()->setStretchLastSection(true);
    list->header()->setSectionsMovable(false);
    return list;
}

// Sorted by the header: the models sort themselves, the name ascending being the lists' own
// order.
void SortByHeader(QTreeView* list) {
    list->setSortingEnabled(true);
    list->sortByColumn(int(EntryColumn::Name), Qt::AscendingOrder);
}

QString Joined(const QList<int>& numbers) {
    QStringList parts;
    for (const int n : numbers) {
        parts << QString::number(n);
    }
    return parts.join(QLatin1Char(','));
}

QList<int> SectionSizes(const QTreeView* list) {
    QList<int> sizes;
    const QHeaderView* header = list->header();
    for (int i = 0; i < header->count(); ++i) {
        sizes << header->sectionSize(i);
    }
    return sizes;
}

}  // namespace

MainForm::MainForm(Session& session, Settings& settings, QWidget* parent)
    : MainForm(session, settings, Options{}, parent) {}

MainForm::MainForm(Session& session, Settings& settings, Options options, QWidget* parent)
    : QMainWindow(parent), session_(session), settings_(settings), options_(std::move(options)) {
    InstallLabelAccessibility();
    scheme_ = SchemeFromText(settings_.Text(QString::fromLatin1(kColoursKey)));

    // No accessible name of its own: a window is announced by its title.
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("KESTO"));

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(client);
    buildControls(client);
    buildMenus();

    panes_ = std::make_unique<LocalPanes>(controls_, session_, options_.startFolder);
    for (QTreeView* list :
         {controls_.LocalFiles, controls_.RemoteHostDirectory, controls_.RemoteHostFiles}) {
        SortByHeader(list);
    }
    listCommands_ = new ListCommands(*this, controls_);
    drops_ = new ListDrops(controls_, panes_->folderModel(), this);
    progress_ = new ProgressDisplay(controls_, this);
    applyLooks();
    wireCommands();
    setKeyboardOrder();

    saveLater_ = new QTimer(this);
    saveLater_->setSingleShot(true);
    saveLater_->setInterval(SaveDelayMs);
    connect(saveLater_, &QTimer::timeout, this, [this] {
        const QString failed = SaveSettings();
        // Said once: the settings stay for the run either way.
        if (!failed.isEmpty() && !saveFailureShown_) {
            saveFailureShown_ = true;
            ShowMessage(failed);
        }
    });
    restoreLayout();
    controls_.StatusBox->setText(QStringLiteral("Idle"));
}

MainForm::~MainForm() {
    // Nothing of what the user arranged is lost when the window goes another way than EXIT.
    (void)SaveSettings();
}

void MainForm::buildControls(QWidget* client) {
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);

    quick_ = new QuickConnectBar(settings_, controls_, client);
    column->addWidget(quick_);

    // The lists over the transfer queue, each as tall as the user makes it.
    queueSplitter_ = new QSplitter(Qt::Vertical, client);
    queueSplitter_->setObjectName(QStringLiteral("QueueSplitter"));
    queueSplitter_->setChildrenCollapsible(false);
    column->addWidget(queueSplitter_, 1);
    auto* panes = new QSplitter(Qt::Vertical, queueSplitter_);
    panes->setObjectName(QStringLiteral("MainSplitter"));
    panes->setChildrenCollapsible(false);
    controls_.MainSplitter = panes;
    queueSplitter_->addWidget(panes);
    queue_ = new QueuePane(queueSplitter_);
    queueSplitter_->addWidget(queue_);
    // A taller window gives its height to the lists, the pane keeps nearly its own.
    queueSplitter_->setStretchFactor(0, 20);
    queueSplitter_->setStretchFactor(1, 1);

    // Local side: the drive list over the directory tree, beside the file list.
    auto* local = new QSplitter(Qt::Horizontal, panes);
    local->setObjectName(QStringLiteral("LocalSplitter"));
    local->setChildrenCollapsible(false);
    controls_.LocalSplitter = local;
    auto* tree = new QWidget(local);
    tree->setObjectName(QStringLiteral("LocalTreeColumn"));
    auto* treeColumn = new QVBoxLayout(tree);
    treeColumn->setContentsMargins(0, 0, 0, 0);
    treeColumn->setSpacing(4);
    auto* drive = new QComboBox(tree);
    Name(drive, "LocalDrive");
    controls_.LocalDrive = drive;
    treeColumn->addWidget(drive);
    auto* directory = new QTreeView(tree);
    Name(directory, "LocalDirectory");
    controls_.LocalDirectory = directory;
    treeColumn->addWidget(directory, 1);
    controls_.LocalFiles = MakeList(local, "LocalFiles", QAbstractItemView::ExtendedSelection);
    local->addWidget(tree);
    local->addWidget(controls_.LocalFiles);

    // Remote side: the progress line and the host line above the two lists.
    auto* remote = new QWidget(panes);
    remote->setObjectName(QStringLiteral("RemotePane"));
    auto* remoteColumn = new QVBoxLayout(remote);
    remoteColumn->setContentsMargins(0, 0, 0, 0);
    remoteColumn->setSpacing(4);

    auto* progressLine = new ProgressLine(remote);
    // Drawn first, so the captions that lie on it are above.
    auto* bar = new QFrame(progressLine);
    Name(bar, "FileBar");
    bar->setGeometry(0, 0, Twips(0, 0, 15, 0).width(), 1);
    controls_.FileBar = bar;
    progressLine->setBar(bar);
    auto* progressRow = new QHBoxLayout(progressLine);
    progressRow->setContentsMargins(4, 0, 4, 0);

    auto* hostLine = new QWidget(remote);
    hostLine->setObjectName(QStringLiteral("HostLine"));
    auto* hostRow = new QHBoxLayout(hostLine);
    hostRow->setContentsMargins(0, 0, 0, 0);

    auto* panel = new QFrame(client);
    Name(panel, "Shape2");
    panel->setFrameStyle(QFrame::Box | QFrame::Plain);
    panel->setLineWidth(1);
    controls_.Shape2 = panel;
    auto* panelGrid = new QGridLayout(panel);
    panelGrid->setContentsMargins(6, 4, 6, 4);
    panelGrid->setVerticalSpacing(2);

    for (const LabelRow& row : Labels) {
        QWidget* parent = progressLine;
        if (row.look == Look::Caption || row.look == Look::Boxed) {
            parent = hostLine;
        } else if (row.look == Look::Panel || row.look == Look::PanelValue) {
            parent = panel;
        }
        controls_.*row.field = MakeLabel(parent, row);
    }
    MainControls& c = controls_;

    // The progress line keeps the places of old: the name at the left, the percentage near the
    // middle, the time to finish at the right.
    SetPolicy(c.FileNameTransferring, QSizePolicy::Ignored, QSizePolicy::Preferred);
    progressRow->addWidget(c.FileNameTransferring, 5);
    progressRow->addWidget(c.PercentLabel);
    progressRow->addStretch(2);
    progressRow->addWidget(c.Label14);
    progressRow->addWidget(c.TimeRemaining);
    progressLine->setFixedHeight(c.TimeRemaining->height() + 2);

    // In the gap between the host name and the label of the current directory.
    mark_ = new SecurityMark(hostLine);
    mark_->setFixedSize(Twips(0, 0, 270, 255).size());
    SetPolicy(mark_, QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* path = new QLineEdit(hostLine);
    Name(path, "CurrentDirectoryBox");
    path->setMaxLength(std::numeric_limits<int>::max());
    path->setToolTip(QStringLiteral("The remote folder shown; type another and press Enter"));
    c.CurrentDirectoryBox = path;
    SetPolicy(c.RemoteHostName, QSizePolicy::Ignored, QSizePolicy::Preferred);
    c.RemoteHostName->setMinimumWidth(
        c.RemoteHostName->fontMetrics().horizontalAdvance(QStringLiteral("ftp.example.org")));
    hostRow->addWidget(c.Label1);
    hostRow->addWidget(c.RemoteHostName, 4);
    hostRow->addWidget(mark_, 0, Qt::AlignTop);
    hostRow->addWidget(c.Label4);
    hostRow->addWidget(path, 5);

    directories_ = new RemoteListModel(this);
    files_ = new RemoteListModel(this);
    auto* remoteLists = new QSplitter(Qt::Horizontal, remote);
    remoteLists->setObjectName(QStringLiteral("RemoteSplitter"));
    remoteLists->setChildrenCollapsible(false);
    controls_.RemoteSplitter = remoteLists;
    c.RemoteHostDirectory =
        MakeList(remoteLists, "RemoteHostDirectory", QAbstractItemView::SingleSelection);
    c.RemoteHostFiles =
        MakeList(remoteLists, "RemoteHostFiles", QAbstractItemView::ExtendedSelection);
    for (QTreeView* list : {c.RemoteHostDirectory, c.RemoteHostFiles}) {
        list->setFont(FixedFont());
        list->header()->setFont(QApplication::font());
        remoteLists->addWidget(list);
    }
    c.RemoteHostDirectory->setModel(directories_);
    c.RemoteHostFiles->setModel(files_);
    // Folders have no size to show.
    c.RemoteHostDirectory->setColumnHidden(int(EntryColumn::Size), true);

    remoteColumn->addWidget(progressLine);
    remoteColumn->addWidget(hostLine);
    remoteColumn->addWidget(remoteLists, 1);
    panes->addWidget(local);
    panes->addWidget(remote);

    // The status panel of old: "Status:" and the two-line status at the left, the file counter
    // and the throughput at the right.
    c.StatusBox->setWordWrap(true);
    SetPolicy(c.StatusBox, QSizePolicy::Ignored, QSizePolicy::Fixed);
    c.StatusBox->setFixedHeight(2 * c.StatusBox->fontMetrics().lineSpacing() + 4);
    panelGrid->addWidget(c.Label5, 0, 0, Qt::AlignTop);
    panelGrid->addWidget(c.StatusBox, 0, 1, 2, 1);
    panelGrid->setColumnStretch(1, 5);
    panelGrid->setColumnStretch(2, 1);
    panelGrid->addWidget(c.Label7, 0, 3);
    panelGrid->addWidget(c.CurrentFileNumber, 0, 4);
    panelGrid->addWidget(c.Label9, 0, 5);
    panelGrid->addWidget(c.TotalFileNumber, 0, 6);
    panelGrid->addWidget(c.Label11, 1, 3);
    panelGrid->addWidget(c.Throughput, 1, 4, 1, 3, Qt::AlignRight);
    panelGrid->addWidget(c.Label13, 1, 7);
    column->addWidget(panel);

    // The columns: the name takes what the others leave.
    const QFontMetrics fixed(FixedFont());
    const int timeWidth = fixed.horizontalAdvance(QStringLiteral("2026-12-31 23:59")) + 16;
    const int sizeWidth = fixed.horizontalAdvance(QStringLiteral("1023.9 MB")) + 16;
    for (QTreeView* list : {c.RemoteHostDirectory, c.RemoteHostFiles}) {
        QHeaderView* header = list->header();
        header->resizeSection(int(EntryColumn::Name), fixed.horizontalAdvance(QString(22, 'x')));
        header->resizeSection(int(EntryColumn::Size), sizeWidth);
        header->resizeSection(int(EntryColumn::Modified), timeWidth);
    }
    controls_.LocalPath = QDir::currentPath();
}

void MainForm::buildMenus() {
    auto addMenu = [this](const char* name, const QString& caption) {
        QMenu* menu = menuBar()->addMenu(caption);
        menu->setObjectName(QLatin1String(name));
        menu->menuAction()->setObjectName(QLatin1String(name));
        return menu;
    };
    auto addItem = [](QMenu* menu, const char* name, const QString& caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    controls_.FILE = addMenu("FILE", QStringLiteral("&File"));
    controls_.TRANSFER = addItem(controls_.FILE, "TRANSFER", QStringLiteral("&Transfer"));
    controls_.TRANSFER->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    controls_.READFILE = addItem(controls_.FILE, "READFILE", QStringLiteral("&Read"));
    controls_.READFILE->setShortcut(QKeySequence(Qt::Key_F3));
    // Between the items of old, apart from them: offered while a transfer, a text read or a
    // listing runs.
    controls_.FILE->addSeparator();
    controls_.CANCEL = addItem(controls_.FILE, "CANCEL", QStringLiteral("&Cancel"));
    controls_.CANCEL->setShortcut(QKeySequence(Qt::Key_Escape));
    controls_.CANCEL->setEnabled(false);
    controls_.FILE->addSeparator();
    controls_.VIEWLOG = addItem(controls_.FILE, "VIEWLOG", QStringLiteral("&View Connection Log"));
    // Between the items of old.
    controls_.OPTIONS = addItem(controls_.FILE, "OPTIONS", QStringLiteral("&Options..."));
    controls_.EXIT = addItem(controls_.FILE, "EXIT", QStringLiteral("E&xit"));
    controls_.EXIT->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    controls_.CONNECTION = addMenu("CONNECTION", QStringLiteral("&Connection"));
    controls_.MAINTENANCE =
        addItem(controls_.CONNECTION, "MAINTENANCE", QStringLiteral("&Maintenance"));
    controls_.DISCONNECT =
        addItem(controls_.CONNECTION, "DISCONNECT", QStringLiteral("&Disconnect"));
    // The FTPSite family: element 0 is the separator, the sites follow it at run time.
    QAction* separator = controls_.CONNECTION->addSeparator();
    separator->setObjectName(QStringLiteral("FTPSite"));
    separator->setData(0);
    controls_.FTPSite = {separator};
}

void MainForm::applyLooks() {
    MainControls& c = controls_;
    const bool classic = scheme_ == ColourScheme::Classic;
    // What the other look set goes first: the Options window changes the look of a window that
    // is shown already.
    setPalette(QPalette());
    for (QWidget* w : {static_cast<QWidget*>(c.LocalDrive), static_cast<QWidget*>(c.LocalDirectory),
                       static_cast<QWidget*>(c.LocalFiles),
                       static_cast<QWidget*>(c.CurrentDirectoryBox), c.FileBar, c.Shape2}) {
        w->setPalette(QPalette());
    }
    for (const LabelRow& row : Labels) {
        QLabel* label = c.*row.field;
        label->setPalette(QPalette());
        label->setAutoFillBackground(false);
        label->setBackgroundRole(QPalette::NoRole);
        label->setForegroundRole(QPalette::NoRole);
    }
    if (classic) {
        QPalette p = palette();
        p.setColor(QPalette::Window, LightGrey);
        p.setColor(QPalette::Button, LightGrey);
        p.setColor(QPalette::WindowText, Black);
        p.setColor(QPalette::ButtonText, Black);
        setPalette(p);
        for (QWidget* w :
             {static_cast<QWidget*>(c.LocalDrive), static_cast<QWidget*>(c.LocalDirectory),
              static_cast<QWidget*>(c.LocalFiles)}) {
            PaintBlueYellow(w);
        }
        Fill(c.FileBar, Red, Red);
        Fill(c.Shape2, DarkGrey, Black);
        QPalette field = c.CurrentDirectoryBox->palette();
        field.setColor(QPalette::Base, White);
        field.setColor(QPalette::Text, Black);
        c.CurrentDirectoryBox->setPalette(field);
    } else {
        // The desktop's colours, light or dark; the bar is drawn so its captions stay readable.
        Fill(c.FileBar, ReadableBarColour(palette()), ReadableBarColour(palette()));
        c.Shape2->setAutoFillBackground(false);
    }
    for (const LabelRow& row : Labels) {
        QLabel* label = c.*row.field;
        switch (row.look) {
            case Look::Progress:
                if (classic) {
                    QPalette p = label->palette();
                    p.setColor(QPalette::WindowText, Yellow);
                    label->setPalette(p);
                }
                label->setAutoFillBackground(false);
                break;
            case Look::Caption:
                if (classic) {
                    Fill(label, LightGrey, Black);
                }
                break;
            case Look::Panel:
                if (classic) {
                    Fill(label, DarkGrey, Black);
                }
                break;
            case Look::PanelValue:
                if (classic) {
                    Fill(label, LightGrey, Black);
                } else {
                    FieldLook(label);
                }
                break;
            case Look::Boxed:
                if (classic) {
                    Fill(label, White, Black);
                } else {
                    FieldLook(label);
                }
                break;
        }
    }
}

void MainForm::setColourScheme(ColourScheme scheme) {
    if (scheme == scheme_) {
        return;
    }
    scheme_ = scheme;
    settings_.SetText(QString::fromLatin1(kColoursKey), SchemeText(scheme));
    applyLooks();
}

void MainForm::openOptions() {
    OptionsForm::Choices now;
    now.transfersAtOnce = settings_.TransfersAtOnce();
    now.colours = scheme_;
    auto* options = new OptionsForm(now, this);
    options->setAttribute(Qt::WA_DeleteOnClose);
    connect(options, &QDialog::accepted, this, [this, options] {
        const OptionsForm::Choices chosen = options->choices();
        settings_.SetTransfersAtOnce(chosen.transfersAtOnce);
        setColourScheme(chosen.colours);
        // Written at once, and only when something changed.
        const QString failed = SaveSettings();
        if (!failed.isEmpty()) {
            ShowMessage(failed);
        }
    });
    // Modal to the user, and the program goes on while it is open.
    options->open();
}

void MainForm::wireCommands() {
    MainControls& c = controls_;
    connect(c.TRANSFER, &QAction::triggered, this, &MainForm::transferChosen);
    connect(c.READFILE, &QAction::triggered, this, &MainForm::readFileChosen);
    connect(c.VIEWLOG, &QAction::triggered, this, &MainForm::viewLogChosen);
    connect(c.OPTIONS, &QAction::triggered, this, &MainForm::openOptions);
    connect(c.EXIT, &QAction::triggered, this, [this] {
        endAsked([this] {
            // Set first, so a wait this command interrupts ends instead of waiting on.
            session_.Quitting = true;
            emit exitChosen();
        });
    });
    connect(c.MAINTENANCE, &QAction::triggered, this, &MainForm::maintenanceChosen);
    connect(c.DISCONNECT, &QAction::triggered, this, &MainForm::disconnectChosen);
    connect(c.CANCEL, &QAction::triggered, this, &MainForm::cancelChosen);
    connect(listCommands_, &ListCommands::refreshChosen, this, &MainForm::refreshChosen);
    connect(listCommands_, &ListCommands::newFolderChosen, this, &MainForm::newFolderChosen);
    connect(listCommands_, &ListCommands::renameChosen, this, &MainForm::renameChosen);
    connect(listCommands_, &ListCommands::deleteChosen, this, &MainForm::deleteChosen);
    connect(listCommands_, &ListCommands::downloadFolderChosen, this,
            &MainForm::downloadFolderChosen);
    connect(listCommands_, &ListCommands::uploadFolderChosen, this, &MainForm::uploadFolderChosen);

    auto download = [this](const QVector<ListingEntry>& files, const QString& folder) {
        emit transferRequested(DirectionDownload, files, {}, folder);
    };
    auto upload = [this](const QStringList& names, const QString& folder) {
        emit transferRequested(DirectionUpload, {}, names, folder);
    };
    connect(listCommands_, &ListCommands::downloadChosen, this, download);
    connect(listCommands_, &ListCommands::uploadChosen, this, upload);
    connect(drops_, &ListDrops::downloadDropped, this, download);
    connect(drops_, &ListDrops::uploadDropped, this, upload);
    connect(drops_, &ListDrops::folderDownloadDropped, this, &MainForm::downloadFolderChosen);
    connect(drops_, &ListDrops::folderUploadDropped, this, &MainForm::uploadFolderChosen);

    // Activation is the double click, and Enter for those who work from the keyboard.
    connect(c.RemoteHostDirectory, &QAbstractItemView::activated, this, [this] {
        const ListingEntry dir = CurrentRemoteDirectory();
        if (dir.kind == EntryDirectory) {
            emit remoteDirectoryActivated(dir);
        } else if (dir.kind == EntryLink) {
            emit remoteLinkActivated(dir);
        }
    });
    // On a file: the selection when the file is part of it, the file alone otherwise.
    connect(c.RemoteHostFiles, &QAbstractItemView::activated, this,
            [this, download](const QModelIndex& index) {
                if (!index.isValid() || index.row() >= files_->rowCount()) {
                    return;
                }
                const bool inSelection =
                    controls_.RemoteHostFiles->selectionModel()->isRowSelected(index.row());
                download(inSelection ? SelectedRemoteFiles()
                                     : QVector<ListingEntry>{files_->EntryAt(index.row())},
                         controls_.LocalPath);
            });
    connect(c.LocalFiles, &QAbstractItemView::activated, this,
            [this, upload](const QModelIndex& index) {
                const LocalFileModel& model = panes_->fileModel();
                if (!index.isValid() || index.row() >= model.rowCount()) {
                    return;
                }
                const bool inSelection =
                    controls_.LocalFiles->selectionModel()->isRowSelected(index.row());
                upload(inSelection ? SelectedLocalFiles()
                                   : QStringList{model.EntryAt(index.row()).name},
                       controls_.LocalPath);
            });
    // Backspace goes up, as ".." does.
    for (QTreeView* list : {c.RemoteHostDirectory, c.RemoteHostFiles}) {
        auto* up = new QShortcut(QKeySequence(Qt::Key_Backspace), list, nullptr, nullptr,
                                 Qt::WidgetShortcut);
        connect(up, &QShortcut::activated, this, [this] {
            for (const ListingEntry& e : directories_->Entries()) {
                if (e.kind == EntryDirectory && e.name == QLatin1String("..")) {
                    emit remoteDirectoryActivated(e);
                    return;
                }
            }
        });
    }
    // A typed path goes as typed; the path shown unchanged lists the folder again (its shown
    // form may hold escapes the server's bytes do not).
    connect(c.CurrentDirectoryBox, &QLineEdit::returnPressed, this, [this] {
        const QString typed = controls_.CurrentDirectoryBox->text();
        emit remotePathEntered(typed == shownPath_ ? QString() : typed);
    });
    // Left without Enter, the field shows the folder shown again.
    c.CurrentDirectoryBox->installEventFilter(this);

    connect(quick_, &QuickConnectBar::connectChosen, this, &MainForm::quickConnectChosen);
    connect(quick_, &QuickConnectBar::settingsChanged, this, [this] { saveLater_->start(); });
    connect(quick_, &QuickConnectBar::saveChosen, this, [this](SiteRecord site) {
        AskName(this, QStringLiteral("Save as Site"),
                QStringLiteral("Name of the site in the hotlist:"), site.host,
                [self = QPointer<MainForm>(this), site](std::optional<QString> name) mutable {
                    if (self && name) {
                        site.name = *name;
                        emit self->saveSiteChosen(site);
                    }
                });
    });

    // What the window remembers.
    for (QSplitter* splitter :
         {c.MainSplitter, c.LocalSplitter, c.RemoteSplitter, queueSplitter_}) {
        connect(splitter, &QSplitter::splitterMoved, this, [this] { noteChange(); });
    }
    for (QTreeView* list : {c.LocalFiles, c.RemoteHostFiles, c.RemoteHostDirectory}) {
        connect(list->header(), &QHeaderView::sectionResized, this, [this] { noteChange(); });
    }
    connect(panes_.get(), &LocalPanes::folderShown, this, [this](const QString& path) {
        if (options_.rememberFolder && baselineTaken_) {
            settings_.SetText(LastLocalFolderKey, path);
            saveLater_->start();
        }
    });
}

void MainForm::setKeyboardOrder() {
    MainControls& c = controls_;
    // The lists of old in their order, then the current directory and the quick-connect bar.
    const QList<QWidget*> order{c.LocalDrive,      c.LocalDirectory,     c.RemoteHostDirectory,
                                c.RemoteHostFiles, c.LocalFiles,         c.CurrentDirectoryBox,
                                c.QuickHost,       c.QuickUser,          c.QuickPassword,
                                c.QuickPort,       c.QuickConnectButton, c.QuickSaveButton};
    for (int i = 0; i + 1 < order.size(); ++i) {
        QWidget::setTabOrder(order[i], order[i + 1]);
    }
    c.LocalDrive->setFocus(Qt::OtherFocusReason);
}

QVector<ListingEntry> MainForm::SelectedRemoteFiles() const {
    return files_->Selected(controls_.RemoteHostFiles->selectionModel());
}

QStringList MainForm::SelectedLocalFiles() const {
    return panes_->SelectedNames();
}

ListingEntry MainForm::CurrentRemoteDirectory() const {
    const QModelIndex current = controls_.RemoteHostDirectory->currentIndex();
    if (!current.isValid() || current.row() >= directories_->rowCount()) {
        return {};
    }
    return directories_->EntryAt(current.row());
}

void MainForm::ShowStatus(const QString& text) {
    controls_.StatusBox->setText(text);
}

void MainForm::ShowHostName(const QString& text) {
    controls_.RemoteHostName->setText(text);
}

void MainForm::ShowCurrentDirectory(const QString& path) {
    shownPath_ = path;
    controls_.CurrentDirectoryBox->setText(path);
}

void MainForm::ShowListing(const RemoteListing& listing) {
    directories_->SetEntries(listing.directories);
    files_->SetEntries(listing.files);
}

void MainForm::ShowTransferName(const QString& name) {
    controls_.FileNameTransferring->setText(name);
}

void MainForm::ShowProgress(const TransferFigures& figures) {
    progress_->ShowProgress(figures);
}

void MainForm::SetProgressVisible(ProgressShow show) {
    progress_->SetProgressVisible(show);
}

void MainForm::addSiteEntry(const QString& caption, int index) {
    auto* action = new QAction(caption, controls_.CONNECTION);
    action->setObjectName(QStringLiteral("FTPSite"));
    action->setData(index);
    controls_.CONNECTION->addAction(action);
    if (controls_.FTPSite.size() <= index) {
        controls_.FTPSite.resize(index + 1);
    }
    controls_.FTPSite[index] = action;
    // The caption at the time of the choice names the site, as the entry shows it.
    connect(action, &QAction::triggered, this, [this, action] { emit siteChosen(action->text()); });
}

void MainForm::ShowSites(const QStringList& names) {
    // The FTPSite family: element 0 is the separator, element k shows site k's name; an "&" in a
    // name marks an access key, as in the other captions.
    QVector<QAction*>& family = controls_.FTPSite;
    while (family.size() > names.size() + 1) {
        QAction* gone = family.takeLast();
        if (gone != nullptr) {
            controls_.CONNECTION->removeAction(gone);
            gone->deleteLater();
        }
    }
    for (int k = 1; k <= names.size(); ++k) {
        if (k < family.size() && family[k] != nullptr) {
            family[k]->setText(names[k - 1]);
        } else {
            addSiteEntry(names[k - 1], k);
        }
    }
}

void MainForm::SetRemoteReady(std::function<bool()> ready) {
    listCommands_->SetRemoteReady(std::move(ready));
}

void MainForm::ShowMessage(const QString& text) {
    ShowMorlenMessage(this, text);
}

void MainForm::AskYesNo(const QString& text, std::function<void(bool)> answer) {
    AskMorlenQuestion(this, text, std::move(answer));
}

void MainForm::AskChoice(const QString& text, const QList<Answer>& answers,
                         std::function<void(Answer)> answer) {
    AskMorlenChoice(this, text, answers, std::move(answer));
}

void MainForm::AskExistingFile(const ExistingFileQuestion& question,
                               std::function<void(ExistingFileDecision)> answer) {
    AskExistingFileQuestion(this, question, std::move(answer));
}

void MainForm::OpenViewer(const QString& file, const QString& title) {
    // The connection log grows while it is read; a fetched text is read as it came.
    const ViewerFollow follow =
        file == session_.LogFileName ? ViewerFollow::Growing : ViewerFollow::No;
    (void)OpenTextViewer(file, this, title, follow);
}

void MainForm::RefreshLocalFiles() {
    panes_->RefreshLocalFiles();
}

void MainForm::ShowSecurity(const ConnectionSecurity& security) {
    mark_->Show(security);
}

void MainForm::AskTrustCertificate(const CertificateQuestion& question,
                                   std::function<void(bool)> answer) {
    auto* form = new CertificateForm(question, this);
    form->setAttribute(Qt::WA_DeleteOnClose);
    connect(form, &QDialog::finished, form,
            [answer = std::move(answer)](int result) { answer(result == QDialog::Accepted); });
    form->open();
}

void MainForm::AskTrustHostKey(const HostKeyQuestion& question, std::function<void(bool)> answer) {
    auto* form = new HostKeyForm(question, this);
    form->setAttribute(Qt::WA_DeleteOnClose);
    connect(form, &QDialog::finished, form,
            [answer = std::move(answer)](int result) { answer(result == QDialog::Accepted); });
    form->open();
}

void MainForm::AskPassphrase(const QString& keyFile,
                             std::function<void(std::optional<QString>, bool)> answer) {
    auto* form = new PassphraseForm(keyFile, this);
    form->setAttribute(Qt::WA_DeleteOnClose);
    connect(form, &QDialog::finished, form, [form, answer = std::move(answer)](int result) {
        if (result == QDialog::Accepted) {
            answer(form->PassphraseBox->text(), form->KeepPassphrase->isChecked());
        } else {
            answer(std::nullopt, false);
        }
    });
    form->open();
}

void MainForm::SetCancelEnabled(bool enabled) {
    controls_.CANCEL->setEnabled(enabled);
    // While a transfer runs, what lands in the local folder is read once it has ended.
    panes_->HoldFolderReads(enabled);
}

void MainForm::ShowQueueItems(const QVector<TransferItem>& items) {
    queue_->model().Show(items);
}

void MainForm::DropQueueItems(const QVector<int>& ids) {
    queue_->model().Drop(ids);
}

bool MainForm::event(QEvent* event) {
    if (event->type() == QEvent::UpdateRequest) {
        if (lastPaint_.isValid() && lastPaint_.elapsed() < FrameMs) {
            if (!paintLater_) {
                paintLater_ = new QTimer(this);
                paintLater_->setSingleShot(true);
                paintLater_->setTimerType(Qt::PreciseTimer);
                connect(paintLater_, &QTimer::timeout, this, [this] {
                    QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest),
                                                Qt::LowEventPriority);
                });
            }
            if (!paintLater_->isActive()) {
                paintLater_->start(int(FrameMs - lastPaint_.elapsed()) + 1);
            }
            return true;
        }
        lastPaint_.start();
    }
    return QMainWindow::event(event);
}

void MainForm::startingSize() {
    // The size of old, scaled from 96 dots per inch to the screen's, and never smaller than the
    // controls need.
    const QScreen* screen = this->screen();
    const qreal scale = screen != nullptr ? screen->logicalDotsPerInch() / 96.0 : 1.0;
    const QSize old(qRound(ClientWidth * scale),
                    qRound(ClientHeight * scale) + menuBar()->sizeHint().height());
    resize(old.expandedTo(minimumSizeHint()));
    move(qRound(375 / TwipsPerPixel * scale), qRound(1020 / TwipsPerPixel * scale));
}

void MainForm::restoreLayout() {
    MainControls& c = controls_;
    startingSize();
    const QSize saved = settings_.Size(SizeKey, QSize());
    if (saved.isValid()) {
        QSize size = saved.expandedTo(minimumSizeHint());
        if (const QScreen* screen = this->screen()) {
            size = size.boundedTo(screen->availableSize());
        }
        resize(size);
    }
    normalSize_ = size();
    if (settings_.Flag(MaximizedKey, false)) {
        setWindowState(windowState() | Qt::WindowMaximized);
    }
    const struct {
        QSplitter* splitter;
        QString key;
        QList<int> fallback;
    } splitters[] = {
        {c.MainSplitter, MainSplitterKey, {1785, 2355}},
        {c.LocalSplitter, LocalSplitterKey, {3855, 4455}},
        {c.RemoteSplitter, RemoteSplitterKey, {3855, 4455}},
        {queueSplitter_, QueueSplitterKey, {4140, 600}},
    };
    for (const auto& s : splitters) {
        const QList<int> sizes = settings_.Numbers(s.key);
        s.splitter->setSizes(sizes.size() == s.splitter->count() ? sizes : s.fallback);
    }
    const struct {
        QTreeView* list;
        QString key;
    } columns[] = {
        {c.LocalFiles, LocalFilesColumnsKey},
        {c.RemoteHostFiles, RemoteFilesColumnsKey},
        {c.RemoteHostDirectory, RemoteDirectoryColumnsKey},
    };
    for (const auto& col : columns) {
        const QList<int> widths = settings_.Numbers(col.key);
        for (int i = 0; i < widths.size() && i < col.list->header()->count(); ++i) {
            if (widths[i] > 0 && !col.list->isColumnHidden(i)) {
                col.list->header()->resizeSection(i, widths[i]);
            }
        }
    }
}

QMap<QString, QString> MainForm::layoutNow() const {
    const MainControls& c = controls_;
    QMap<QString, QString> now;
    now.insert(SizeKey, QStringLiteral("%1x%2").arg(normalSize_.width()).arg(normalSize_.height()));
    now.insert(MaximizedKey, isMaximized() ? QStringLiteral("true") : QStringLiteral("false"));
    now.insert(MainSplitterKey, Joined(c.MainSplitter->sizes()));
    now.insert(LocalSplitterKey, Joined(c.LocalSplitter->sizes()));
    now.insert(RemoteSplitterKey, Joined(c.RemoteSplitter->sizes()));
    now.insert(QueueSplitterKey, Joined(queueSplitter_->sizes()));
    now.insert(LocalFilesColumnsKey, Joined(SectionSizes(c.LocalFiles)));
    now.insert(RemoteFilesColumnsKey, Joined(SectionSizes(c.RemoteHostFiles)));
    now.insert(RemoteDirectoryColumnsKey, Joined(SectionSizes(c.RemoteHostDirectory)));
    return now;
}

void MainForm::noteChange() {
    if (baselineTaken_ && saveLater_ != nullptr) {
        saveLater_->start();
    }
}

void MainForm::saveLayoutChanges() {
    if (!baselineTaken_) {
        return;
    }
    const QMap<QString, QString> now = layoutNow();
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // What the user changed, and whatever the file holds already (it follows the window).
        if (it.value() != baseline_.value(it.key()) || settings_.Contains(it.key())) {
            settings_.SetText(it.key(), it.value());
        }
    }
}

QString MainForm::SaveSettings() {
    if (saveLater_ != nullptr) {
        saveLater_->stop();
    }
    saveLayoutChanges();
    return settings_.Save();
}

void MainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (!isMaximized() && !isFullScreen() && !isMinimized()) {
        normalSize_ = size();
    }
    noteChange();
}

void MainForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    switch (event->type()) {
        case QEvent::WindowStateChange:
            noteChange();
            break;
        case QEvent::PaletteChange:
            // The desktop switched between light and dark: the bar follows.
            if (scheme_ == ColourScheme::Desktop && controls_.FileBar != nullptr) {
                const QColor bar = ReadableBarColour(palette());
                Fill(controls_.FileBar, bar, bar);
            }
            break;
        default:
            break;
    }
}

void MainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!baselineTaken_) {
        // Once the first layout has run: what it made is the program's, not the user's.
        QTimer::singleShot(0, this, [this] {
            baseline_ = layoutNow();
            baselineTaken_ = true;
        });
    }
}

bool MainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == controls_.CurrentDirectoryBox && event->type() == QEvent::FocusOut) {
        controls_.CurrentDirectoryBox->setText(shownPath_);
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainForm::closeEvent(QCloseEvent* event) {
    if (!endAgreed_ && transfersPending_ && transfersPending_()) {
        // Asked first; the window stays until the user agrees.
        event->ignore();
        endAsked([this] {
            endAgreed_ = true;
            // Not from inside this close event (an answer may come at once): a close within
            // one is ignored.
            QMetaObject::invokeMethod(
                this, [this] { close(); }, Qt::QueuedConnection);
        });
        return;
    }
    session_.Quitting = true;
    event->accept();
    emit closeBoxClosed();
}

void MainForm::SetTransfersPending(std::function<bool()> pending) {
    transfersPending_ = std::move(pending);
}

void MainForm::endAsked(std::function<void()> end) {
    if (session_.Quitting) {
        return;
    }
    if (!transfersPending_ || !transfersPending_()) {
        end();
        return;
    }
    if (endAsking_) {
        return;
    }
    endAsking_ = true;
    AskMorlenToCut(this,
                   QStringLiteral("Files are being transferred. Stop the transfer and quit?\n"
                                  "The file that moves is cut off, and the files that wait are "
                                  "not transferred."),
                   [this, end = std::move(end)](bool agreed) {
                       endAsking_ = false;
                       if (agreed) {
                           end();
                       }
                   });
}

}  // namespace kesto
