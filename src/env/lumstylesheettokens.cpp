// One scanner of the style sheet's grammar for every walk over a sheet.
#include "lumstylesheettokens.h"

#include <QtCore/QStringView>

namespace {

// A CSS escape names a code point with at most six hexadecimal digits.
constexpr int kMaxEscapeDigits = 6;

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Resolves escapes in one pass. In `a\2f b` the digits `2f` give "/", the space ends the escape
// and is dropped, and the result is "a/b"; without that space the "b" would be read as a third
// digit.
QString unescaped(const QString& text)
{
    QString plain;
    for (int i = 0; i < text.size(); ++i) {
        // A backslash that is the last character has nothing to escape and is kept as it is.
        if (text.at(i) != QLatin1Char('\\') || i + 1 == text.size()) {
            plain += text.at(i);
            continue;
        }
        int end = i + 1;
        // `end - i` is the number of the digit being tested, counted from 1, so a seventh digit
        // stays ordinary text.
        while (end < text.size() && end - i <= kMaxEscapeDigits && isHexDigit(text.at(end))) {
            ++end;
        }
        // Without digits the character after the backslash stands for itself, except a line end,
        // which vanishes together with its backslash.
        if (end == i + 1) {
            if (text.at(end) != QLatin1Char('\n')) {
                plain += text.at(end);
            }
            i = end;
            continue;
        }
        const char32_t codePoint = text.mid(i + 1, end - i - 1).toUInt(nullptr, 16);
        plain += QString::fromUcs4(&codePoint, 1);
        i = end - 1;
        if (end < text.size() && text.at(end).isSpace()) {
            ++i;
        }
    }
    return plain;
}

} // namespace

// The start value of `m_searchedFrom` lies past every offset, so the first closeAfter() has to
// search. The sheet is held by reference and must outlive the scanner.
LumStyleSheetTokens::LumStyleSheetTokens(const QString& sheet, Urls urls)
    : m_sheet(sheet)
    , m_urls(urls)
    , m_searchedFrom(sheet.size() + 1)
{ }

// Call only while atEnd() is false, since the character at the position is read unconditionally.
// Every branch ends its token past its start, so a loop over next() terminates.
LumStyleSheetTokens::Token LumStyleSheetTokens::next()
{
    Token token;
    const int i = m_position;
    const QChar c = m_sheet.at(i);
    // Comments and strings are tried first and taken whole, so a "url(" inside one never becomes a
    // url token.
    if (QStringView(m_sheet).mid(i).startsWith(u"/*")) {
        token.type = Token::Comment;
        token.start = i;
        token.end = commentEnd(i);
    } else if (isQuote(c)) {
        token.type = Token::String;
        token.start = i;
        token.end = stringEnd(i);
    } else if (m_urls == Urls::AsTokens && isUrlAt(i)) {
        token = urlAt(i);
    } else {
        token.type = c == QLatin1Char('{') ? Token::OpenBrace : c == QLatin1Char(',') ? Token::Comma : Token::Character;
        token.start = i;
        token.end = i + 1;
    }
    m_position = token.end;
    return token;
}

QString LumStyleSheetTokens::urlFile(const Token& url) const
{
    int valueStart = url.argumentStart;
    int valueEnd = url.argumentEnd;
    if (url.quoted) {
        const QChar quote = m_sheet.at(valueStart++);
        // A string cut short by its line end has no closing quote to drop. The length test keeps a
        // lone opening quote from counting as its own closing one.
        if (valueEnd > valueStart && m_sheet.at(valueEnd - 1) == quote) {
            --valueEnd;
        }
    }
    return unescaped(m_sheet.mid(valueStart, valueEnd - valueStart));
}

QString LumStyleSheetTokens::escapedForString(const QString& text, QChar quote)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == quote) {
            escaped += QLatin1Char('\\');
            escaped += c;
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            // A hexadecimal escape ends at the space after it.
            escaped += QStringLiteral("\\%1 ").arg(c.unicode(), 0, 16);
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// The end of the quoted string at @p start: the index after its closing quote, or of the line end or sheet end
// that cuts it short.
int LumStyleSheetTokens::stringEnd(int start) const
{
    const QChar quote = m_sheet.at(start);
    for (int i = start + 1; i < m_sheet.size(); ++i) {
        const QChar c = m_sheet.at(i);
        if (c == QLatin1Char('\\')) {
            // The escaped character is stepped over unseen, so neither `\"` nor an escaped line
            // end ends the string.
            ++i;
        } else if (c == quote) {
            return i + 1;
        } else if (c == QLatin1Char('\n')) {
            return i;
        }
    }
    return m_sheet.size();
}

int LumStyleSheetTokens::commentEnd(int start) const
{
    const int close = m_sheet.indexOf(QLatin1String("*/"), start + 2);
    return close < 0 ? m_sheet.size() : close + 2;
}

bool LumStyleSheetTokens::isUrlAt(int i) const
{
    if (!QStringView(m_sheet).mid(i).startsWith(u"url(", Qt::CaseInsensitive)) {
        return false;
    }
    if (i == 0) {
        return true;
    }
    // A name that merely ends in "url", as in "my-url(", is no url.
    const QChar before = m_sheet.at(i - 1);
    return !before.isLetterOrNumber() && before != QLatin1Char('-') && before != QLatin1Char('_');
}

int LumStyleSheetTokens::skipSpace(int i) const
{
    while (i < m_sheet.size() && m_sheet.at(i).isSpace()) {
        ++i;
    }
    return i;
}

// Until a ")" is found, `end` stays at the argument's start, so after an unclosed url next() goes
// on with the argument's own characters.
LumStyleSheetTokens::Token LumStyleSheetTokens::urlAt(int i)
{
    Token token;
    token.type = Token::Url;
    token.start = i;
    token.argumentStart = skipSpace(i + 4);
    token.end = token.argumentStart;
    if (token.argumentStart < m_sheet.size() && isQuote(m_sheet.at(token.argumentStart))) {
        token.quoted = true;
        // Reading the argument as a string first keeps a ")" within the quotes from closing the
        // url.
        token.argumentEnd = stringEnd(token.argumentStart);
        const int close = skipSpace(token.argumentEnd);
        if (close < m_sheet.size() && m_sheet.at(close) == QLatin1Char(')')) {
            token.closed = true;
            token.end = close + 1;
        }
        return token;
    }
    const int close = closeAfter(token.argumentStart);
    if (close < 0) {
        return token;
    }
    token.argumentEnd = close;
    // For `url( a.png )` at offset 0 the argument starts at 5 and the ")" is at 11; trimming moves
    // the argument's end to 10, while the token ends at 12.
    while (token.argumentEnd > token.argumentStart && m_sheet.at(token.argumentEnd - 1).isSpace()) {
        --token.argumentEnd;
    }
    token.closed = true;
    token.end = close + 1;
    return token;
}

int LumStyleSheetTokens::closeAfter(int from)
{
    // After a search from 10 that found 50, a call from 30 is answered with 50 and one from 60
    // searches anew. After a search that found nothing, every later offset gets -1 at once, so
    // many unclosed urls do not each scan the rest of the sheet.
    const bool covered = from >= m_searchedFrom && (m_close < 0 || from <= m_close);
    if (!covered) {
        m_searchedFrom = from;
        m_close = m_sheet.indexOf(QLatin1Char(')'), from);
    }
    return m_close;
}
