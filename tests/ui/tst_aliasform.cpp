// The HotList Manager driven as a user drives it (keys into SiteBox, clicks on the buttons) on
// the offscreen platform, with the real hotlist file, the real site menu and the real password
// store (run under tests/with-services.sh).

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QUuid>
#include <QtTest>
#include <memory>

#include "app/Program.h"
#include "rules/HotlistFormat.h"
#include "sites/Sites.h"
#include "support/ProgramFixture.h"
#include "ui/AliasForm.h"

using namespace kesto;
using kesto::test::Run;

namespace {

// The braces fill SiteRecord by position: name, host, user, password, directory. Fields left out
// are empty strings.
SiteRecord Site(const QString& name, const QString& host, const QString& user = {},
                const QString& password = {}, const QString& dir = {}) {
    return SiteRecord{name, host, user, password, dir};
}

// Splits a hotlist file into its lines. The file holds one line with the count and five for each
// site, so two sites make 1 + 2 * 5 = 11 lines. The last line end leaves an empty part, which is
// dropped; only one is, so a surplus empty line at the end still shows up as a difference.
QStringList Lines(const QByteArray& file) {
    QStringList out = QString::fromUtf8(file).split(QStringLiteral("\r\n"));
    if (!out.isEmpty() && out.last().isEmpty()) {
        out.removeLast();
    }
    return out;
}

}  // namespace

// Each test prepares the sites with startWith(), opens the window, acts on it and then compares up
// to three places that must agree: the site table in the session, the hotlist file and the
// CONNECTION menu. After Save or Delete a test waits for done() before it looks at them.
class TestAliasForm : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void layoutAndLook();
    void keyboardOrderAndFocus();
    void enterAndEscapeDoNothing();
    void closeBoxIsCancel();
    void opensModallyFromOneCall();

    void emptyHotlistNamesFirstSite();
    void listSortedWithoutCase();
    void typeAheadIgnoresCase();
    void typeAheadEarlierInFileWins();
    void backspaceToEmptyPrefixShowsFirstSite();
    void backspaceWithNothingTyped();
    void arrowAfterTypingRestoresTypedMatch();
    void typedPrefixStartsAfresh_data();
    void typedPrefixStartsAfresh();

    void saveAddsLastSite();
    void saveDuplicateAndEmptyName();
    void saveRefusesBadFields_data();
    void saveRefusesBadFields();
    void saveRefusedWhenFull();
    void saveWhenFileCannotBeWritten();
    void cancelWritesNothing();

    void deleteMiddleOfThree();
    void deleteOnlySite();
    void deleteWithEmptyHotlistAndNoFile();
    void deleteTypedName_data();
    void deleteTypedName();
    void deleteThenSaveMovesSiteToEnd();

  private:
    // A hotlist already saved: the table, the file and the menu, as after a start.
    void startWith(const QVector<SiteRecord>& table);
    AliasForm* open();
    QLineEdit* edit() const { return form_->SiteBox->lineEdit(); }
    // Keys go where the keyboard focus is, as a user's keys do.
    QWidget* focus() const {
        // With no focus widget, for instance when the window did not become active, the keys go to
        // the edit field of SiteBox.
        return QApplication::focusWidget() ? QApplication::focusWidget() : edit();
    }
    void type(const QString& text) { QTest::keyClicks(focus(), text); }
    void press(Qt::Key key) { QTest::keyClick(focus(), key); }
    // The store has taken what Save or Delete gave it: the buttons are back.
    bool done() const {
        // To be called after the click: with the button enabled already it returns at once. It
        // looks at the enabled state and not at visibility, so it serves a Save that closed the
        // window as well as one that was refused.
        return QTest::qWaitFor([this] { return form_->SaveButton->isEnabled(); },
                               test::kEventWaitMs);
    }
    QStringList listEntries() const;
    QStringList boxes() const;
    QStringList menuSites() const;
    // The path is relative, so this reads the program's file only while the current directory is
    // the one the program works in.
    QByteArray file() const { return test::ReadAll(QStringLiteral("ftpalias.dat")); }

    // The program's own sites: the table, the hotlist file, the store and the type-ahead.
    Sites& sites() const { return fx_->engine().sites; }

    // Declared before form_ and so destroyed after it; the form works on the sites that the
    // fixture owns.
    std::unique_ptr<test::ProgramFixture> fx_;
    std::unique_ptr<AliasForm> form_;
};

void TestAliasForm::init() {
    fx_ = std::make_unique<test::ProgramFixture>();
    fx_->build();
}

void TestAliasForm::cleanup() {
    // The form goes first, since it was built on the fixture's sites.
    form_.reset();
    fx_.reset();
}

// Puts the table into the session, saves it and lets the program read it back, so the test starts
// from what really went through the file. A failed QCOMPARE in here marks the test as failed but
// leaves only this helper; the calling test goes on.
void TestAliasForm::startWith(const QVector<SiteRecord>& table) {
    fx_->s().SiteTable = table;
    QCOMPARE(Run(sites().hotlist.SaveHotlist()), QString());
    sites().StartUp();  // reads the file back and builds the menu
    // A site lost on the way through the file is noticed here and not as a puzzling difference
    // later in the test.
    QCOMPARE(fx_->s().SiteCount(), table.size());
}

