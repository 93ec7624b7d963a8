#include "ui/AliasForm.h"

#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStringView>
#include <algorithm>
#include <limits>

#include "session/EngineView.h"
#include "sites/HotlistFormat.h"
#include "sites/Sites.h"
#include "ui/Twips.h"

namespace kesto {

namespace {

template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    widget->setAccessibleName(QLatin1String(name));
    return widget;
}

// The window's own picture: a card of the card index in the window's colours, 16 colours.
QIcon HotlistIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    p.setBrush(QColor(255, 255, 0));
    p.drawRect(3, 6, 25, 21);
    p.setBrush(QColor(0, 0, 255));
    p.drawRect(3, 6, 25, 5);
    p.setPen(QColor(128, 128, 128));
    for (int y = 15; y <= 24; y += 3) {
        p.drawLine(7, y, 24, y);
    }
    p.setPen(QColor(255, 0, 0));
    p.drawLine(7, 15, 15, 15);
    p.end();
    return QIcon(pixmap);
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, QRect geometry) {
    auto* label = Named(new QLabel(QLatin1String(caption), parent), name);
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleDescription(label->text());
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(9.75);
    font.setBold(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    label->setAutoFillBackground(false);
    return label;
}

QLineEdit* MakeBox(QWidget* parent, const char* name, QRect geometry) {
    auto* box = Named(new QLineEdit(parent), name);
    box->setGeometry(geometry);
    box->setMaxLength(std::numeric_limits<int>::max());
    return box;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, QRect geometry) {
    // A push button is announced by its caption (without the "&" of its access key), as a
    // listener hears what the user sees.
    auto* button = new QPushButton(QLatin1String(caption), parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    // No button is pressed by Enter unless it is clicked or activated by its own key.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// Case-insensitive order for the list, ties in hotlist order.
bool ListOrder(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

// The first site in hotlist order of exactly that name, or -1.
int FirstSiteNamed(const QVector<SiteRecord>& sites, const QString& name) {
    for (int row = 0; row < sites.size(); ++row) {
        if (sites[row].name == name) {
            return row;
        }
    }
    return -1;
}

}  // namespace

AliasForm::AliasForm(Sites& sites, QWidget* parent) : QDialog(parent), sites_(sites) {
    // No accessible name of its own: a window is announced by its title.
    setObjectName(QStringLiteral("AliasForm"));
    setWindowTitle(QStringLiteral("HotList Manager"));
    setWindowIcon(HotlistIcon());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(palette);
    setAutoFillBackground(true);
    setFixedSize(ClientWidth, ClientHeight);
    move(555 / TwipsPerPixel, 885 / TwipsPerPixel);

    MakeLabel(this, "Label1", "Site Name", Twips(0, 360, 1575, 375));
    SiteBox = Named(new QComboBox(this), "SiteBox");
    SiteBox->setGeometry(Twips(1680, 360, 2895, 315));
    SiteBox->setEditable(true);
    // The list keeps its own order; typing never adds to it, and the type-ahead below is the
    // only completion.
    SiteBox->setInsertPolicy(QComboBox::NoInsert);
    SiteBox->setCompleter(nullptr);
    SiteBox->setMaxVisibleItems(10);
    QLineEdit* edit = SiteBox->lineEdit();
    Named(edit, "SiteBox");
    edit->setMaxLength(std::numeric_limits<int>::max());
    // The combo box keeps the keyboard focus and hands each key on to its edit field, so the
    // type-ahead watches the combo box.
    SiteBox->installEventFilter(this);

    MakeLabel(this, "Label2", "Host Address", Twips(120, 840, 1455, 375));
    HostAddressBox = MakeBox(this, "HostAddressBox", Twips(1680, 840, 2895, 285));
    HostAddressBox->setToolTip(
        QStringLiteral("host or host:port: encrypted when the server offers it\n"
                       "ftpes://host[:port]: encrypted (explicit TLS) or not at all\n"
                       "ftps://host[:port]: implicit TLS, port 990 unless given\n"
                       "ftp://host[:port]: plain FTP only"));
    MakeLabel(this, "Label3", "User Name", Twips(120, 1320, 1455, 375));
    UserNameBox = MakeBox(this, "UserNameBox", Twips(1680, 1320, 2895, 285));
    MakeLabel(this, "Label4", "Password", Twips(120, 1800, 1455, 375));
    PasswordBox = MakeBox(this, "PasswordBox", Twips(1680, 1800, 2895, 285));
    PasswordBox->setEchoMode(QLineEdit::Password);
    PasswordBox->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    MakeLabel(this, "Label5", "Starting Dir", Twips(0, 2280, 1575, 375));
    StartingDirBox = MakeBox(this, "StartingDirBox", Twips(1680, 2280, 2895, 285));

    DeleteButton = MakeButton(this, "DeleteButton", "&Delete", Twips(0, 2760, 1455, 495));
    SaveButton = MakeButton(this, "SaveButton", "&Save", Twips(1560, 2760, 1455, 495));
    CancelButton = MakeButton(this, "CancelButton", "&Cancel", Twips(3120, 2760, 1455, 495));

    QWidget::setTabOrder(SiteBox, HostAddressBox);
    QWidget::setTabOrder(HostAddressBox, UserNameBox);
    QWidget::setTabOrder(UserNameBox, PasswordBox);
    QWidget::setTabOrder(PasswordBox, StartingDirBox);
    QWidget::setTabOrder(StartingDirBox, DeleteButton);
    QWidget::setTabOrder(DeleteButton, SaveButton);
    QWidget::setTabOrder(SaveButton, CancelButton);

    connect(SiteBox, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { showChosenSite(index); });
    connect(SaveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(DeleteButton, &QPushButton::clicked, this, [this] { remove(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });

    // The type-ahead starts afresh with every opening: a prefix typed in an earlier one would
    // make the next name a mix of both.
    sites_.TypedPrefix.clear();
    sites_.TypedMatch.clear();
    fill();
    SiteBox->setFocus(Qt::OtherFocusReason);
}

AliasForm::~AliasForm() {
    // Closing the dialog moves the focus away, and the combo box then reports a choice of its
    // own; by now this window is half gone and must hear nothing of it.
    SiteBox->removeEventFilter(this);
    disconnect(SiteBox, nullptr, this, nullptr);
}

void AliasForm::fill() {
    QStringList names;
    for (const SiteRecord& site : sites_.session.SiteTable) {
        names << site.name;
    }
    std::stable_sort(names.begin(), names.end(), ListOrder);
    SiteBox->clear();
    SiteBox->addItems(names);
    // A combo box chooses its first entry by itself; this one opens with nothing chosen.
    SiteBox->setCurrentIndex(-1);
    SiteBox->setEditText(QString());
}

void AliasForm::showChosenSite(int listIndex) {
    if (listIndex < 0) {
        return;
    }
    const int row = FirstSiteNamed(sites_.session.SiteTable, SiteBox->itemText(listIndex));
    if (row >= 0) {
        showSiteFields(row);
    }
}

void AliasForm::showSiteFields(int row) {
    SiteRecord& site = sites_.session.SiteTable[row];
    // The password box shows the password: it is fetched for this site alone.
    sites_.hotlist.FetchPassword(site);
    HostAddressBox->setText(site.host);
    UserNameBox->setText(site.user);
    PasswordBox->setText(site.password);
    StartingDirBox->setText(site.startDir);
}

void AliasForm::emptyFields() {
    HostAddressBox->clear();
    UserNameBox->clear();
    PasswordBox->clear();
    StartingDirBox->clear();
}

bool AliasForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == SiteBox) {
        if (event->type() == QEvent::KeyPress) {
            typeAheadStep(static_cast<QKeyEvent*>(event));
        } else if (event->type() == QEvent::KeyRelease) {
            typeAheadDisplay();
        }
    }
    // The edit field and the combo box take the key afterwards in any case.
    return QDialog::eventFilter(watched, event);
}

void AliasForm::typeAheadStep(const QKeyEvent* key) {
    QString& prefix = sites_.TypedPrefix;
    const QString text = key->text();
    // A field the user emptied, or whose whole text the key replaces, starts a new prefix.
    const QLineEdit* edit = SiteBox->lineEdit();
    if (edit->text().isEmpty() ||
        (edit->hasSelectedText() && edit->selectedText() == edit->text())) {
        prefix.clear();
    }
    int code = 0;
    if (key->key() == Qt::Key_Backspace) {
        code = 8;
    } else if (text.isEmpty()) {
        return;  // not a character: arrows, function keys, modifiers
    } else {
        code = text.at(0).unicode();
    }

    if (code == 8) {
        if (prefix.isEmpty()) {
            emptyFields();
            SiteBox->setEditText(QString());
            return;
        }
        prefix.chop(prefix.size() >= 2 && prefix.back().isLowSurrogate() ? 2 : 1);
    } else if (code > 31 && code != 127) {
        prefix += text;
    } else if (code != 0) {
        return;  // Tab, Enter, Escape and the other control characters change nothing
    }

    const int n = prefix.size();
    const QVector<SiteRecord>& table = sites_.session.SiteTable;
    for (int row = 0; row < table.size(); ++row) {
        if (QStringView(table[row].name).left(n).compare(prefix, Qt::CaseInsensitive) == 0) {
            sites_.TypedMatch = table[row].name;
            SiteBox->lineEdit()->setCursorPosition(n);
            showSiteFields(row);
            return;
        }
    }
    sites_.TypedMatch = prefix;
    emptyFields();
}

void AliasForm::typeAheadDisplay() {
    const QString& prefix = sites_.TypedPrefix;
    if (prefix.isEmpty()) {
        return;
    }
    QLineEdit* edit = SiteBox->lineEdit();
    edit->setText(sites_.TypedMatch);
    edit->setCursorPosition(prefix.size());
}

void AliasForm::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Enter:
        case Qt::Key_Return:
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void AliasForm::save() {
    const Sites::Added saved =
        sites_.AddSite({SiteBox->currentText(), HostAddressBox->text(), UserNameBox->text(),
                        PasswordBox->text(), StartingDirBox->text()});
    if (!saved.message.isEmpty()) {
        sites_.view.ShowMessage(saved.message);
    }
    if (saved.added) {
        accept();
    }
}

void AliasForm::remove() {
    QVector<SiteRecord>& table = sites_.session.SiteTable;
    QString failed;
    if (table.size() > 1) {
        // The chosen entry shows in the edit field, and so does a name only typed: either way
        // the site to go is the first one of that name, and with none of that name nothing goes.
        const int row = FirstSiteNamed(table, SiteBox->currentText());
        if (row < 0) {
            return;
        }
        const SiteRecord gone = table.takeAt(row);
        failed = sites_.hotlist.SaveHotlist();
        sites_.hotlist.ForgetPassword(gone);
    } else {
        const QVector<SiteRecord> gone = table;
        table.clear();
        failed = sites_.hotlist.RemoveHotlistFile();
        for (const SiteRecord& site : gone) {
            sites_.hotlist.ForgetPassword(site);
        }
    }
    if (!failed.isEmpty()) {
        sites_.view.ShowMessage(failed);
    }
    sites_.SyncSiteMenu();
    // The list shows the sites that are left; the fields keep what they showed, so Save can put
    // the site back.
    const QString shown = SiteBox->currentText();
    fill();
    SiteBox->setEditText(shown);
}

}  // namespace kesto
