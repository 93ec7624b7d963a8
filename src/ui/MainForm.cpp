#include "ui/MainForm.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>

#include "ui/CertificateForm.h"
#include "ui/LabelAccessibility.h"
#include "ui/ListCommands.h"
#include "ui/LocalPanes.h"
#include "ui/MessageBox.h"
#include "ui/ProgressDisplay.h"
#include "ui/RemoteListModel.h"
#include "ui/SecurityMark.h"
#include "ui/TextViewer.h"
#include "ui/Twips.h"

namespace kesto {

namespace {

const QColor LightGrey(192, 192, 192);
const QColor DarkGrey(128, 128, 128);
const QColor Blue(0, 0, 255);
const QColor Yellow(255, 255, 0);
const QColor Red(255, 0, 0);
const QColor Black(0, 0, 0);
const QColor White(255, 255, 255);

// "MS Sans Serif" of the layout is the desktop's UI font at the given size.
QFont UiFont(qreal points, bool bold) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// "Fixedsys": the remote lists are aligned in columns, so they need a fixed-pitch font.
QFont FixedFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(9);
    return font;
}

void Name(QWidget* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    w->setAccessibleName(QLatin1String(name));
}

// The local lists: yellow on blue. The selection is drawn inverted so it stays visible.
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

void Fill(QWidget* w, const QColor& background, const QColor& text) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, text);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// The remote lists hold a 20-character name field, a tab and the size. The tab is shown as the
// blanks up to the next multiple of eight columns, so in the fixed-pitch font every size starts
// at column 24 whatever the name.
class TabStopDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int TabColumns = 8;

    QString displayText(const QVariant& value, const QLocale& locale) const override {
        QString text = QStyledItemDelegate::displayText(value, locale);
        if (!text.contains(QLatin1Char('\t'))) {
            return text;
        }
        QString shown;
        shown.reserve(text.size() + TabColumns);
        for (const QChar c : text) {
            if (c == QLatin1Char('\t')) {
                do {
                    shown += QLatin1Char(' ');
                } while (shown.size() % TabColumns != 0);
            } else {
                shown += c;
            }
        }
        return shown;
    }
};

enum class Look {
    Progress,  // yellow text without a background: the bar shows through
    LightGrey,
    DarkGrey,
    Boxed,  // a single-line border around a display field
};

enum class FontKind { Window, Sans825, Sans975Bold };

struct LabelRow {
    QLabel* MainControls::*field;
    const char* name;
    int left, top, width, height;  // twips
    const char* text;
    Look look;
    Qt::Alignment align;
    FontKind font;
    bool hidden;
};

constexpr Qt::Alignment Left = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment Right = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment Centre = Qt::AlignHCenter | Qt::AlignVCenter;

// clang-format off
const LabelRow Labels[] = {
    {&MainControls::FileNameTransferring, "FileNameTransferring", 120, 1920, 2295, 255,
     "File Name Being Sent", Look::Progress, Left, FontKind::Window, true},
    {&MainControls::PercentLabel, "PercentLabel", 3600, 1920, 735, 255,
     "100%", Look::Progress, Centre, FontKind::Window, true},
    {&MainControls::Label14, "Label14", 5460, 1920, 1455, 255,
     "Time To Finish:", Look::Progress, Right, FontKind::Window, true},
    {&MainControls::TimeRemaining, "TimeRemaining", 7020, 1920, 1215, 255,
     "999:99:99", Look::Progress, Left, FontKind::Window, true},
    {&MainControls::Label1, "Label1", 120, 2220, 1455, 255,
     "Remote Host Name", Look::LightGrey, Right, FontKind::Sans825, false},
    {&MainControls::RemoteHostName, "RemoteHostName", 1680, 2220, 2235, 255,
     "", Look::Boxed, Left, FontKind::Window, false},
    {&MainControls::Label4, "Label4", 4200, 2220, 1335, 255,
     "Current Directory", Look::LightGrey, Right, FontKind::Sans825, false},
    {&MainControls::CurrentDirectoryBox, "CurrentDirectoryBox", 5700, 2220, 2775, 255,
     "", Look::Boxed, Left, FontKind::Window, false},
    {&MainControls::Label5, "Label5", 180, 4560, 855, 255,
     "Status:", Look::DarkGrey, Left, FontKind::Sans975Bold, false},
    {&MainControls::StatusBox, "StatusBox", 900, 4560, 2535, 495,
     "Idle", Look::LightGrey, Qt::AlignLeft | Qt::AlignTop, FontKind::Window, false},
    {&MainControls::Label7, "Label7", 5220, 4560, 1455, 255,
     "Transferring File", Look::DarkGrey, Left, FontKind::Window, true},
    {&MainControls::CurrentFileNumber, "CurrentFileNumber", 6660, 4560, 375, 255,
     "0", Look::LightGrey, Centre, FontKind::Window, true},
    {&MainControls::Label9, "Label9", 7020, 4560, 255, 255,
     "of", Look::DarkGrey, Centre, FontKind::Window, true},
    {&MainControls::TotalFileNumber, "TotalFileNumber", 7260, 4560, 375, 255,
     "0", Look::LightGrey, Centre, FontKind::Window, true},
    {&MainControls::Label11, "Label11", 5220, 4800, 1095, 255,
     "Throughput", Look::DarkGrey, Left, FontKind::Window, true},
    {&MainControls::Throughput, "Throughput", 6420, 4800, 1215, 255,
     "0.00", Look::LightGrey, Right, FontKind::Window, true},
    {&MainControls::Label13, "Label13", 7740, 4800, 495, 255,
     "KB/s", Look::DarkGrey, Centre, FontKind::Window, true},
};
// clang-format on