// Opens a new window without a nested event loop, so the test keeps control. On a second call the
// new form is built before the old one is destroyed, because the assignment releases the old one
// last.
AliasForm* TestAliasForm::open() {
    form_ = std::make_unique<AliasForm>(sites());
    form_->show();
    if (!QTest::qWaitForWindowActive(form_.get())) {
        // Only a warning: the test goes on, and keys that land in the wrong place then fail its
        // own comparisons.
        qWarning("HotList Manager did not become active");
    }
    return form_.get();
}

QStringList TestAliasForm::listEntries() const {
    QStringList out;
    for (int i = 0; i < form_->SiteBox->count(); ++i) {
        out << form_->SiteBox->itemText(i);
    }
    return out;
}

// The four fields beside the site name, in the order host, user, password, directory. Tests
// compare the whole list, so a field that was not filled or not cleared is noticed.
QStringList TestAliasForm::boxes() const {
    return {form_->HostAddressBox->text(), form_->UserNameBox->text(), form_->PasswordBox->text(),
            form_->StartingDirBox->text()};
}

// Reads the site names from the menu and checks on the way that the FTPSite family has the same
// order. A disagreement is added to the list as an extra text, so the caller's comparison fails
// and prints what was wrong.
QStringList TestAliasForm::menuSites() const {
    // What the CONNECTION menu shows below the separator, checked against the family.
    const QList<QAction*> actions = fx_->c().CONNECTION->actions();
    // Element 0 of the family is the separator itself, and element k is the action k places below
    // it. With the separator at 4, the action at 5 has to be FTPSite 1.
    const int separator = actions.indexOf(fx_->c().FTPSite.value(0));
    QStringList out;
    for (int i = separator + 1; i < actions.size(); ++i) {
        out << actions[i]->text();
        const int k = i - separator;
        if (fx_->c().FTPSite.value(k) != actions[i]) {
            out << QStringLiteral("<FTPSite %1 out of place>").arg(k);
        }
    }
    // The family has one element more than there are names, for the separator. With no sites it
    // therefore holds exactly one, and leftovers of deleted sites are found here.
    if (fx_->c().FTPSite.size() != out.size() + 1) {
        out << QStringLiteral("<family holds %1 elements>").arg(fx_->c().FTPSite.size());
    }
    return out;
}

