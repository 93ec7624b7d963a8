// What assistive technology hears of the windows, asked through Qt's accessibility interfaces
// (what AT-SPI serves on Linux): a window by its title, a push button by its caption, every
// other control by its name from the original layout; and objectName stays that name everywhere.

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "app/Program.h"
#include "support/TestSupport.h"
#include "ui/AliasForm.h"
#include "ui/ExistingFileForm.h"
#include "ui/MessageBox.h"

using namespace kesto;
using namespace kesto::test;

namespace {

// The marker text makes a missing interface fail the comparison with a readable value instead of a
// crash on a null pointer.
QString NameOf(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

QAccessible::Role RoleOf(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->role() : QAccessible::NoRole;
}

// The controls of the two windows by their names in the layout.
const QStringList kMainControls{"LocalDrive",
                                "LocalDirectory",
                                "LocalFiles",
                                "FileNameTransferring",
                                "FileBar",
                                "PercentLabel",
                                "Label14",
                                "TimeRemaining",
                                "Label1",
                                "RemoteHostName",
                                "Label4",
                                "CurrentDirectoryBox",
                                "RemoteHostDirectory",
                                "RemoteHostFiles",
                                "Shape2",
                                "Label5",
                                "StatusBox",
                                "Label7",
                                "CurrentFileNumber",
                                "Label9",
                                "TotalFileNumber",
                                "Label11",
                                "Throughput",
                                "Label13"};
const QStringList kManagerControls{"Label1",      "Label2",        "Label3",         "Label4",
                                   "Label5",      "SiteBox",       "HostAddressBox", "UserNameBox",
                                   "PasswordBox", "StartingDirBox"};

}  // namespace

// Each test runs against a program and a HotList Manager built anew by init(). The _data slots
// fill the rows that the slot of the same name fetches, and window() turns the row's "main" or
// "manager" into the widget to look at.
class TestAccessibility : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void windowsByTheirTitles_data();
    void windowsByTheirTitles();
    void buttonsByTheirCaptions_data();
    void buttonsByTheirCaptions();
    void controlsByTheirNames_data();
    void controlsByTheirNames();
    void messageBoxByItsTitle();
    void existingFileWindow();

  private:
    QWidget* window(const QString& which);

    // The members are destroyed in reverse order, so even without cleanup() the manager goes
    // before the program it refers to, and the program before its directory.
    std::unique_ptr<ScopedWorkDir> dir_;
    std::unique_ptr<Program> program_;
    std::unique_ptr<AliasForm> manager_;
};

// The order matters: the working directory has to be current before the program starts up in it,
// and the manager needs the sites and the main window of a program that is already there.
void TestAccessibility::init() {
    dir_ = std::make_unique<ScopedWorkDir>();
    CredentialStore::Options store;
    // A service name of its own, passed on to the program's password store through its options.
    store.service = QStringLiteral("KESTO-test-accessibility");
    program_ = std::make_unique<Program>(store);
    // Replaced by a function that does nothing, so that a call to it does not end the test
    // process.
    program_->EndProgram = [] {};
    program_->StartUp();
    program_->form().show();
    manager_ = std::make_unique<AliasForm>(program_->engine().sites, &program_->form());
    // Shown without being modal, so the main window and the manager are both open and neither
    // blocks the other while a test looks at them.
    manager_->setModal(false);
    manager_->show();
}

// The reverse of init(): the manager was built on the program's sites and main window and must not
// outlive them.
void TestAccessibility::cleanup() {
    manager_.reset();
    program_.reset();
    dir_.reset();
}

QWidget* TestAccessibility::window(const QString& which) {
    if (which == QLatin1String("main")) {
        return &program_->form();
    }
    // Every value other than "main" gives the manager, so a misspelt row would test the wrong
    // window without an error here.
    return manager_.get();
}

