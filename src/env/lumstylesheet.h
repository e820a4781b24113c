// Reads the panel's style sheet from the skin directory.
#ifndef LUMSTYLESHEET_H
#define LUMSTYLESHEET_H

#include <QtCore/QString>

/**
 * Qt matches every selector of the sheet against every widget of the panel on the host's GUI thread, when the
 * panel is made and when it is first painted: up to 40 us for each rule that every widget matches, and a sheet of
 * 80,000 rules took seconds. The shipped skin has 27 rules and selectors; this is nine times that. Counted without
 * a parser, and so on the safe side: every "{", and every "," outside comments and strings (one in a value
 * counts too).
 */
constexpr int kMaxStyleSheetSelectors = 256;

/// Qt decodes each picture that the sheet gives a widget when the panel is first painted: 3 ms on Linux and 4-5 ms
/// under Wine for one at the pixel limit (LumPictureBounds). The shipped skin names 6; two more leave room for a
/// restyle, and keep the first paint of the worst sheet within the cap under 50 ms more than the shipped skin's
/// under Wine (12 took 47-63 ms more, bench/README.md).
constexpr int kMaxStyleSheetPictures = 8;

/// Each url() of the sheet counts, a picture named again too: Qt decodes the picture of every "image" (or other
/// icon) declaration anew for each panel and declaration, outside its shared pixmap cache, 576 KiB and 3 ms for
/// one at the pixel limit. One picture named in 27 such rules took 230 MiB for 16 panels, and the byte cap leaves
/// room for hundreds. Twice the pictures: each in a rule of its own and in one for another state. The shipped
/// skin has 6.
constexpr int kMaxStyleSheetPictureUses = 2 * kMaxStyleSheetPictures;

/// The rules and selectors of @p sheet as kMaxStyleSheetSelectors counts them.
int selectorCount(const QString& sheet);

/**
 * Reads "style_k.css" from @p skinDir (a regular file within its cap, see LumResourceFile), up to its first NUL
 * byte, fills in every "$StyleName$" with @p skinDir (fillSkinDir()), and leaves out every picture it names that
 * may not be opened (leaveOutUnusablePictures()). Returns false, and leaves @p styleSheet alone, when the file
 * cannot be used or holds more than kMaxStyleSheetSelectors (with the warning).
 */
bool loadStyleSheet(const QString& skinDir, QString& styleSheet);

/**
 * Fills every "$StyleName$" of @p sheet with @p skinDir. Where the path needs no quoting in a style sheet (only
 * printable ASCII other than quotes, parentheses, backslash and space) that is a plain, case-sensitive replace of
 * every occurrence. Otherwise the path is escaped where the placeholder stands inside a quoted string, and an
 * unquoted url(...) that holds the placeholder becomes a quoted one, so that the sheet still parses; elsewhere
 * the placeholder is replaced as it is.
 */
QString fillSkinDir(const QString& sheet, const QString& skinDir);

/// Replaces each url(...) of @p sheet whose file may not be opened (LumResourceFile::isUsable()) by "none", so that
/// Qt never opens it, and so each url past the first kMaxStyleSheetPictures files or past the first
/// kMaxStyleSheetPictureUses urls; each one left out is warned about once.
QString leaveOutUnusablePictures(const QString& sheet);

#endif