void TestAliasForm::layoutAndLook() {
    open();
    QCOMPARE(form_->windowTitle(), QStringLiteral("HotList Manager"));
    // The size of old at the start (the offscreen screen has 96 dots per inch), or what the
    // controls need; it can be resized and maximised.
    QCOMPARE(form_->size(), QSize(309, 221).expandedTo(form_->minimumSizeHint()));
    // A window of fixed size would have its own small size as the maximum; Qt's value for no limit
    // is far above 10000.
    QVERIFY(form_->maximumSize().width() > 10000);
    QVERIFY(form_->windowFlags() & Qt::WindowMaximizeButtonHint);
    QCOMPARE(form_->pos(), QPoint(37, 59));
    QVERIFY(!form_->windowIcon().isNull());

    // What assistive technology hears: a push button its caption, every other control its name.
    // Each caption stands left of its box in the box's row, the rows in the order of old, the
    // buttons below them from left to right.
    const struct {
        const char* name;
        int row;
        const char* heard = nullptr;  // nullptr: the name
    } controls[] = {
        {"Label1", 0},
        {"SiteBox", 0},
        {"Label2", 1},
        {"HostAddressBox", 1},
        {"Label3", 2},
        {"UserNameBox", 2},
        {"Label4", 3},
        {"PasswordBox", 3},
        {"Label5", 4},
        {"StartingDirBox", 4},
        {"DeleteButton", 5, "Delete"},
        {"SaveButton", 5, "Save"},
        {"CancelButton", 5, "Cancel"},
    };
    auto place = [this](const char* name) {
        // Only direct children are searched, because the edit field inside the combo box is called
        // SiteBox too. A missing widget gives an empty rectangle.
        auto* w = form_->findChild<QWidget*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
        return w ? w->geometry() : QRect();
    };
    // Stays invalid until the first control has been seen, so that one is compared with nothing.
    QRect before;
    for (const auto& c : controls) {
        auto* w = form_->findChild<QWidget*>(QLatin1String(c.name), Qt::FindDirectChildrenOnly);
        QVERIFY2(w, c.name);
        QVERIFY2(form_->rect().contains(w->geometry()), c.name);
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(w);
        QVERIFY2(heard, c.name);
        QCOMPARE(heard->text(QAccessible::Name), QLatin1String(c.heard ? c.heard : c.name));
        if (before.isValid()) {
            // Two controls count as one row when the vertical centre of the second lies inside the
            // height of the first. Comparing the tops would not do, as a caption and its box may
            // differ in height.
            const bool sameRow = w->geometry().center().y() > before.top() &&
                                 w->geometry().center().y() < before.bottom();
            if (sameRow) {
                QVERIFY2(w->geometry().left() > before.right(), c.name);
            } else {
                // A new row has to start below the whole of the control before it, which also
                // excludes overlapping.
                QVERIFY2(w->geometry().top() > before.bottom(), c.name);
            }
        }
        before = w->geometry();
    }
    // Grown, the boxes take the width; the buttons stay at the bottom.
    const int boxWidth = place("HostAddressBox").width();
    form_->resize(900, 600);
    // Lets the layout handle the new size before any geometry is read.
    QCoreApplication::processEvents();
    // From a width of 309 the window grows by 591 pixels, and more than 400 of them have to reach
    // the box.
    QVERIFY(place("HostAddressBox").width() > boxWidth + 400);
    // At a height of 600 the buttons must end below 560, while the last box must end above 300:
    // the extra height goes between them.
    QVERIFY(place("CancelButton").bottom() > form_->height() - 40);
    QVERIFY(place("StartingDirBox").bottom() < form_->height() / 2);

    const QStringList captions{"Site Name", "Host Address", "User Name", "Password",
                               "Starting Dir"};
    for (int i = 0; i < captions.size(); ++i) {
        auto* label = form_->findChild<QLabel*>(QStringLiteral("Label%1").arg(i + 1));
        QCOMPARE(label->text(), captions[i]);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(label->alignment() & Qt::AlignRight);
        // The desktop's font and colours, the captions bold.
        QVERIFY(label->font().bold());
        QCOMPARE(label->font().pointSizeF(), QApplication::font().pointSizeF());
        QCOMPARE(label->palette().color(QPalette::WindowText),
                 QApplication::palette().color(QPalette::WindowText));
        QVERIFY(!label->autoFillBackground());
        QCOMPARE(label->accessibleDescription(), captions[i]);
    }
    for (auto* b : {form_->DeleteButton, form_->SaveButton, form_->CancelButton}) {
        // Neither default nor automatically default, so Enter in a field presses no button.
        // enterAndEscapeDoNothing() checks the effect.
        QVERIFY(!b->isDefault());
        QVERIFY(!b->autoDefault());
    }
    QCOMPARE(form_->DeleteButton->text(), QStringLiteral("&Delete"));
    QCOMPARE(form_->SaveButton->text(), QStringLiteral("&Save"));
    QCOMPARE(form_->CancelButton->text(), QStringLiteral("&Cancel"));

    // SiteBox's edit field carries the name as well; every box starts empty, without limit.
    QVERIFY(form_->SiteBox->isEditable());
    QCOMPARE(edit()->objectName(), QStringLiteral("SiteBox"));
    QCOMPARE(edit()->accessibleName(), QStringLiteral("SiteBox"));
    QCOMPARE(edit()->text(), QString());
    QCOMPARE(boxes(), QStringList(4, QString()));
    // Longer than the 32767 characters a QLineEdit takes unless told otherwise, so a field left at
    // that limit would cut the text.
    const QString longText(40000, QLatin1Char('x'));
    form_->HostAddressBox->setText(longText);
    QCOMPARE(form_->HostAddressBox->text(), longText);

    // Asterisks, not the style's dots.
    QTest::mouseClick(form_->PasswordBox, Qt::LeftButton);
    QTest::keyClicks(form_->PasswordBox, QStringLiteral("abc"));
    QCOMPARE(form_->PasswordBox->text(), QStringLiteral("abc"));
    // text() keeps the real characters; only displayText() shows what is on the screen.
    QCOMPARE(form_->PasswordBox->displayText(), QStringLiteral("***"));
}

void TestAliasForm::keyboardOrderAndFocus() {
    open();
    QVERIFY(form_->SiteBox->hasFocus());
    QStringList order;
    // Seven stops after SiteBox and one more step, which has to come round to SiteBox again.
    for (int i = 0; i < 8; ++i) {
        press(Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(order, (QStringList{"HostAddressBox", "UserNameBox", "PasswordBox", "StartingDirBox",
                                 "DeleteButton", "SaveButton", "CancelButton", "SiteBox"}));
    // Tab is no character for the type-ahead.
    QCOMPARE(sites().TypedPrefix, QString());
}

void TestAliasForm::enterAndEscapeDoNothing() {
    startWith({Site("alpha", "h1")});
    open();
    type(QStringLiteral("al"));
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        press(key);
        QVERIFY(form_->isVisible());
    }
    press(Qt::Key_Tab);  // onto HostAddressBox, then further to a button
    // Five steps from HostAddressBox: UserNameBox, PasswordBox, StartingDirBox, DeleteButton,
    // SaveButton. A Return pressed there would save a second site if it worked as a click.
    for (int i = 0; i < 5; ++i) {
        press(Qt::Key_Tab);
    }
    QCOMPARE(QApplication::focusWidget(), form_->SaveButton);
    press(Qt::Key_Return);
    press(Qt::Key_Escape);
    QVERIFY(form_->isVisible());
    // The prefix is still what was typed: none of Return, Enter, Escape or Tab was added to it or
    // cleared it.
    QCOMPARE(sites().TypedPrefix, QStringLiteral("al"));
    QCOMPARE(fx_->s().SiteCount(), 1);
    QCOMPARE(menuSites(), QStringList{"alpha"});
}

void TestAliasForm::closeBoxIsCancel() {
    startWith({Site("alpha", "h1")});
    const QByteArray before = file();
    open();
    // Something is typed first, so that closing the window has an entry to discard.
    type(QStringLiteral("new"));
    form_->close();
    QVERIFY(!form_->isVisible());
    QCOMPARE(form_->result(), int(QDialog::Rejected));
    QCOMPARE(file(), before);
    QCOMPARE(menuSites(), QStringList{"alpha"});
}

void TestAliasForm::opensModallyFromOneCall() {
    startWith({Site("alpha", "h1")});
    bool sawModal = false;
    // Set up before the trigger, because a modal window may hold the call until it is closed. The
    // function then runs inside the window's own event loop and closes it through Cancel.
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<AliasForm*>(QApplication::activeModalWidget());
        if (form == nullptr) {
            return;
        }
        // The one entry in the list shows that the window opened this way was filled from the
        // hotlist, not just shown. The flag stays false if no such window was found.
        sawModal = form->isModal() && form->SiteBox->count() == 1;
        form->CancelButton->click();
    });
    fx_->c().MAINTENANCE->trigger();
    QVERIFY(test::NoModalWindow());
    QVERIFY(sawModal);
}

