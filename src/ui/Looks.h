#pragma once

// How the main window is coloured. By default it takes the desktop's palette (light or dark)
// and its fonts, so text keeps the contrast the desktop gives it; the look of old (yellow and
// grey on blue, light and dark grey panels) remains as a choice in the Options window, kept in
// the settings file:
//
//     [Window]
//     Colours=classic

#include <QColor>
#include <QString>

class QPalette;

namespace kesto {

enum class ColourScheme { Desktop, Classic };

inline constexpr char kColoursKey[] = "Window/Colours";

// "classic" chooses the look of old; anything else (or nothing) the desktop's.
[[nodiscard]] ColourScheme SchemeFromText(const QString& text);
// How the settings keep the choice: "classic" or "desktop".
[[nodiscard]] QString SchemeText(ColourScheme scheme);

// The contrast ratio of two colours as the web's accessibility guidelines define it (WCAG 2:
// relative luminance of the sRGB values, (lighter + 0.05) / (darker + 0.05)), from 1 to 21.
// Text wants at least 4.5.
[[nodiscard]] double ContrastRatio(const QColor& a, const QColor& b);

inline constexpr double kTextContrast = 4.5;

// The colour of the progress bar in the desktop's palette: its highlight colour, moved towards
// the window colour until the window text on it keeps kTextContrast (the progress captions lie
// on the bar).
[[nodiscard]] QColor ReadableBarColour(const QPalette& palette);

}  // namespace kesto
