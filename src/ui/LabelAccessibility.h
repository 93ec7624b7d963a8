#pragma once

// Assistive technology must be able to read what a label shows, not only its name. A named label
// (one with an accessibleName) therefore gets an accessible object of our own: its name stays the
// control's name, its description, value and text interface carry the label's current text, and a
// change of text is announced when the label is next painted (QLabel::setText tells nobody).

class QLabel;

namespace kesto {

// Installs the accessible factory for named labels; calling it again does nothing.
void InstallLabelAccessibility();

// Announces later changes of the label's text (the factory alone answers queries; this also
// tells listeners that the text changed).
void AnnounceLabelText(QLabel* label);

}  // namespace kesto