void TestAliasForm::emptyHotlistNamesFirstSite() {
    // An empty hotlist is still a file: the count line alone, with no site after it.
    QCOMPARE(file(), QByteArray("0\r\n"));
    QCOMPARE(menuSites(), QStringList());
    open();
    QCOMPARE(form_->SiteBox->count(), 0);
    type(QStringLiteral("Fi"));
    QCOMPARE(edit()->text(), QStringLiteral("Fi"));
    QCOMPARE(boxes(), QStringList(4, QString()));
    press(Qt::Key_Backspace);
    QCOMPARE(edit()->text(), QStringLiteral("F"));
    // Backspace has left "F", so these four letters complete "First". With no sites nothing is
    // filled in at any point: the text stays as typed and the boxes stay empty.
    type(QStringLiteral("irst"));
    QCOMPARE(edit()->text(), QStringLiteral("First"));
    QCOMPARE(sites().TypedMatch, QStringLiteral("First"));
    QCOMPARE(boxes(), QStringList(4, QString()));
}

void TestAliasForm::listSortedWithoutCase() {
    startWith({Site("zeta", "hz", "uz", "pz", "/z"), Site("alpha", "ha", "ua", "pa", "/a"),
               Site("Beta", "hb")});
    // The menu keeps the order of the file, while the list in the window is sorted. Sorting by
    // character code would put "Beta" before "alpha", as capitals come first there.
    QCOMPARE(menuSites(), (QStringList{"zeta", "alpha", "Beta"}));
    open();
    QCOMPARE(listEntries(), (QStringList{"alpha", "Beta", "zeta"}));
    QCOMPARE(form_->SiteBox->currentIndex(), -1);
    QCOMPARE(edit()->text(), QString());
    press(Qt::Key_Down);
    QCOMPARE(form_->SiteBox->currentIndex(), 0);
    QCOMPARE(edit()->text(), QStringLiteral("alpha"));
    // The boxes have to be found by the site and not by the row: row 0 of the list is the second
    // record of the table.
    QCOMPARE(boxes(), (QStringList{"ha", "ua", "pa", "/a"}));
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    QCOMPARE(edit()->text(), QStringLiteral("zeta"));
    QCOMPARE(boxes(), (QStringList{"hz", "uz", "pz", "/z"}));
}

void TestAliasForm::typeAheadIgnoresCase() {
    startWith({Site("zeta", "hz"), Site("alpha", "ha", "ua", "pa", "/a")});
    open();
    type(QStringLiteral("AL"));
    QCOMPARE(edit()->text(), QStringLiteral("alpha"));
    QCOMPARE(edit()->cursorPosition(), 2);  // the caret stands after what was typed
    QVERIFY(!edit()->hasSelectedText());
    QCOMPARE(boxes(), (QStringList{"ha", "ua", "pa", "/a"}));
    type(QStringLiteral("x"));
    // The letter is added to what was typed and not to the completion: "AL" and "x" make "ALx", in
    // the letter case of the user, not "alphax". No site matches, so the boxes are emptied.
    QCOMPARE(edit()->text(), QStringLiteral("ALx"));
    QCOMPARE(boxes(), QStringList(4, QString()));
    QCOMPARE(sites().TypedPrefix, QStringLiteral("ALx"));
    press(Qt::Key_Backspace);
    // Taking the "x" away leaves the prefix "AL", and the match is looked up again.
    QCOMPARE(edit()->text(), QStringLiteral("alpha"));
    QCOMPARE(boxes(), (QStringList{"ha", "ua", "pa", "/a"}));
}

