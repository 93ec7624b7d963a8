/*
 * Builds the connect form, hands its contents on as a site, and keeps a newest-first list of the
 * entries connected to. The constructor creates the controls into the shared MainControls, loads
 * the stored entries and wires the signals. After that Connect and Enter go through connectNow,
 * which remembers the entry before it emits the site, while Save only emits what Site() reads from
 * the fields. recent_ is the list in memory; the settings hold it under numbered keys and the host
 * box shows it in the same order, so a box index is also an index into recent_.
 */
#include "ui/QuickConnectBar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <limits>

#include "rules/HostText.h"
#include "sites/Settings.h"
#include "ui/LabelAccessibility.h"
#include "ui/MainControls.h"

namespace kesto {

namespace {

// Keys count from 1 while recent_ counts from 0: the newest entry, recent_.at(0), has its host
// under QuickConnect/Recent1.Host.
QString RecentKey(int k, const char* field) {
    return QStringLiteral("QuickConnect/Recent%1.%2").arg(k).arg(QLatin1String(field));
}

// Hands the widget back with its own type, so that a control can be created, named and assigned in
// one expression.
template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    widget->setAccessibleName(QLatin1String(name));
    return widget;
}

// The & in the text marks the letter that moves the focus to the buddy. QLabel does so only when a
// buddy is set, so the field must be created before its caption.
QLabel* Caption(QWidget* parent, const char* name, const char* text, QWidget* buddy) {
    auto* label = Named(new QLabel(QLatin1String(text), parent), name);
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(buddy);
    AnnounceLabelText(label);
    return label;
}

}  // namespace