void TestAccessibility::windowsByTheirTitles_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("heard");
    QTest::addColumn<int>("role");
    // The role is stored as an int in the table and the result of RoleOf() is cast the same way
    // for the comparison.
    QTest::newRow("main window") << "main"
                                 << "MainForm"
                                 << "KESTO" << int(QAccessible::Window);
    QTest::newRow("HotList Manager") << "manager"
                                     << "AliasForm"
                                     << "HotList Manager" << int(QAccessible::Dialog);
}

void TestAccessibility::windowsByTheirTitles() {
    QFETCH(QString, which);
    QFETCH(QString, objectName);
    QFETCH(QString, heard);
    QFETCH(int, role);
    QWidget* w = window(which);
    // Three separate things are held apart here: objectName stays the name in the layout, while
    // the title is both what the window shows and what is heard. For the manager that is
    // "AliasForm" against "HotList Manager".
    QCOMPARE(w->objectName(), objectName);
    QCOMPARE(w->windowTitle(), heard);
    QCOMPARE(NameOf(w), heard);
    QCOMPARE(int(RoleOf(w)), role);
}

void TestAccessibility::buttonsByTheirCaptions_data() {
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("heard");
    QTest::newRow("Delete") << "DeleteButton"
                            << "&Delete"
                            << "Delete";
    QTest::newRow("Save") << "SaveButton"
                          << "&Save"
                          << "Save";
    QTest::newRow("Cancel") << "CancelButton"
                            << "&Cancel"
                            << "Cancel";
}

void TestAccessibility::buttonsByTheirCaptions() {
    QFETCH(QString, objectName);
    QFETCH(QString, caption);
    QFETCH(QString, heard);
    // The search starts from the manager alone, so this test needs no "which" column as the others
    // do.
    auto* button = manager_->findChild<QPushButton*>(objectName);
    QVERIFY(button);
    QCOMPARE(button->text(), caption);
    QCOMPARE(NameOf(button), heard);
    QCOMPARE(RoleOf(button), QAccessible::Button);
    // The access key stays a key, not a word.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
    QAccessibleActionInterface* actions = iface->actionInterface();
    QVERIFY(actions);
    // The expected key is made from the first letter heard, "Alt+D" for "Delete". That works only
    // because the ampersand stands before the first letter in each of the three captions; a
    // caption such as "Re&name" would need a column for its key.
    QVERIFY(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction())
                .contains(QStringLiteral("Alt+") + heard.left(1)));
}

// Every named control keeps its name, and no widget with a name is heard otherwise, except the
// windows and push buttons above.
void TestAccessibility::controlsByTheirNames_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("main window") << "main" << kMainControls;
    QTest::newRow("HotList Manager") << "manager" << kManagerControls;
}

void TestAccessibility::controlsByTheirNames() {
    QFETCH(QString, which);
    QFETCH(QStringList, names);
    QWidget* w = window(which);
    // First direction: from the list of names to the widgets. A control that was renamed or
    // removed fails here with its name in the message.
    for (const QString& name : names) {
        QWidget* control = w->findChild<QWidget*>(name);
        QVERIFY2(control, qPrintable(name));
        QCOMPARE(control->accessibleName(), name);
        // What is asked depends on the control: a plain one must be heard by its name, an editable
        // combo box through its edit field, and for a combo box that cannot be edited the
        // accessibleName checked above is all that is compared.
        auto* combo = qobject_cast<QComboBox*>(control);
        if (combo == nullptr) {
            QCOMPARE(NameOf(control), name);
        } else if (combo->isEditable()) {
            // Qt on Linux reports a combo box's text as its name (a listener hears what it
            // holds); the edit field inside carries the name.
            QCOMPARE(NameOf(combo->lineEdit()), name);
        }
    }
    // Second direction: from the widgets back to the names, at any depth. This catches a control
    // that is missing from the lists but carries an accessible name different from its objectName.
    // Names starting with "qt_" belong to Qt's own inner widgets, and a widget without an
    // accessible name has nothing to compare.
    for (QWidget* child : w->findChildren<QWidget*>()) {
        const QString name = child->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) ||
            child->accessibleName().isEmpty()) {
            continue;
        }
        // A button or window that gets this far has been given an accessible name, which would be
        // heard in place of its caption or title, so it fails the test.
        QVERIFY2(!qobject_cast<QAbstractButton*>(child) && !child->isWindow(), qPrintable(name));
        QCOMPARE(child->accessibleName(), name);
    }
}