void TestAliasForm::typeAheadEarlierInFileWins() {
    // The two orders differ on purpose: alpine is first in the file, alpha is first in the list.
    // "alp" fits both, so the result tells which order the search follows; "alph" then fits only
    // alpha.
    startWith({Site("alpine", "h-alpine"), Site("alpha", "h-alpha")});
    open();
    QCOMPARE(listEntries(), (QStringList{"alpha", "alpine"}));
    type(QStringLiteral("alp"));
    QCOMPARE(edit()->text(), QStringLiteral("alpine"));
    QCOMPARE(form_->HostAddressBox->text(), QStringLiteral("h-alpine"));
    type(QStringLiteral("h"));
    QCOMPARE(edit()->text(), QStringLiteral("alpha"));
    QCOMPARE(form_->HostAddressBox->text(), QStringLiteral("h-alpha"));
}

void TestAliasForm::backspaceToEmptyPrefixShowsFirstSite() {
    // The first site of the file is the last one in the sorted list, so showing alpha here would
    // mean the search ran over the list.
    startWith({Site("zeta", "hz", "uz"), Site("alpha", "ha", "ua")});
    open();
    type(QStringLiteral("a"));
    QCOMPARE(form_->HostAddressBox->text(), QStringLiteral("ha"));
    press(Qt::Key_Backspace);
    // An empty prefix matches every name: the first site of the file is shown.
    QCOMPARE(sites().TypedPrefix, QString());
    QCOMPARE(sites().TypedMatch, QStringLiteral("zeta"));
    QCOMPARE(form_->HostAddressBox->text(), QStringLiteral("hz"));
    QCOMPARE(form_->UserNameBox->text(), QStringLiteral("uz"));
}

void TestAliasForm::backspaceWithNothingTyped() {
    startWith({Site("alpha", "ha", "ua", "pa", "/a")});
    open();
    press(Qt::Key_Down);
    QCOMPARE(edit()->text(), QStringLiteral("alpha"));
    QCOMPARE(boxes(), (QStringList{"ha", "ua", "pa", "/a"}));
    // The arrow key chose a site but typed nothing, so there is no letter to take back and the
    // whole entry is cleared. A Backspace that removes the only typed letter shows the first site
    // instead, as in the test above.
    press(Qt::Key_Backspace);
    QCOMPARE(edit()->text(), QString());
    QCOMPARE(boxes(), QStringList(4, QString()));
}

void TestAliasForm::arrowAfterTypingRestoresTypedMatch() {
    startWith({Site("zeta", "hz"), Site("alpha", "ha")});
    open();
    type(QStringLiteral("z"));
    QCOMPARE(edit()->text(), QStringLiteral("zeta"));
    // The arrow chooses alpha and shows it; its release puts the typed match back.
    QTest::keyPress(focus(), Qt::Key_Down);
    QCOMPARE(edit()->text(), QStringLiteral("alpha"));
    QCOMPARE(form_->HostAddressBox->text(), QStringLiteral("ha"));
    // Press and release are sent apart, since each changes the field: the press moves the
    // selection, the release runs the type-ahead's part.
    QTest::keyRelease(focus(), Qt::Key_Down);
    QCOMPARE(edit()->text(), QStringLiteral("zeta"));
    // Only the name goes back. The boxes still show alpha, so after this the name and the host
    // belong to different sites.
    QCOMPARE(form_->HostAddressBox->text(), QStringLiteral("ha"));
}

void TestAliasForm::typedPrefixStartsAfresh_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("reopened") << QStringLiteral("reopen");
    QTest::newRow("whole-text-typed-over") << QStringLiteral("select-all");
    QTest::newRow("field-emptied") << QStringLiteral("empty");
}

// "Work" typed in one go and "Home" in the next must not make "WorkHome": the prefix starts
// afresh when the window opens, when the whole text is typed over and when the field is emptied.
void TestAliasForm::typedPrefixStartsAfresh() {
    QFETCH(QString, how);
    // The names are chosen so that a prefix kept by mistake is seen: "al" followed by "t" would
    // make "alt" and find alto with host "ht", while a fresh "t" finds tango with "hg".
    startWith({Site("alpha", "ha"), Site("alto", "ht"), Site("tango", "hg")});
    open();
    type(QStringLiteral("al"));
    QCOMPARE(edit()->text(), QStringLiteral("alpha"));
    if (how == QLatin1String("reopen")) {
        form_->CancelButton->click();
        QVERIFY(!form_->isVisible());
        open();
        QCOMPARE(edit()->text(), QString());
        QCOMPARE(boxes(), QStringList(4, QString()));
    } else if (how == QLatin1String("select-all")) {
        // The next key replaces the selected text, as when a user types over the whole field.
        edit()->selectAll();
    } else {
        edit()->clear();
    }
    type(QStringLiteral("t"));
    QCOMPARE(sites().TypedPrefix, QStringLiteral("t"));
    QCOMPARE(edit()->text(), QStringLiteral("tango"));
    QCOMPARE(form_->HostAddressBox->text(), QStringLiteral("hg"));
}

