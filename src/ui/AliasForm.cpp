#include "ui/AliasForm.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStringView>
#include <algorithm>
#include <limits>

#include "core/EngineView.h"
#include "rules/HotlistFormat.h"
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

// The captions: the desktop's font, bold, right of nothing and right-aligned before their box.
QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption) {
    auto* label = Named(new QLabel(QLatin1String(caption), parent), name);
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleDescription(label->text());
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setAutoFillBackground(false);
    return label;
}

QLineEdit* MakeBox(QWidget* parent, const char* name) {
    auto* box = Named(new QLineEdit(parent), name);
    box->setMaxLength(std::numeric_limits<int>::max());
    return box;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption) {
    // A push button is announced by its caption (without the "&" of its access key), as a
    // listener hears what the user sees.
    auto* button = new QPushButton(QLatin1String(caption), parent);
    button->setObjectName(QLatin1String(name));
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
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setModal(true);
    setSizeGripEnabled(true);

    auto* grid = new QGridLayout(this);
    auto addRow = [grid](int row, QLabel* label, QWidget* box) {
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row, 1);
    };
    SiteBox = Named(new QComboBox(this), "SiteBox");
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
    addRow(0, MakeLabel(this, "Label1", "Site Name"), SiteBox);

    HostAddressBox = MakeBox(this, "HostAddressBox");
    HostAddressBox->setToolTip(
        QStringLiteral("host or host:port: encrypted when the server offers it\n"
                       "ftpes://host[:port]: encrypted (explicit TLS) or not at all\n"
                       "ftps://host[:port]: implicit TLS, port 990 unless given\n"
                       "ftp://host[:port]: plain FTP only"));
    addRow(1, MakeLabel(this, "Label2", "Host Address"), HostAddressBox);
    UserNameBox = MakeBox(this, "UserNameBox");
    addRow(2, MakeLabel(this, "Label3", "User Name"), UserNameBox);
    PasswordBox = MakeBox(this, "PasswordBox");
    PasswordBox->setEchoMode(QLineEdit::Password);
    PasswordBox->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    addRow(3, MakeLabel(this, "Label4", "Password"), PasswordBox);
    StartingDirBox = MakeBox(this, "StartingDirBox");
    addRow(4, MakeLabel(this, "Label5", "Starting Dir"), StartingDirBox);
    grid->setColumnStretch(1, 1);
    // Room the window gains goes above the buttons: they stay at the bottom.
    grid->setRowStretch(5, 1);

    DeleteButton = MakeButton(this, "DeleteButton", "&Delete");
    SaveButton = MakeButton(this, "SaveButton", "&Save");
    CancelButton = MakeButton(this, "CancelButton", "&Cancel");
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {DeleteButton, SaveButton, CancelButton}) {
        buttons->addWidget(b, 1);
    }
    grid->addLayout(buttons, 6, 0, 1, 2);

    // The size of old, scaled from 96 dots per inch to the screen's, and never smaller than the
    // controls need.
    const QScreen* screen = this->screen();
    const qreal scale = screen != nullptr ? screen->logicalDotsPerInch() / 96.0 : 1.0;
    resize(QSize(qRound(ClientWidth * scale), qRound(ClientHeight * scale))
               .expandedTo(minimumSizeHint()));
    move(qRound(555 / TwipsPerPixel * scale), qRound(885 / TwipsPerPixel * scale));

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
    const SiteRecord& site = sites_.session.SiteTable[row];
    HostAddressBox->setText(site.host);
    UserNameBox->setText(site.user);
    PasswordBox->setText(site.password);
    StartingDirBox->setText(site.startDir);
    const int shown = ++shownSite_;
    if (!site.passwordPending) {
        return;
    }
    // The password box shows the password: it is fetched for this site alone, and shown when the
    // store has answered while the fields still show the site.
    sites_.hotlist.FetchPassword(row).then(
        [self = QPointer<AliasForm>(this), shown](const QString& password) {
            if (self && self->shownSite_ == shown) {
                self->PasswordBox->setText(password);
            }
        });
}

void AliasForm::emptyFields() {
    ++shownSite_;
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

void AliasForm::setWorking(bool working) {
    working_ = working;
    for (QPushButton* b : {DeleteButton, SaveButton, CancelButton}) {
        b->setEnabled(!working);
    }
}

void AliasForm::save() {
    if (working_) {
        return;
    }
    // The buttons wait until the store has the password.
    setWorking(true);
    sites_
        .AddSite({SiteBox->currentText(), HostAddressBox->text(), UserNameBox->text(),
                  PasswordBox->text(), StartingDirBox->text()})
        .then([self = QPointer<AliasForm>(this)](const Sites::Added& saved) {
            if (!self) {
                return;
            }
            self->setWorking(false);
            if (!saved.message.isEmpty()) {
                self->sites_.view.ShowMessage(saved.message);
            }
            if (saved.added) {
                self->accept();
            }
        });
}

void AliasForm::remove() {
    if (working_) {
        return;
    }
    QVector<SiteRecord>& table = sites_.session.SiteTable;
    int row = -1;
    if (table.size() > 1) {
        // The chosen entry shows in the edit field, and so does a name only typed: either way
        // the site to go is the first one of that name, and with none of that name nothing goes.
        row = FirstSiteNamed(table, SiteBox->currentText());
        if (row < 0) {
            return;
        }
    }
    setWorking(true);
    removeSite(row).then([self = QPointer<AliasForm>(this)](const QString& failed) {
        if (!self) {
            return;
        }
        self->setWorking(false);
        if (!failed.isEmpty()) {
            self->sites_.view.ShowMessage(failed);
        }
        self->sites_.SyncSiteMenu();
        // The list shows the sites that are left; the fields keep what they showed, so Save can
        // put the site back.
        const QString shown = self->SiteBox->currentText();
        self->fill();
        self->SiteBox->setEditText(shown);
    });
}

QCoro::Task<QString> AliasForm::removeSite(int row) {
    // The sites, not this window, after the first wait: it may be gone by the time the store
    // has answered.
    Sites& sites = sites_;
    QVector<SiteRecord>& table = sites.session.SiteTable;
    if (row >= 0) {
        const SiteRecord gone = table.takeAt(row);
        const QString failed = co_await sites.hotlist.SaveHotlist();
        co_await sites.hotlist.ForgetPassword(gone);
        co_return failed;
    }
    const QVector<SiteRecord> gone = table;
    table.clear();
    const QString failed = sites.hotlist.RemoveHotlistFile();
    for (const SiteRecord& site : gone) {
        co_await sites.hotlist.ForgetPassword(site);
    }
    co_return failed;
}

}  // namespace kesto
