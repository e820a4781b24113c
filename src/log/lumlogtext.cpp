// The escaping, cutting and masking of outside text for the log.
#include "lumlogtext.h"

#include <algorithm>

namespace {

// A line of the log must stay one line, and nothing from outside may reorder it on screen.
bool needsLogEscape(char16_t c)
{
    return isControlCharacter(c) || isDirectionControl(c);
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

QString withoutUserInfo(const QString& url)
{
    const int at = url.lastIndexOf(QLatin1Char('@'));
    if (at < 0) {
        return url;
    }
    const int schemeEnd = url.indexOf(QLatin1String("://"));
    const int start = schemeEnd >= 0 && schemeEnd < at ? schemeEnd + 3 : 0;
    return url.left(start) + QLatin1String("***") + url.mid(at);
}