void TestAliasForm::saveAddsLastSite() {
    startWith({Site("zeta", "hz")});
    open();
    // A new random value for each run, so a password left in the store by an earlier run cannot
    // pass for this one, and finding it in the file cannot be chance.
    const QString password = QUuid::createUuid().toString(QUuid::WithoutBraces);
    type(QStringLiteral("Work & Play"));
    QTest::keyClicks(form_->HostAddressBox, QStringLiteral("ftp.example.org:2121"));
    QTest::keyClicks(form_->UserNameBox, QStringLiteral("anna"));
    QTest::keyClicks(form_->PasswordBox, password);
    QTest::keyClicks(form_->StartingDirBox, QStringLiteral("/pub, old"));
    QTest::mouseClick(form_->SaveButton, Qt::LeftButton);
    QVERIFY(done());

    QVERIFY(!form_->isVisible());
    QCOMPARE(form_->result(), int(QDialog::Accepted));
    QCOMPARE(fx_->messages, QStringList());
    // The new site comes last, whatever its place in the alphabet. Its fourth field, the password,
    // is an empty pair of quotes, and the comma in the directory stays inside its quotes.
    QCOMPARE(Lines(file()),
             (QStringList{"2", "\"zeta\"", "\"hz\"", "\"\"", "\"\"", "\"\"", "\"Work & Play\"",
                          "\"ftp.example.org:2121\"", "\"anna\"", "\"\"", "\"/pub, old\""}));
    QCOMPARE(menuSites(), (QStringList{"zeta", "Work & Play"}));
    QVERIFY(!file().contains(password.toUtf8()));

    // The next start finds the password in the store.
    Session next;
    CredentialStore store;
    Hotlist hotlist(next, store);
    QVERIFY(hotlist.LoadHotlist().message.isEmpty());
    QCOMPARE(next.SiteCount(), 2);
    // Indexes start at 0: zeta is 0 and the site just saved is 1.
    QCOMPARE(Run(hotlist.FetchPassword(1)), password);
}

void TestAliasForm::saveDuplicateAndEmptyName() {
    startWith({Site("alpha", "h1", "u1")});
    open();
    type(QStringLiteral("alpha"));
    QCOMPARE(form_->HostAddressBox->text(), QStringLiteral("h1"));
    // Typing the name filled in "h1"; changing the host afterwards tells the new record from the
    // old one.
    form_->HostAddressBox->setText(QStringLiteral("h2"));
    form_->SaveButton->click();
    QVERIFY(done());
    // A name that exists already is no update: Save adds a second record and leaves the first
    // alone, so the menu shows the name twice.
    QCOMPARE(fx_->s().SiteCount(), 2);
    QCOMPARE(fx_->s().SiteTable[1].host, QStringLiteral("h2"));
    QCOMPARE(menuSites(), (QStringList{"alpha", "alpha"}));

    // Nothing typed at all: a site with an empty name and an empty menu entry. (Backspace with
    // nothing typed first, so the prefix of the last opening is gone.)
    open();
    press(Qt::Key_Backspace);
    press(Qt::Key_Backspace);
    press(Qt::Key_Backspace);
    press(Qt::Key_Backspace);
    press(Qt::Key_Backspace);
    press(Qt::Key_Backspace);
    QCOMPARE(sites().TypedPrefix, QString());
    QCOMPARE(edit()->text(), QString());
    form_->SaveButton->click();
    QVERIFY(done());
    QCOMPARE(fx_->s().SiteCount(), 3);
    QCOMPARE(menuSites(), (QStringList{"alpha", "alpha", ""}));
    QCOMPARE(Lines(file()).mid(11), (QStringList{"\"\"", "\"\"", "\"\"", "\"\"", "\"\""}));
}

// Each row puts one forbidden text into one box and names a part of the message expected for it. A
// quote would end a quoted field of the file early, and a line break would shift the fields that
// follow.
void TestAliasForm::saveRefusesBadFields_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("messagePart");
    QTest::newRow("quote-in-name") << "SiteBox"
                                   << "my \"best\""
                                   << "double quote";
    QTest::newRow("quote-in-dir") << "StartingDirBox"
                                  << "/a\"b"
                                  << "double quote";
    QTest::newRow("line-end-in-host") << "HostAddressBox"
                                      << "h\r\nSITE x"
                                      << "line break";
    QTest::newRow("line-end-in-user") << "UserNameBox"
                                      << "u\nPASS x"
                                      << "line break";
    QTest::newRow("nul-in-password")
        << "PasswordBox" << QStringLiteral("p%1q").arg(QChar(0)) << "NUL";
}

void TestAliasForm::saveRefusesBadFields() {
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, messagePart);
    startWith({Site("alpha", "h1")});
    const QByteArray before = file();
    open();
    // A valid name first, so that in the rows for other boxes only the tested one is at fault. In
    // the SiteBox row the bad text replaces it.
    type(QStringLiteral("new"));
    // Pasted text: no key of the keyboard types these.
    auto* target = box == QLatin1String("SiteBox")
                       ? edit()
                       : form_->findChild<QLineEdit*>(box, Qt::FindDirectChildrenOnly);
    QVERIFY(target);
    target->setText(text);
    form_->SaveButton->click();
    QVERIFY(done());
    QCOMPARE(fx_->messages.size(), 1);
    QVERIFY2(fx_->messages[0].contains(messagePart), qPrintable(fx_->messages[0]));
    // A refused Save keeps the window open with its entries, and the table, the file and the menu
    // must all be as before.
    QVERIFY(form_->isVisible());
    QCOMPARE(fx_->s().SiteCount(), 1);
    QCOMPARE(file(), before);
    QCOMPARE(menuSites(), QStringList{"alpha"});
}