// The message box is a window too: titled "MORLEN", its one button "OK".
void TestAccessibility::messageBoxByItsTitle() {
    manager_->hide();
    QString boxName;
    QString buttonName;
    // The box is read from the event loop by a timer started before the call. This works whether
    // the call returns at once or only after the box is closed, because it is the timer that
    // accepts the box.
    QTimer look;
    look.setInterval(10);
    connect(&look, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            return;
        }
        // Stopped before anything else, so no further tick reads the box again. A stopped timer is
        // also the sign, awaited below, that the box was found.
        look.stop();
        boxName = NameOf(box);
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        // A box without an OK button leaves the name empty, which then fails the comparison with
        // "OK" below.
        buttonName = ok ? NameOf(ok) : QString();
        box->accept();
    });
    look.start();
    ShowMorlenMessage(&program_->form(), QStringLiteral("Can't Open Connection!"));
    QTRY_VERIFY_WITH_TIMEOUT(!look.isActive(), kesto::test::kEventWaitMs);
    QCOMPARE(boxName, QStringLiteral("MORLEN"));
    QCOMPARE(buttonName, QStringLiteral("OK"));
}

// The question on a file that is there already, as assistive technology gets it: the window by
// its title, the question's text readable, each answer a push button by its caption, the new name
// and "For all remaining" by what they are, and Skip the default.
void TestAccessibility::existingFileWindow() {
    manager_->hide();
    ExistingFileQuestion question;
    question.text = QStringLiteral("a.txt already exists in /home/u. Replace it?");
    question.name = QStringLiteral("a.txt");
    question.newName = QStringLiteral("a (1).txt");
    // With both options on, the test expects the Resume button and the check box for the remaining
    // files among the controls.
    question.resumable = true;
    question.forAllOffered = true;
    // The form lives on the stack, so it is gone at the end of this function, before cleanup()
    // destroys the main window it was given.
    ExistingFileForm form(question, &program_->form());
    form.show();
    QCOMPARE(NameOf(&form), QStringLiteral("MORLEN"));
    QCOMPARE(RoleOf(&form), QAccessible::Dialog);
    QAccessibleInterface* text = QAccessible::queryAccessibleInterface(form.ExistingFileText);
    QVERIFY(text);
    // The question is looked for in the description, the property that carries a text apart from
    // the control's name.
    QCOMPARE(text->text(QAccessible::Description), question.text);
    QStringList captions;
    for (QPushButton* b : form.findChildren<QPushButton*>()) {
        QCOMPARE(RoleOf(b), QAccessible::Button);
        QCOMPARE(NameOf(b), b->text());
        captions << NameOf(b);
    }
    QCOMPARE(captions, (QStringList{QStringLiteral("&Overwrite"), QStringLiteral("&Resume"),
                                    QStringLiteral("Re&name"), QStringLiteral("&Skip")}));
    QCOMPARE(NameOf(form.NewName), QStringLiteral("NewName"));
    QCOMPARE(RoleOf(form.NewName), QAccessible::EditableText);
    QAccessibleInterface* name = QAccessible::queryAccessibleInterface(form.NewName);
    // The name says which field this is and the value says what it holds, so the proposed "a
    // (1).txt" must come as the value.
    QCOMPARE(name->text(QAccessible::Value), question.newName);
    QCOMPARE(RoleOf(form.ForAllRemaining), QAccessible::CheckBox);
    QCOMPARE(NameOf(form.ForAllRemaining), QStringLiteral("For all remaining files"));
    QAccessibleInterface* skip = QAccessible::queryAccessibleInterface(form.SkipButton);
    // The default button is the one Enter presses in a dialog, so an unthinking Enter must skip
    // the file and not overwrite it.
    QVERIFY(skip->state().defaultButton);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
