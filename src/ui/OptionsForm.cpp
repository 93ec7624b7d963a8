/*
 * Builds a small dialog that edits a copy of the given choices. The constructor fills the controls
 * from that copy, OK and Cancel only close the dialog with their result, and choices() reads the
 * controls back, so the caller checks the result and then asks for the values.
 */
#include "ui/OptionsForm.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "sites/Settings.h"

namespace kesto {

OptionsForm::OptionsForm(const Choices& now, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("OptionsForm"));
    // A window is announced by its title.
    setWindowTitle(QStringLiteral("Options"));
    setAccessibleName(windowTitle());

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    TransfersAtOnce = new QSpinBox(this);
    TransfersAtOnce->setObjectName(QStringLiteral("TransfersAtOnce"));
    TransfersAtOnce->setAccessibleName(QStringLiteral("TransfersAtOnce"));
    // The range goes first because setValue clamps to the range in force; a stored number outside
    // it is shown as the nearest limit.
    TransfersAtOnce->setRange(Settings::TransfersAtOnceMin, Settings::TransfersAtOnceMax);
    TransfersAtOnce->setValue(now.transfersAtOnce);
    TransfersAtOnce->setToolTip(
        QStringLiteral("How many files move at the same time; beyond one, each on a connection "
                       "of its own to the same server"));
    auto* transfersLabel = new QLabel(QStringLiteral("&Transfers at once:"), this);
    // The buddy makes the label's mnemonic, Alt+T, move the focus to the spin box.
    transfersLabel->setBuddy(TransfersAtOnce);
    form->addRow(transfersLabel, TransfersAtOnce);

    Colours = new QComboBox(this);
    Colours->setObjectName(QStringLiteral("Colours"));
    Colours->setAccessibleName(QStringLiteral("Colours"));
    // The scheme travels as item data, so entries can be reordered or reworded without changing
    // what choices() returns.
    Colours->addItem(QStringLiteral("The desktop's"), int(ColourScheme::Desktop));
    Colours->addItem(QStringLiteral("Classic (yellow on blue)"), int(ColourScheme::Classic));
    // findData gives -1 for a scheme without an entry, which leaves the box with nothing selected.
    Colours->setCurrentIndex(Colours->findData(int(now.colours)));
    auto* coloursLabel = new QLabel(QStringLiteral("&Colours:"), this);
    coloursLabel->setBuddy(Colours);
    form->addRow(coloursLabel, Colours);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

OptionsForm::Choices OptionsForm::choices() const {
    Choices chosen;
    chosen.transfersAtOnce = TransfersAtOnce->value();
    chosen.colours = ColourScheme(Colours->currentData().toInt());
    return chosen;
}

}  // namespace kesto
