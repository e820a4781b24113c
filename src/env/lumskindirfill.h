// The skin directory filled into the style sheet in place of its "$StyleName$" placeholder.
#ifndef LUMSKINDIRFILL_H
#define LUMSKINDIRFILL_H

#include <QtCore/QString>

/**
 * Fills every "$StyleName$" of @p sheet with @p skinDir. Where the path needs no quoting in a style sheet (only
 * printable ASCII other than quotes, parentheses, backslash and space) that is a plain, case-sensitive replace of
 * every occurrence. Otherwise the path is escaped where the placeholder stands inside a quoted string, and an
 * unquoted url(...) that holds the placeholder becomes a quoted one, so that the sheet still parses; elsewhere
 * the placeholder is replaced as it is.
 */
QString fillSkinDir(const QString& sheet, const QString& skinDir);

#endif