void TestAliasForm::saveRefusedWhenFull() {
    QVector<SiteRecord> full;
    // Fills the table exactly to the limit, so the next site is the first one too many.
    for (int k = 1; k <= MaxSites; ++k) {
        full.append(Site(QStringLiteral("s%1").arg(k), QStringLiteral("h")));
    }
    startWith(full);
    const QByteArray before = file();
    open();
    type(QStringLiteral("one more"));
    form_->SaveButton->click();
    QVERIFY(done());
    QCOMPARE(fx_->messages.size(), 1);
    // The number is written out here and not taken from MaxSites, so a change to the limit means a
    // change to this line.
    QVERIFY(fx_->messages[0].contains(QStringLiteral("100")));
    QVERIFY(form_->isVisible());
    QCOMPARE(fx_->s().SiteCount(), MaxSites);
    QCOMPARE(file(), before);
    QCOMPARE(menuSites().size(), MaxSites);
}

void TestAliasForm::saveWhenFileCannotBeWritten() {
    startWith({Site("alpha", "h1")});
    QVERIFY(QFile::remove(QStringLiteral("ftpalias.dat")));
    // A folder with the file's name makes the write fail even for a user who may write everywhere,
    // where taking away permissions would not.
    QVERIFY(QDir().mkdir(QStringLiteral("ftpalias.dat")));
    open();
    type(QStringLiteral("beta"));
    form_->SaveButton->click();
    QVERIFY(done());
    // Told, and the run goes on with the site in the table and the menu.
    QCOMPARE(fx_->messages.size(), 1);
    QVERIFY(fx_->messages[0].contains(QStringLiteral("cannot be written")));
    // Unlike a refused entry, a failed write closes the window: the site counts as saved for this
    // run, and only the file lacks it.
    QVERIFY(!form_->isVisible());
    QCOMPARE(menuSites(), (QStringList{"alpha", "beta"}));
}

void TestAliasForm::cancelWritesNothing() {
    startWith({Site("alpha", "h1")});
    const QByteArray before = file();
    open();
    // Two fields are filled in, so Cancel has a complete entry to throw away.
    type(QStringLiteral("beta"));
    QTest::keyClicks(form_->HostAddressBox, QStringLiteral("h2"));
    QTest::mouseClick(form_->CancelButton, Qt::LeftButton);
    QVERIFY(!form_->isVisible());
    QCOMPARE(fx_->s().SiteCount(), 1);
    QCOMPARE(file(), before);
    QCOMPARE(menuSites(), QStringList{"alpha"});
}

void TestAliasForm::deleteMiddleOfThree() {
    startWith({Site("one", "h1"), Site("two", "h2"), Site("three", "h3")});
    open();
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    // The third row of the list is the second record of the file. Deleting by row number would
    // remove "three" instead.
    press(Qt::Key_Down);  // one, three, two
    QCOMPARE(edit()->text(), QStringLiteral("two"));
    QTest::mouseClick(form_->DeleteButton, Qt::LeftButton);
    QVERIFY(done());
    QVERIFY(form_->isVisible());
    QCOMPARE(fx_->messages, QStringList());
    QCOMPARE(Lines(file()), (QStringList{"2", "\"one\"", "\"h1\"", "\"\"", "\"\"", "\"\"",
                                         "\"three\"", "\"h3\"", "\"\"", "\"\"", "\"\""}));
    QCOMPARE(menuSites(), (QStringList{"one", "three"}));
    // The list shows the sites left; the fields keep showing what they showed.
    QCOMPARE(listEntries(), (QStringList{"one", "three"}));
    QCOMPARE(edit()->text(), QStringLiteral("two"));
    QCOMPARE(form_->HostAddressBox->text(), QStringLiteral("h2"));
    // Delete followed by Cancel keeps the deletion.
    form_->CancelButton->click();
    QCOMPARE(fx_->s().SiteCount(), 2);
    // One count line and five for each of the two sites left.
    QCOMPARE(Lines(file()).size(), 11);
}