QuickConnectBar::QuickConnectBar(Settings& settings, MainControls& ui, QWidget* parent)
    : QWidget(parent), settings_(settings), ui_(ui) {
    setObjectName(QStringLiteral("QuickConnectBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    ui_.QuickHost = Named(new QComboBox(this), "QuickHost");
    ui_.QuickHost->setEditable(true);
    // Enter would otherwise add the typed text as an item, and the items would no longer match
    // recent_ index by index.
    ui_.QuickHost->setInsertPolicy(QComboBox::NoInsert);
    ui_.QuickHost->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ui_.QuickHost->setMinimumContentsLength(6);
    Named(ui_.QuickHost->lineEdit(), "QuickHost");
    // A line edit stops at 32767 characters by default, and longer text is cut without a word.
    ui_.QuickHost->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    ui_.QuickHost->lineEdit()->setPlaceholderText(QStringLiteral("ftp.example.org"));
    ui_.QuickHost->setToolTip(
        QStringLiteral("host or host:port: encrypted when the server offers it\n"
                       "ftpes://host[:port]: encrypted (explicit TLS) or not at all\n"
                       "ftps://host[:port]: implicit TLS, port 990 unless given\n"
                       "ftp://host[:port]: plain FTP only"));
    ui_.QuickUser = Named(new QLineEdit(this), "QuickUser");
    ui_.QuickUser->setPlaceholderText(QStringLiteral("anonymous"));
    ui_.QuickPassword = Named(new QLineEdit(this), "QuickPassword");
    ui_.QuickPassword->setEchoMode(QLineEdit::Password);
    ui_.QuickPort = Named(new QLineEdit(this), "QuickPort");
    ui_.QuickPort->setValidator(new QIntValidator(1, 65535, ui_.QuickPort));
    ui_.QuickPort->setPlaceholderText(QStringLiteral("21"));
    // The fields share what the window gives them (little at its starting size, more when it
    // grows); the port always has room for five digits.
    ui_.QuickPort->setFixedWidth(
        ui_.QuickPort->fontMetrics().horizontalAdvance(QStringLiteral("655350")) + 12);
    // A push button is announced by its caption; no button is pressed by Enter of its own.
    ui_.QuickConnectButton = new QPushButton(QStringLiteral("C&onnect"), this);
    ui_.QuickConnectButton->setObjectName(QStringLiteral("QuickConnectButton"));
    ui_.QuickSaveButton = new QPushButton(QStringLiteral("Save as &Site"), this);
    ui_.QuickSaveButton->setObjectName(QStringLiteral("QuickSaveButton"));
    for (QPushButton* b : {ui_.QuickConnectButton, ui_.QuickSaveButton}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    row->addWidget(Caption(this, "QuickHostLabel", "&Host", ui_.QuickHost));
    row->addWidget(ui_.QuickHost, 3);
    row->addWidget(Caption(this, "QuickUserLabel", "&User", ui_.QuickUser));
    row->addWidget(ui_.QuickUser, 2);
    row->addWidget(Caption(this, "QuickPasswordLabel", "Pass&word", ui_.QuickPassword));
    row->addWidget(ui_.QuickPassword, 2);
    row->addWidget(Caption(this, "QuickPortLabel", "Po&rt", ui_.QuickPort));
    row->addWidget(ui_.QuickPort);
    row->addWidget(ui_.QuickConnectButton);
    row->addWidget(ui_.QuickSaveButton);

    for (int k = 1; k <= RecentCount; ++k) {
        // A slot without a host counts as empty and the gap closes: with hosts only in slots 1 and
        // 3, recent_ holds two entries and slot 3 becomes index 1.
        const Entry e{settings_.Text(RecentKey(k, "Host")), settings_.Text(RecentKey(k, "User")),
                      settings_.Text(RecentKey(k, "Port"))};
        if (!e.host.isEmpty()) {
            recent_.append(e);
        }
    }
    fillRecent();

    auto enable = [this] {
        const bool any = !ui_.QuickHost->currentText().trimmed().isEmpty();
        ui_.QuickConnectButton->setEnabled(any);
        ui_.QuickSaveButton->setEnabled(any);
    };
    // Run once by hand, since the signal is connected only below. fillRecent has left the host
    // field empty, so both buttons start disabled.
    enable();
    connect(ui_.QuickHost, &QComboBox::editTextChanged, this, enable);
    // activated comes only from the user's choice, not from index changes made in code, so
    // fillRecent never fills the other fields.
    connect(ui_.QuickHost, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { showRecent(index); });
    connect(ui_.QuickConnectButton, &QPushButton::clicked, this, [this] { connectNow(); });
    connect(ui_.QuickSaveButton, &QPushButton::clicked, this, [this] { emit saveChosen(Site()); });
    for (QLineEdit* edit :
         {ui_.QuickHost->lineEdit(), ui_.QuickUser, ui_.QuickPassword, ui_.QuickPort}) {
        connect(edit, &QLineEdit::returnPressed, this, [this] { connectNow(); });
    }
}

SiteRecord QuickConnectBar::Site() const {
    const QString host = ui_.QuickHost->currentText().trimmed();
    const QString user = ui_.QuickUser->text();
    // An empty text, or one that is no number up to 65535, gives 0 here, so 0 means that no port
    // was given.
    const quint16 port = ui_.QuickPort->text().toUShort();
    SiteRecord site;
    site.host = HostTextWithPort(host, port);
    site.name = site.host;
    site.user = user.isEmpty() ? QStringLiteral("anonymous") : user;
    site.password = ui_.QuickPassword->text();
    return site;
}

void QuickConnectBar::connectNow() {
    const QString host = ui_.QuickHost->currentText().trimmed();
    // Enter in a field gets here even while the Connect button is disabled, so the host is checked
    // again.
    if (host.isEmpty()) {
        return;
    }
    // The user is kept as typed, not as the "anonymous" that Site() puts in, so an entry without a
    // user stays without one. remember puts the host text back after refilling the box, which
    // Site() then reads.
    remember({host, ui_.QuickUser->text(), ui_.QuickPort->text()});
    emit connectChosen(Site());
}

// Moves the entry to the front, or adds it there. Only an entry equal in host, user and port is
// replaced: the same host with another user is a second entry. The argument must not refer into
// recent_, since removeAll would take it away before prepend reads it.
void QuickConnectBar::remember(const Entry& entry) {
    recent_.removeAll(entry);
    recent_.prepend(entry);
    while (recent_.size() > RecentCount) {
        recent_.removeLast();
    }
    // A new first entry shifts the others, so every slot is written again. With three entries,
    // slots 1 to 3 are set and 4 to 8 removed, so nothing stale comes back at the next start.
    for (int k = 1; k <= RecentCount; ++k) {
        if (k <= recent_.size()) {
            const Entry& e = recent_.at(k - 1);
            settings_.SetText(RecentKey(k, "Host"), e.host);
            settings_.SetText(RecentKey(k, "User"), e.user);
            settings_.SetText(RecentKey(k, "Port"), e.port);
        } else {
            for (const char* field : {"Host", "User", "Port"}) {
                settings_.Remove(RecentKey(k, field));
            }
        }
    }
    // What the user typed stays in the field; the list below it changes.
    const QString typed = ui_.QuickHost->currentText();
    fillRecent();
    ui_.QuickHost->setEditText(typed);
    emit settingsChanged();
}

void QuickConnectBar::fillRecent() {
    QComboBox* box = ui_.QuickHost;
    // Keeps editTextChanged from switching the buttons while the items change. They are brought up
    // to date afterwards, by enable() in the constructor and by setEditText in remember.
    const QSignalBlocker quiet(box);
    box->clear();
    for (const Entry& e : std::as_const(recent_)) {
        box->addItem(e.user.isEmpty() ? e.host : QStringLiteral("%1  (%2)").arg(e.host, e.user));
    }
    // The first item added to an empty box becomes current and its text lands in the field; both
    // are undone here.
    box->setCurrentIndex(-1);
    box->setEditText(QString());
}

void QuickConnectBar::showRecent(int index) {
    if (index < 0 || index >= recent_.size()) {
        return;
    }
    const Entry& e = recent_.at(index);
    // The box has already put the item's text into the field, such as "example.org  (ann)". It is
    // replaced by the host alone, which is what Site() needs.
    ui_.QuickHost->setEditText(e.host);
    ui_.QuickUser->setText(e.user);
    ui_.QuickPort->setText(e.port);
    // Never kept: the password is typed again (or the site saved).
    ui_.QuickPassword->clear();
}

}  // namespace kesto
