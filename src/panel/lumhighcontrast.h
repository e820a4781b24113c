// The panel under a high-contrast palette or system setting: its colours come from the palette, not the skin.
#ifndef LUMHIGHCONTRAST_H
#define LUMHIGHCONTRAST_H

#include <QtCore/QString>

class QPalette;

/**
 * Whether the panel should take its colours from @p palette: the system is in high-contrast mode
 * (systemHighContrast()), or the palette's window and text are as far apart as black and white, as the
 * high-contrast themes have them. A dark palette of softer colours is not high contrast; the skin stays.
 */
bool isHighContrast(const QPalette& palette);

/// Whether the system's high-contrast mode is on (on Windows, SPI_GETHIGHCONTRAST); false where there is none.
bool systemHighContrast();

/// Style sheet rules, appended to the skin's, that give every text, background and focus mark a palette colour.
QString highContrastRules();

#endif