void TestAliasForm::deleteOnlySite() {
    startWith({Site("only", "h", "u", "pw-only")});
    open();
    // No site has this name, yet the only site is deleted: with one site left, Delete does not go
    // by the name. With several sites an unknown name deletes nothing, as the "delta" row of
    // deleteTypedName() shows.
    type(QStringLiteral("whatever"));
    form_->DeleteButton->click();
    QVERIFY(done());
    // Deleting the last site removes the file itself and does not write a count of 0.
    QVERIFY(!QFile::exists(QStringLiteral("ftpalias.dat")));
    QCOMPARE(fx_->s().SiteCount(), 0);
    QCOMPARE(menuSites(), QStringList());
    QCOMPARE(fx_->messages, QStringList());
    // The stored password is looked up by site name and host, and must be gone with the site.
    QCOMPARE(Run(CredentialStore().Read(QStringLiteral("only"), QStringLiteral("h"))), QString());
    // A second Delete finds no file: no error.
    form_->DeleteButton->click();
    QVERIFY(done());
    QCOMPARE(fx_->messages, QStringList());
    form_->CancelButton->click();

    // The next start creates the file again.
    Session next;
    CredentialStore store;
    Hotlist hotlist(next, store);
    // created tells that the file was missing and has been written anew with a count of 0.
    QVERIFY(hotlist.LoadHotlist().created);
    QCOMPARE(file(), QByteArray("0\r\n"));
}

void TestAliasForm::deleteWithEmptyHotlistAndNoFile() {
    // The start has written an empty hotlist, so the file is removed to get Delete with neither a
    // site nor a file. It must not create one.
    QVERIFY(QFile::remove(QStringLiteral("ftpalias.dat")));
    open();
    form_->DeleteButton->click();
    QVERIFY(done());
    QCOMPARE(fx_->messages, QStringList());
    QVERIFY(form_->isVisible());
    QVERIFY(!QFile::exists(QStringLiteral("ftpalias.dat")));
    QCOMPARE(menuSites(), QStringList());
}

void TestAliasForm::deleteTypedName_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("pasted");
    // The names expected in the table after Delete, in file order; all four of them when nothing
    // was to be deleted.
    QTest::addColumn<QStringList>("left");
    // "be" completes to beta by the type-ahead; the name shown is the one deleted, the first
    // site of that name in the file.
    QTest::newRow("typed-prefix") << "be" << false << QStringList{"alpha", "gamma", "beta"};
    QTest::newRow("typed-whole-name") << "beta" << false << QStringList{"alpha", "gamma", "beta"};
    QTest::newRow("typed-other-case-completes")
        << "BE" << false << QStringList{"alpha", "gamma", "beta"};
    QTest::newRow("typed-no-such-site")
        << "delta" << false << QStringList{"alpha", "beta", "gamma", "beta"};
    // Pasted text gets no completion: letter case then tells two names apart.
    QTest::newRow("pasted-other-case")
        << "BETA" << true << QStringList{"alpha", "beta", "gamma", "beta"};
    QTest::newRow("pasted-name") << "gamma" << true << QStringList{"alpha", "beta", "beta"};
}

void TestAliasForm::deleteTypedName() {
    QFETCH(QString, text);
    QFETCH(bool, pasted);
    QFETCH(QStringList, left);
    // Two sites are called beta, and only the hosts "h2" and "h4" tell which of them was removed.
    startWith({Site("alpha", "h1"), Site("beta", "h2"), Site("gamma", "h3"), Site("beta", "h4")});
    const QByteArray before = file();
    open();
    if (pasted) {
        // setText() sends no key, so the type-ahead does not run and the text stays exactly as
        // given.
        edit()->setText(text);
    } else {
        type(text);
    }
    form_->DeleteButton->click();
    QVERIFY(done());
    QStringList names;
    for (const SiteRecord& s : fx_->s().SiteTable) {
        names << s.name;
    }
    QCOMPARE(names, left);
    QCOMPARE(menuSites(), left);
    if (left == QStringList{"alpha", "gamma", "beta"}) {
        // The beta left at index 2 must be the one with "h4": the first of the two in the file was
        // deleted.
        QCOMPARE(fx_->s().SiteTable[2].host, QStringLiteral("h4"));
    }
    if (left.size() == 4) {
        // With nothing deleted the file must be the same byte for byte; otherwise it must be what
        // the table gives when formatted.
        QCOMPARE(file(), before);
    } else {
        QCOMPARE(file(), FormatHotlist(fx_->s().SiteTable));
    }
}

void TestAliasForm::deleteThenSaveMovesSiteToEnd() {
    startWith({Site("one", "h1", "u1", "", "/1"), Site("two", "h2", "u2", "", "/2"),
               Site("three", "h3")});
    open();
    press(Qt::Key_Down);  // one
    form_->DeleteButton->click();
    QVERIFY(done());
    QCOMPARE(menuSites(), (QStringList{"two", "three"}));
    // Delete left the fields filled, so Save adds the same site again, now as the last: one, two,
    // three becomes two, three and then two, three, one.
    form_->SaveButton->click();
    QVERIFY(done());
    QVERIFY(!form_->isVisible());
    QCOMPARE(menuSites(), (QStringList{"two", "three", "one"}));
    // Lines from 11 on are the third site. User and directory came back from the fields on the
    // screen, as the record itself was already deleted.
    QCOMPARE(Lines(file()).mid(11), (QStringList{"\"one\"", "\"h1\"", "\"u1\"", "\"\"", "\"/1\""}));
}

QTEST_MAIN(TestAliasForm)
#include "tst_aliasform.moc"
