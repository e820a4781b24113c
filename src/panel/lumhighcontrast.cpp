// Telling a high-contrast palette from an ordinary one, and the rules that put the palette's colours in place.
#include "lumhighcontrast.h"

#include "lumobjectnames.h"

#include <QtGui/QColor>
#include <QtGui/QPalette>

#include <cmath>

namespace {

// WCAG 2.1 contrast ratio, from 1 (the same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& colour) {
        const auto channel
            = [](double value) { return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// The high-contrast themes put pure white on black or black on white (21:1); ordinary light and dark palettes stay
// below, Windows' and Fusion's light grey window with black text at 18:1.
constexpr double kHighContrastRatio = 19.5;

} // namespace

bool isHighContrast(const QPalette& palette)
{
    return systemHighContrast()
        || contrastRatio(palette.color(QPalette::Window), palette.color(QPalette::WindowText)) >= kHighContrastRatio;
}

QString highContrastRules()
{
    // Same selectors as the skin's, after them: each of these wins over the skin's rule for the same widget.
    // %1 the panel, %2 the header's title, %3 the page texts, %4 Change and More, %5 the article titles.
    return QStringLiteral(R"(
#%1 { background-color: palette(window); selection-background-color: palette(highlight); }
QLabel#%2, QLabel#%3 { color: palette(window-text); }
QPushButton#%4, QPushButton#%4:hover, QPushButton#%4:pressed {
    color: palette(link);
}
QPushButton#%5, QPushButton#%5:pressed { color: palette(window-text); }
QPushButton#%5:hover { color: palette(link); }
QPushButton#%4:focus, QPushButton#%5:focus {
    background-color: palette(highlight);
    color: palette(highlighted-text);
    outline: 1px solid palette(highlight);
    border-color: palette(highlight);
}
)")
        .arg(LumObjectNames::kPanel, LumObjectNames::kHeaderTitle, LumObjectNames::kPageText,
            LumObjectNames::kLinkButton, LumObjectNames::kArticleTitle);
}
