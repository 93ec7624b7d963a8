#pragma once

// The program's one kind of message: a modal box titled "MORLEN" with the text and one OK button.

#include <QString>

class QWidget;

namespace kesto {

// Shows the text as plain text (server text never turns into markup) and returns when the user
// has confirmed it.
void ShowMorlenMessage(QWidget* parent, const QString& text);

}  // namespace kesto
