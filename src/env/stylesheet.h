// Reads the panel's style sheet from the skin directory.
#ifndef STYLESHEET_H
#define STYLESHEET_H

#include <QtCore/QString>

/**
 * Reads "style_k.css" from @p skinDir, up to its first NUL byte, and fills every "$StyleName$" with
 * @p skinDir. Returns false, and leaves @p styleSheet alone, when the file cannot be opened.
 */
bool loadStyleSheet(const QString& skinDir, QString& styleSheet);

#endif
