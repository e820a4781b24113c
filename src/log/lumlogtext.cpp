// The escaping, cutting and masking of outside text for the log.
#include "lumlogtext.h"

#include <algorithm>
#include <cctype>

namespace {

// A line of the log must stay one line, and nothing from outside may reorder it on screen.
bool needsLogEscape(char16_t c)
{
    return isControlCharacter(c) || isDirectionControl(c);
}

// @p text with every occurrence of @p secret that stands as a word of its own (or, for a whole user information,
// anywhere) replaced: a short piece of a password must not garble the words that happen to hold its letters.
QByteArray masked(const QByteArray& text, const QByteArray& secret)
{
    const auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    // Host names come back in lower case (QUrl and libcurl both fold them), so a user name read as a host does too.
    const QByteArray lowerText = text.toLower();
    const QByteArray lowerSecret = secret.toLower();
    QByteArray result;
    int from = 0;
    for (int found = lowerText.indexOf(lowerSecret); found >= 0; found = lowerText.indexOf(lowerSecret, found + 1)) {
        const int end = found + secret.size();
        const bool wordStart = found == 0 || !isWordChar(text.at(found - 1));
        const bool wordEnd = end == text.size() || !isWordChar(text.at(end));
        if (found < from || !wordStart || !wordEnd) {
            continue;
        }
        result += text.mid(from, found - from) + "***";
        from = end;
    }
    return result + text.mid(from);
}

} // namespace

QString escapedForLog(const QString& text)
{
    const auto found = std::find_if(text.cbegin(), text.cend(), [](QChar c) { return needsLogEscape(c.unicode()); });
    if (found == text.cend()) {
        return text;
    }
    QString escaped;
    escaped.reserve(text.size() + 16);
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (!needsLogEscape(code)) {
            escaped.append(c);
        } else if (code == '\n') {
            escaped.append(QLatin1String("\\n"));
        } else if (code == '\r') {
            escaped.append(QLatin1String("\\r"));
        } else if (code == '\t') {
            escaped.append(QLatin1String("\\t"));
        } else if (code < 0x100) {
            escaped.append(QStringLiteral("\\x%1").arg(uint(code), 2, 16, QLatin1Char('0')));
        } else {
            escaped.append(QStringLiteral("\\u%1").arg(uint(code), 4, 16, QLatin1Char('0')));
        }
    }
    return escaped;
}

QString logSafe(const QString& text, int maxLength)
{
    if (text.size() <= maxLength) {
        return escapedForLog(text);
    }
    int cut = maxLength;
    // Never split a surrogate pair: half a character would decode as a replacement character.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return escapedForLog(text.left(cut)) + QStringLiteral("\u2026 (cut; %1 characters in all)").arg(text.size());
}

LumUserInfoSpan userInfoSpan(const QString& url)
{
    LumUserInfoSpan span;
    // The last '@': a password may hold any character, '@', '#', '/' and '?' among them.
    span.at = url.lastIndexOf(QLatin1Char('@'));
    const int schemeEnd = url.indexOf(QLatin1String("://"));
    span.start = schemeEnd >= 0 && (span.at < 0 || schemeEnd < span.at) ? schemeEnd + 3 : 0;
    return span;
}

QString withoutUserInfo(const QString& url)
{
    const LumUserInfoSpan span = userInfoSpan(url);
    if (span.at < 0) {
        return url;
    }
    return url.left(span.start) + QLatin1String("***") + url.mid(span.at);
}

QByteArray withoutSecrets(const QByteArray& text, const QList<QByteArray>& secrets)
{
    QByteArray result = text;
    for (const QByteArray& secret : secrets) {
        result = masked(result, secret);
    }
    return result;
}
