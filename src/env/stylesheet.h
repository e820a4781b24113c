// Reads the panel's style sheet from the skin directory.
#ifndef STYLESHEET_H
#define STYLESHEET_H

#include <QtCore/QString>

/**
 * Reads "style_k.css" from @p skinDir (a regular file within its cap, see ResourceFile), up to its first NUL
 * byte, fills in every "$StyleName$" with @p skinDir (fillSkinDir()), and leaves out every picture it names that
 * may not be opened (leaveOutUnusablePictures()). Returns false, and leaves @p styleSheet alone, when the file
 * cannot be used.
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

/// Replaces each url(...) of @p sheet whose file may not be opened (ResourceFile::isUsable()) by "none", so that
/// Qt never opens it; each one left out is warned about once.
QString leaveOutUnusablePictures(const QString& sheet);

#endif