// The font of a label at the window's scale (1 at the layout's own sizes).
void SetLabelFont(QLabel* label, FontKind kind, qreal scale) {
    switch (kind) {
        case FontKind::Sans825:
            label->setFont(UiFont(8.25 * scale, false));
            break;
        case FontKind::Sans975Bold:
            label->setFont(UiFont(9.75 * scale, true));
            break;
        case FontKind::Window:
            break;
    }
}

// The layout was drawn for a narrow bitmap face, and today's UI fonts are wider: the window's
// fonts shrink, all by one factor, until every caption fits its label whole. The remote lists
// keep their fixed-pitch font, whose columns fit at its own size.
void FitFonts(QWidget* window, const MainControls& ui) {
    constexpr qreal Nominal = 8.25;
    constexpr qreal Smallest = 6;
    for (qreal points = Nominal; points >= Smallest; points -= 0.25) {
        window->setFont(UiFont(points, false));
        bool fits = true;
        for (const LabelRow& row : Labels) {
            QLabel* label = ui.*row.field;
            SetLabelFont(label, row.font, points / Nominal);
            if (!label->wordWrap() && !label->text().isEmpty()) {
                const QSize need = label->sizeHint();
                fits = fits && need.width() <= label->width() && need.height() <= label->height();
            }
        }
        if (fits) {
            return;
        }
    }
}

QLabel* MakeLabel(QWidget* client, const LabelRow& row) {
    auto* label = new QLabel(client);
    Name(label, row.name);
    // Whatever a server sends is shown as it stands, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(QLatin1String(row.text));
    label->setGeometry(Twips(row.left, row.top, row.width, row.height));
    // Its size is the layout's and never changes; fixed, a new caption does not send the window
    // a layout request either, which counts when the throughput changes at every chunk.
    label->setFixedSize(label->size());
    // A desktop window has no safe area to keep clear; without this, every caption change asks
    // the window for one, through each parent, to find the label's contents rectangle.
    label->setAttribute(Qt::WA_ContentsMarginsRespectsSafeArea, false);
    label->setAlignment(row.align);
    SetLabelFont(label, row.font, 1);
    switch (row.look) {
        case Look::Progress: {
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, Yellow);
            label->setPalette(p);
            label->setAutoFillBackground(false);
            break;
        }
        case Look::LightGrey:
            Fill(label, LightGrey, Black);
            break;
        case Look::DarkGrey:
            Fill(label, DarkGrey, Black);
            break;
        case Look::Boxed:
            Fill(label, White, Black);
            label->setFrameStyle(QFrame::Box | QFrame::Plain);
            label->setLineWidth(1);
            label->setIndent(2);
            break;
    }
    label->setWordWrap(row.field == &MainControls::StatusBox);
    label->setHidden(row.hidden);
    AnnounceLabelText(label);
    return label;
}

