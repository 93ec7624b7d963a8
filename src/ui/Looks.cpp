/*
 * Turns the colour scheme into settings text and back, and finds a progress bar colour by blending
 * highlight into window until the luminance ratio against the text is high enough.
 */
#include "ui/Looks.h"

#include <QPalette>
#include <algorithm>
#include <cmath>

namespace kesto {

namespace {

double Linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c) {
    const QColor rgb = c.toRgb();
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) +
           0.0722 * Linear(rgb.blueF());
}

// A share of 0 gives from, 1 gives to; a channel going from 100 to 200 at 0.3 becomes 130. Alpha
// is dropped, so the result is opaque.
QColor Mix(const QColor& from, const QColor& to, double share) {
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    auto channel = [share](int x, int y) { return int(std::lround(x + (y - x) * share)); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()),
                  channel(a.blue(), b.blue()));
}

}  // namespace

ColourScheme SchemeFromText(const QString& text) {
    return text.trimmed().compare(QLatin1String("classic"), Qt::CaseInsensitive) == 0
               ? ColourScheme::Classic
               : ColourScheme::Desktop;
}

QString SchemeText(ColourScheme scheme) {
    return scheme == ColourScheme::Classic ? QStringLiteral("classic") : QStringLiteral("desktop");
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableBarColour(const QPalette& palette) {
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    // Starts at the pure highlight and moves a tenth at a time, so the first match is the one
    // nearest to it.
    for (int step = 0; step <= 10; ++step) {
        const QColor bar = Mix(highlight, window, step / 10.0);
        if (ContrastRatio(text, bar) >= kTextContrast) {
            return bar;
        }
    }
    // Reached only when the text misses the ratio even on the plain window colour, which step 10
    // tried.
    return window;
}

}  // namespace kesto
