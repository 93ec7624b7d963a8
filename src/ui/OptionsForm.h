#pragma once

// The Options window: what the user sets for the program beyond the window's own arrangement,
// how many files move at once and the colours. It shows the choices it is given and hands back
// what the user chose when OK is pressed; it writes nothing itself.

#include <QDialog>

#include "ui/Looks.h"

class QComboBox;
class QSpinBox;

namespace kesto {

class OptionsForm : public QDialog {
    Q_OBJECT
  public:
    struct Choices {
        int transfersAtOnce = 1;
        ColourScheme colours = ColourScheme::Desktop;
    };

    OptionsForm(const Choices& now, QWidget* parent = nullptr);

    // What the controls show now.
    [[nodiscard]] Choices choices() const;

    // Named as the window's other controls are: objectName and accessibleName.
    QSpinBox* TransfersAtOnce = nullptr;
    QComboBox* Colours = nullptr;
};

}  // namespace kesto
