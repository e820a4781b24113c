// Reads the panel's style sheet from the skin directory.
#ifndef LUMSTYLESHEET_H
#define LUMSTYLESHEET_H

#include <QtCore/QString>

class QObject;

/**
 * Qt matches every selector of the sheet against every widget of the panel on the host's GUI thread, when the
 * panel is made and when it is first painted: up to 40 us for each rule that every widget matches, and a sheet of
 * 80,000 rules took seconds. The shipped skin has 27 rules and selectors; this is nine times that. Counted without
 * a parser, and so on the safe side: every "{", and every "," outside comments and strings (one in a value
 * counts too).
 */
constexpr int kMaxStyleSheetSelectors = 256;

/// The rules and selectors of @p sheet as kMaxStyleSheetSelectors counts them.
int selectorCount(const QString& sheet);

/**
 * Reads "style_k.css" from @p skinDir (a regular file within its cap, see LumResourceFile), up to its first NUL
 * byte, fills in every "$StyleName$" with @p skinDir (fillSkinDir()), and names every picture it names by its
 * checked bytes in memory, or leaves it out where it may not be used (checkSheetPictures()). @p holder, the widget
 * that takes the sheet, keeps those bytes for as long as it lives; without one they stay only until the pictures
 * are checked anew. Returns false, and leaves @p styleSheet alone, when the file cannot be used or holds more than
 * kMaxStyleSheetSelectors (with the warning).
 */
bool loadStyleSheet(const QString& skinDir, QString& styleSheet, QObject* holder = nullptr);

#endif
