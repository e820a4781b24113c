// Fills the skin directory into the style sheet, quoted and escaped where the sheet's grammar needs it.
#include "lumskindirfill.h"

#include "lumstylesheettokens.h"

#include <QtCore/QStringView>

namespace {

constexpr char kSkinPlaceholder[] = "$StyleName$";

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// Qt's scanner takes an unquoted url of printable ASCII without these; a Latin letter such as 'Ü' already breaks
// the whole sheet ("Could not parse stylesheet").
bool needsQuoting(const QString& path)
{
    for (const QChar c : path) {
        const ushort u = c.unicode();
        if (u <= 0x20 || u >= 0x7f || isQuote(c) || c == QLatin1Char('(') || c == QLatin1Char(')')
            || c == QLatin1Char('\\')) {
            return true;
        }
    }
    return false;
}

} // namespace

QString fillSkinDir(const QString& sheet, const QString& skinDir)
{
    const QString placeholder = QLatin1String(kSkinPlaceholder);
    if (!needsQuoting(skinDir)) {
        return QString(sheet).replace(placeholder, skinDir, Qt::CaseSensitive);
    }
    const QString inDoubleQuotes = LumStyleSheetTokens::escapedForString(skinDir, QLatin1Char('"'));
    QString filled;
    filled.reserve(sheet.size());
    LumStyleSheetTokens tokens(sheet, LumStyleSheetTokens::Urls::AsTokens);
    while (!tokens.atEnd()) {
        const LumStyleSheetTokens::Token token = tokens.next();
        const int length = token.end - token.start;
        switch (token.type) {
        case LumStyleSheetTokens::Token::Comment:
            filled += sheet.mid(token.start, length).replace(placeholder, skinDir);
            break;
        case LumStyleSheetTokens::Token::String:
            filled += sheet.mid(token.start, length)
                          .replace(placeholder, LumStyleSheetTokens::escapedForString(skinDir, sheet.at(token.start)));
            break;
        case LumStyleSheetTokens::Token::Url: {
            if (token.quoted || !token.closed) {
                // A quoted argument is filled as a string, the next token; an unclosed url's text as any other.
                filled.append(sheet.constData() + token.start, token.argumentStart - token.start);
                tokens.resumeAt(token.argumentStart);
                break;
            }
            const QString argument = sheet.mid(token.argumentStart, token.argumentEnd - token.argumentStart);
            if (!argument.contains(placeholder)) {
                filled.append(sheet.constData() + token.start, length);
                break;
            }
            // An unquoted url cannot hold a quote, so only the directory needs escaping.
            filled += QStringLiteral("url(\"%1\")").arg(QString(argument).replace(placeholder, inDoubleQuotes));
            break;
        }
        case LumStyleSheetTokens::Token::OpenBrace:
        case LumStyleSheetTokens::Token::Comma:
        case LumStyleSheetTokens::Token::Character:
            if (QStringView(sheet).mid(token.start).startsWith(placeholder)) {
                filled += skinDir;
                tokens.resumeAt(token.start + placeholder.size());
            } else {
                filled += sheet.at(token.start);
            }
            break;
        }
    }
    return filled;
}