QListView* MakeRemoteList(QWidget* client, const char* name, QRect geometry,
                          QAbstractItemView::SelectionMode mode, RemoteListModel* model) {
    auto* list = new QListView(client);
    Name(list, name);
    list->setGeometry(geometry);
    list->setFont(FixedFont());
    list->setSelectionMode(mode);
    // The engine keeps the entries sorted without regard to case; every row has one height, so
    // the view never measures a hundred thousand of them.
    list->setUniformItemSizes(true);
    list->setItemDelegate(new TabStopDelegate(list));
    list->setModel(model);
    return list;
}

}  // namespace

MainForm::MainForm(Session& session, QWidget* parent) : QMainWindow(parent), session_(session) {
    InstallLabelAccessibility();

    // No accessible name of its own: a window is announced by its title.
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("KESTO"));
    QPalette p = palette();
    p.setColor(QPalette::Window, LightGrey);
    p.setColor(QPalette::Button, LightGrey);
    p.setColor(QPalette::WindowText, Black);
    p.setColor(QPalette::ButtonText, Black);
    setPalette(p);
    setFont(UiFont(8.25, false));

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(ClientWidth, ClientHeight);
    client->setAutoFillBackground(true);
    setCentralWidget(client);
    buildControls(client);
    buildMenus();
    FitFonts(this, controls_);

    panes_ = std::make_unique<LocalPanes>(controls_, session_);
    listCommands_ = new ListCommands(*this, controls_, session_);
    progress_ = new ProgressDisplay(controls_, this);
    wireCommands();
    setKeyboardOrder();

    // The whole layout is fixed: the window is exactly the menu bar over the client area.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    move(375 / TwipsPerPixel, 1020 / TwipsPerPixel);
    controls_.StatusBox->setText(QStringLiteral("Idle"));
}

MainForm::~MainForm() = default;

