// Text from outside made fit for one log line: controls made visible, long texts cut, secrets in URLs and in
// quoted texts masked.
#ifndef LUMLOGTEXT_H
#define LUMLOGTEXT_H

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

// The longest text from outside (a URL, the service's message, a reply) that one log line quotes whole.
constexpr int kMaxLoggedTextLength = 1024;

/// Characters from outside that break a line or a row: the C0 and C1 controls, DEL, and the line and paragraph
/// separators.
constexpr bool isControlCharacter(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}
/// Characters from outside that reorder the text around them: embeddings, overrides, isolates and marks of
/// direction.
constexpr bool isDirectionControl(char16_t c)
{
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

/// @p text with line breaks, other control characters and bidirectional controls as visible escapes (\n, \x1b,
/// \u202e); uncut. Any thread.
QString escapedForLog(const QString& text);
/// Text from outside made fit for one log line: escaped as escapedForLog(), and a text over @p maxLength
/// characters is cut, with the length it had. Any thread.
QString logSafe(const QString& text, int maxLength = kMaxLoggedTextLength);
/// Where the user name and password of a URL lie, as libcurl reads them however malformed the URL is.
struct LumUserInfoSpan
{
    int start = 0; // after the scheme's "://" (one before the last '@', if any), else the start of the text
    int at = -1; // the last '@', where the user information ends; -1: there is none
};
/// The span of @p url's user information: between the scheme and the last '@'. Any thread.
LumUserInfoSpan userInfoSpan(const QString& url);
/// @p url without the user name and password it may carry, however malformed it is: everything between the
/// scheme and the last '@' is masked. Any thread.
QString withoutUserInfo(const QString& url);
/// @p text with every secret of @p secrets masked ("***") where it stands as a word of its own, one secret after
/// the other in their order: a piece of a longer secret comes after it, or it would leave the rest of the longer
/// one behind. Any thread.
QByteArray withoutSecrets(const QByteArray& text, const QList<QByteArray>& secrets);

#endif
