#include "ui/ExistingFileForm.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "ui/LabelAccessibility.h"
#include "ui/MessageBox.h"

namespace kesto {

namespace {

ExistingFileHandler& Handler() {
    static ExistingFileHandler handler;
    return handler;
}

}  // namespace

ExistingFileForm::ExistingFileForm(const ExistingFileQuestion& question, QWidget* parent)
    : QDialog(parent) {
    InstallLabelAccessibility();
    setObjectName(QStringLiteral("ExistingFileForm"));
    // A window is announced by its title: the program's questions are all titled so.
    setWindowTitle(QStringLiteral("MORLEN"));
    setAccessibleName(windowTitle());
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    // The names in it come from the server and the disk: never markup.
    ExistingFileText = new QLabel(this);
    ExistingFileText->setObjectName(QStringLiteral("ExistingFileText"));
    ExistingFileText->setAccessibleName(QStringLiteral("ExistingFileText"));
    ExistingFileText->setTextFormat(Qt::PlainText);
    ExistingFileText->setText(question.text);
    ExistingFileText->setWordWrap(true);
    ExistingFileText->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                              Qt::TextSelectableByKeyboard);
    AnnounceLabelText(ExistingFileText);
    layout->addWidget(ExistingFileText);

    auto* form = new QFormLayout;
    NewName = new QLineEdit(question.newName, this);
    NewName->setObjectName(QStringLiteral("NewName"));
    NewName->setAccessibleName(QStringLiteral("NewName"));
    auto* nameLabel = new QLabel(QStringLiteral("New &name:"), this);
    nameLabel->setBuddy(NewName);
    form->addRow(nameLabel, NewName);
    connect(NewName, &QLineEdit::textEdited, this, [this] { nameEdited_ = true; });
    NewName->installEventFilter(this);
    layout->addLayout(form);

    if (question.forAllOffered) {
        ForAllRemaining = new QCheckBox(QStringLiteral("For &all remaining files"), this);
        ForAllRemaining->setObjectName(QStringLiteral("ForAllRemaining"));
        layout->addWidget(ForAllRemaining);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto button = [this, buttons](const QString& caption, const char* name, ExistingAction action) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        // A push button is announced by its caption.
        b->setAccessibleName(b->text());
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, action] { choose(action); });
        buttons->addWidget(b);
        return b;
    };
    OverwriteButton =
        button(QStringLiteral("&Overwrite"), "OverwriteButton", ExistingAction::Overwrite);
    if (question.resumable) {
        ResumeButton = button(QStringLiteral("&Resume"), "ResumeButton", ExistingAction::Resume);
    }
    RenameButton = button(QStringLiteral("Re&name"), "RenameButton", ExistingAction::Rename);
    SkipButton = button(QStringLiteral("&Skip"), "SkipButton", ExistingAction::Skip);
    // The safe answer is the one a hurried Enter gives; Escape and the close box give it too.
    SkipButton->setDefault(true);
    RenameButton->setEnabled(!NewName->text().trimmed().isEmpty());
    connect(NewName, &QLineEdit::textChanged, this,
            [this](const QString& text) { RenameButton->setEnabled(!text.trimmed().isEmpty()); });
    layout->addLayout(buttons);
    SkipButton->setFocus(Qt::OtherFocusReason);
    setMinimumWidth(480);
    resize(480, heightForWidth(480));
}

bool ExistingFileForm::eventFilter(QObject* watched, QEvent* event) {
    // A name typed and confirmed with Enter is the answer the user just gave; the offered name
    // left as it is, or an empty field, leaves Enter to the safe default.
    if (watched == NewName && event->type() == QEvent::KeyPress && nameEdited_ &&
        RenameButton->isEnabled()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            choose(ExistingAction::Rename);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ExistingFileForm::choose(ExistingAction action) {
    decision_.action = action;
    decision_.newName = action == ExistingAction::Rename ? NewName->text() : QString();
    decision_.forAll = ForAllRemaining != nullptr && ForAllRemaining->isChecked();
    accept();
}

void AskExistingFileQuestion(QWidget* parent, const ExistingFileQuestion& question,
                             std::function<void(ExistingFileDecision)> answer) {
    if (Handler()) {
        answer(Handler()(parent, question));
        return;
    }
    // Whoever of the two comes first answers: the window, or its parent's going before it showed.
    auto shared = std::make_shared<std::function<void(ExistingFileDecision)>>(std::move(answer));
    OpenInTurn(
        parent,
        [question, shared](QWidget* p) -> QDialog* {
            auto* form = new ExistingFileForm(question, p);
            QObject::connect(form, &QDialog::finished, form, [form, shared](int result) {
                // Escape and the close box skip, whatever the window held.
                (*shared)(result == QDialog::Accepted ? form->Decision() : ExistingFileDecision{});
            });
            return form;
        },
        [shared] { (*shared)(ExistingFileDecision{}); });
}

void SetExistingFileHandler(ExistingFileHandler handler) {
    Handler() = std::move(handler);
}

}  // namespace kesto