void MainForm::buildControls(QWidget* client) {
    // Drawn first, so the labels that lie on them are above.
    auto* bar = new QFrame(client);
    Name(bar, "FileBar");
    bar->setGeometry(Twips(60, 1920, 15, 255));
    Fill(bar, Red, Red);
    controls_.FileBar = bar;

    auto* panel = new QFrame(client);
    Name(panel, "Shape2");
    panel->setGeometry(Twips(60, 4440, 8415, 735));
    Fill(panel, DarkGrey, Black);
    panel->setFrameStyle(QFrame::Box | QFrame::Plain);
    panel->setLineWidth(1);
    controls_.Shape2 = panel;

    auto* drive = new QComboBox(client);
    Name(drive, "LocalDrive");
    drive->setGeometry(Twips(60, 60, 3855, 315));
    PaintBlueYellow(drive);
    controls_.LocalDrive = drive;

    auto* directory = new QTreeView(client);
    Name(directory, "LocalDirectory");
    directory->setGeometry(Twips(60, 450, 3855, 1380));
    PaintBlueYellow(directory);
    controls_.LocalDirectory = directory;

    auto* files = new QListWidget(client);
    Name(files, "LocalFiles");
    files->setGeometry(Twips(4020, 60, 4455, 1785));
    PaintBlueYellow(files);
    files->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Local names are whole names of any length: never cut, scrolled sideways when long.
    files->setTextElideMode(Qt::ElideNone);
    files->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    controls_.LocalFiles = files;

    for (const LabelRow& row : Labels) {
        controls_.*row.field = MakeLabel(client, row);
    }

    // In the gap between the host name and the label of the current directory.
    mark_ = new SecurityMark(client);
    mark_->setGeometry(Twips(3930, 2220, 270, 255));

    directories_ = new RemoteListModel(this);
    files_ = new RemoteListModel(this);
    controls_.RemoteHostDirectory =
        MakeRemoteList(client, "RemoteHostDirectory", Twips(60, 2580, 3855, 1830),
                       QAbstractItemView::SingleSelection, directories_);
    controls_.RemoteHostFiles =
        MakeRemoteList(client, "RemoteHostFiles", Twips(4020, 2580, 4455, 1830),
                       QAbstractItemView::ExtendedSelection, files_);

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
    controls_.READFILE = addItem(controls_.FILE, "READFILE", QStringLiteral("&Read"));
    // Between the items of old, apart from them: offered while a transfer, a text read or a
    // listing runs.
    controls_.FILE->addSeparator();
    controls_.CANCEL = addItem(controls_.FILE, "CANCEL", QStringLiteral("&Cancel"));
    controls_.CANCEL->setShortcut(QKeySequence(Qt::Key_Escape));
    controls_.CANCEL->setEnabled(false);
    controls_.FILE->addSeparator();
    controls_.VIEWLOG = addItem(controls_.FILE, "VIEWLOG", QStringLiteral("&View Connection Log"));
    controls_.EXIT = addItem(controls_.FILE, "EXIT", QStringLiteral("E&xit"));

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

void MainForm::wireCommands() {
    connect(controls_.TRANSFER, &QAction::triggered, this, &MainForm::transferChosen);
    connect(controls_.READFILE, &QAction::triggered, this, &MainForm::readFileChosen);
    connect(controls_.VIEWLOG, &QAction::triggered, this, &MainForm::viewLogChosen);
    connect(controls_.EXIT, &QAction::triggered, this, [this] {
        // Set first, so a wait this command interrupts ends instead of waiting on.
        session_.Quitting = true;
        emit exitChosen();
    });
    connect(controls_.MAINTENANCE, &QAction::triggered, this, &MainForm::maintenanceChosen);
    connect(controls_.DISCONNECT, &QAction::triggered, this, &MainForm::disconnectChosen);
    connect(controls_.CANCEL, &QAction::triggered, this, &MainForm::cancelChosen);
    connect(listCommands_, &ListCommands::refreshChosen, this, &MainForm::refreshChosen);
    connect(listCommands_, &ListCommands::newFolderChosen, this, &MainForm::newFolderChosen);
    connect(listCommands_, &ListCommands::renameChosen, this, &MainForm::renameChosen);
    connect(listCommands_, &ListCommands::deleteChosen, this, &MainForm::deleteChosen);
    connect(listCommands_, &ListCommands::downloadFolderChosen, this,
            &MainForm::downloadFolderChosen);
    connect(listCommands_, &ListCommands::uploadFolderChosen, this, &MainForm::uploadFolderChosen);
    // Activation is the double click, and Enter for those who work from the keyboard.
    connect(controls_.RemoteHostDirectory, &QListView::activated, this, [this] {
        const ListingEntry dir = CurrentRemoteDirectory();
        if (dir.kind == EntryDirectory) {
            emit remoteDirectoryActivated(dir);
        } else if (dir.kind == EntryLink) {
            emit remoteLinkActivated(dir);
        }
    });
}

void MainForm::setKeyboardOrder() {
    // Only the five lists take the focus; labels, frames and the client area never do.
    QWidget::setTabOrder(controls_.LocalDrive, controls_.LocalDirectory);
    QWidget::setTabOrder(controls_.LocalDirectory, controls_.RemoteHostDirectory);
    QWidget::setTabOrder(controls_.RemoteHostDirectory, controls_.RemoteHostFiles);
    QWidget::setTabOrder(controls_.RemoteHostFiles, controls_.LocalFiles);
    controls_.LocalDrive->setFocus(Qt::OtherFocusReason);
}

QVector<ListingEntry> MainForm::SelectedRemoteFiles() const {
    return files_->Selected(controls_.RemoteHostFiles->selectionModel());
}

QStringList MainForm::SelectedLocalFiles() const {
    QStringList names;
    const QListWidget* list = controls_.LocalFiles;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        if (item->isSelected()) {
            const QVariant name = item->data(LocalFileNameRole);
            names << (name.isValid() ? name.toString() : item->text());
        }
    }
    return names;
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

void MainForm::ShowMessage(const QString& text) {
    ShowMorlenMessage(this, text);
}

bool MainForm::AskYesNo(const QString& text) {
    return AskMorlenQuestion(this, text);
}

Answer MainForm::AskChoice(const QString& text, const QList<Answer>& answers) {
    return AskMorlenChoice(this, text, answers);
}

void MainForm::OpenViewer(const QString& file, const QString& title) {
    (void)OpenTextViewer(file, this, title);
}

void MainForm::RefreshLocalFiles() {
    panes_->RefreshLocalFiles();
}

void MainForm::ShowSecurity(const ConnectionSecurity& security) {
    mark_->Show(security);
}

bool MainForm::AskTrustCertificate(const CertificateQuestion& question) {
    CertificateForm form(question, this);
    return form.exec() == QDialog::Accepted;
}

void MainForm::SetCancelEnabled(bool enabled) {
    controls_.CANCEL->setEnabled(enabled);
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

void MainForm::closeEvent(QCloseEvent* event) {
    session_.Quitting = true;
    event->accept();
    emit closeBoxClosed();
}

}  // namespace kesto
