#pragma once

// Assistive technology must be able to read what a label shows, not only its name. A named label
// (one with an accessibleName) therefore gets an accessible object of our own: its name stays the
// control's name, its description, value and text interface carry the label's current text, and a
// change of text is announced when the label is next painted (QLabel::setText tells nobody).

class QLabel;
class QString;
class QWidget;

namespace kesto {

// Installs the accessible factory for named labels; calling it again does nothing.
void InstallLabelAccessibility();

// Announces later changes of the label's text (the factory alone answers queries; this also
// tells listeners that the text changed).
void AnnounceLabelText(QLabel* label);

// A named label showing what a server sent (a certificate's fields, a host key's fingerprint):
// plain text, never markup, wrapped, selectable so it can be compared with what the server's
// owner gives, and read out as it changes.
[[nodiscard]] QLabel* ServerValueLabel(QWidget* parent, const char* name, const QString& text);

}  // namespace kesto
