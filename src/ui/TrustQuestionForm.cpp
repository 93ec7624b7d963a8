/*
 * Builds a modal question dialog in one vertical layout that fills from the top. A derived class
 * constructs it, then adds warnings, value rows and last the buttons, as each new part goes below
 * those already there. AddButtons also sizes the window from its content, so what is added later
 * is not counted.
 */
#include "ui/TrustQuestionForm.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/LabelAccessibility.h"

namespace kesto {

namespace {

constexpr int kWidth = 520;

}  // namespace

TrustQuestionForm::TrustQuestionForm(const char* objectName, const QString& title, QWidget* parent)
    : QDialog(parent), layout_(new QVBoxLayout(this)) {
    InstallLabelAccessibility();
    setObjectName(QLatin1String(objectName));
    setWindowTitle(title);
    setAccessibleName(title);
    setModal(true);
}

QLabel* TrustQuestionForm::AddWarning(const char* name, const QString& text, bool bold) {
    QLabel* warning = ServerValueLabel(this, name, text);
    if (bold) {
        QFont font = warning->font();
        font.setBold(true);
        warning->setFont(font);
    }
    layout_->addWidget(warning);
    return warning;
}

QLabel* TrustQuestionForm::AddValue(const QString& caption, const char* name, const QString& text,
                                    bool fixedFont) {
    // The form layout takes its place with the first value; later values join it there, even if a
    // warning was added in between.
    if (!rows_) {
        rows_ = new QFormLayout;
        layout_->addLayout(rows_);
    }
    QLabel* value = ServerValueLabel(this, name, text);
    if (fixedFont) {
        value->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    }
    auto* label = new QLabel(caption, this);
    label->setBuddy(value);
    rows_->addRow(label, value);
    return value;
}

void TrustQuestionForm::AddButtons() {
    // Extra height goes below the fields, not between the wrapped lines.
    layout_->addStretch(1);
    auto* buttons = new QDialogButtonBox(this);
    TrustButton = buttons->addButton(QStringLiteral("Trust"), QDialogButtonBox::AcceptRole);
    CancelButton = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    TrustButton->setObjectName(QStringLiteral("TrustButton"));
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    // A push button is announced by its caption.
    TrustButton->setAccessibleName(TrustButton->text());
    CancelButton->setAccessibleName(CancelButton->text());
    // Push buttons in a dialog are auto-default, so Trust would become the default on gaining
    // focus; without that, Cancel keeps the role.
    TrustButton->setAutoDefault(false);
    CancelButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout_->addWidget(buttons);
    CancelButton->setFocus(Qt::OtherFocusReason);
    // Narrower than this, the text would wrap into more lines than the height below allows for.
    setMinimumWidth(kWidth);
    // The wrapped lines take the height they need at that width.
    resize(kWidth, heightForWidth(kWidth));
}

}  // namespace kesto
