// The style sheet loader: the skin's text with its directory placeholder filled in and its pictures checked.
#include "lumstylesheet.h"

#include "lumresourcefile.h"

#include <QtCore/QSet>
#include <QtCore/QStringView>
#include <QtCore/QVector>

namespace {
constexpr char kStyleSheetFile[] = "/style_k.css";
constexpr char kSkinPlaceholder[] = "$StyleName$";
// A CSS escape names a code point with at most six hexadecimal digits.
constexpr int kMaxEscapeDigits = 6;

bool startsAt(const QString& sheet, int i, QStringView what)
{
    return QStringView(sheet).mid(i).startsWith(what);
}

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

// @p text as it may stand inside a string quoted with @p quote.
QString escapedForString(const QString& text, QChar quote)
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

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

QString unescaped(const QString& text)
{
    QString plain;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('\\') || i + 1 == text.size()) {
            plain += text.at(i);
            continue;
        }
        int end = i + 1;
        while (end < text.size() && end - i <= kMaxEscapeDigits && isHexDigit(text.at(end))) {
            ++end;
        }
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

// The end of the quoted string at @p start: the index after its closing quote, or of the line end or sheet end
// that cuts it short.
int stringEnd(const QString& sheet, int start)
{
    const QChar quote = sheet.at(start);
    for (int i = start + 1; i < sheet.size(); ++i) {
        const QChar c = sheet.at(i);
        if (c == QLatin1Char('\\')) {
            ++i;
        } else if (c == quote) {
            return i + 1;
        } else if (c == QLatin1Char('\n')) {
            return i;
        }
    }
    return sheet.size();
}

int commentEnd(const QString& sheet, int start)
{
    const int close = sheet.indexOf(QLatin1String("*/"), start + 2);
    return close < 0 ? sheet.size() : close + 2;
}

bool isUrlAt(const QString& sheet, int i)
{
    if (!QStringView(sheet).mid(i).startsWith(u"url(", Qt::CaseInsensitive)) {
        return false;
    }
    if (i == 0) {
        return true;
    }
    const QChar before = sheet.at(i - 1);
    return !before.isLetterOrNumber() && before != QLatin1Char('-') && before != QLatin1Char('_');
}

int skipSpace(const QString& sheet, int i)
{
    while (i < sheet.size() && sheet.at(i).isSpace()) {
        ++i;
    }
    return i;
}

// One url(...) token: its argument (quoted or not, as written) and where the token ends.
struct UrlToken
{
    int argumentStart = 0;
    int argumentEnd = 0;
    int end = 0; // after the closing parenthesis; 0 when the url is never closed
    bool quoted = false;
};

UrlToken urlAt(const QString& sheet, int i)
{
    UrlToken token;
    token.argumentStart = skipSpace(sheet, i + 4);
    if (token.argumentStart < sheet.size() && isQuote(sheet.at(token.argumentStart))) {
        token.quoted = true;
        token.argumentEnd = stringEnd(sheet, token.argumentStart);
        const int close = skipSpace(sheet, token.argumentEnd);
        token.end = close < sheet.size() && sheet.at(close) == QLatin1Char(')') ? close + 1 : 0;
        return token;
    }
    const int close = sheet.indexOf(QLatin1Char(')'), token.argumentStart);
    if (close < 0) {
        return token;
    }
    token.argumentEnd = close;
    while (token.argumentEnd > token.argumentStart && sheet.at(token.argumentEnd - 1).isSpace()) {
        --token.argumentEnd;
    }
    token.end = close + 1;
    return token;
}

} // namespace

QString fillSkinDir(const QString& sheet, const QString& skinDir)
{
    const QString placeholder = QLatin1String(kSkinPlaceholder);
    if (!needsQuoting(skinDir)) {
        return QString(sheet).replace(placeholder, skinDir, Qt::CaseSensitive);
    }
    const QString inDoubleQuotes = escapedForString(skinDir, QLatin1Char('"'));
    QString filled;
    filled.reserve(sheet.size());
    int i = 0;
    while (i < sheet.size()) {
        const QChar c = sheet.at(i);
        if (startsAt(sheet, i, u"/*")) {
            const int end = commentEnd(sheet, i);
            filled += sheet.mid(i, end - i).replace(placeholder, skinDir);
            i = end;
        } else if (isQuote(c)) {
            const int end = stringEnd(sheet, i);
            filled += sheet.mid(i, end - i).replace(placeholder, escapedForString(skinDir, c));
            i = end;
        } else if (isUrlAt(sheet, i)) {
            const UrlToken url = urlAt(sheet, i);
            const QString argument = sheet.mid(url.argumentStart, url.argumentEnd - url.argumentStart);
            if (url.quoted || url.end == 0 || !argument.contains(placeholder)) {
                // A quoted argument is filled as a string on the next step; one without the placeholder stays.
                const int next = url.quoted || url.end == 0 ? url.argumentStart : url.end;
                filled += sheet.mid(i, next - i);
                i = next;
                continue;
            }
            // An unquoted url cannot hold a quote, so only the directory needs escaping.
            filled += QStringLiteral("url(\"%1\")").arg(QString(argument).replace(placeholder, inDoubleQuotes));
            i = url.end;
        } else if (startsAt(sheet, i, placeholder)) {
            filled += skinDir;
            i += placeholder.size();
        } else {
            filled += c;
            ++i;
        }
    }
    return filled;
}

namespace {

// A picture the sheet names, and whether it could be used when the sheet was last checked.
struct PictureVerdict
{
    QString path;
    bool usable;
    bool operator==(const PictureVerdict& other) const { return usable == other.usable && path == other.path; }
};

// What a picture of the sheet that is left out leaves out, in its warning.
QString pictureLeftOut()
{
    return QStringLiteral("a picture of the style sheet");
}

QString checkPictures(const QString& sheet, QVector<PictureVerdict>* verdicts)
{
    const QString leftOut = pictureLeftOut();
    QSet<QString> pictures;
    int uses = 0;
    QString checked;
    checked.reserve(sheet.size());
    int i = 0;
    while (i < sheet.size()) {
        if (startsAt(sheet, i, u"/*")) {
            const int end = commentEnd(sheet, i);
            checked += sheet.mid(i, end - i);
            i = end;
        } else if (isQuote(sheet.at(i))) {
            const int end = stringEnd(sheet, i);
            checked += sheet.mid(i, end - i);
            i = end;
        } else if (isUrlAt(sheet, i)) {
            const UrlToken url = urlAt(sheet, i);
            if (url.end == 0) {
                checked += sheet.mid(i);
                break;
            }
            int valueStart = url.argumentStart;
            int valueEnd = url.argumentEnd;
            if (url.quoted) {
                const QChar quote = sheet.at(valueStart++);
                if (valueEnd > valueStart && sheet.at(valueEnd - 1) == quote) {
                    --valueEnd;
                }
            }
            const QString path = unescaped(sheet.mid(valueStart, valueEnd - valueStart));
            bool usable = path.isEmpty();
            if (!usable && !pictures.contains(path) && pictures.size() == kMaxStyleSheetPictures) {
                LumResourceFile::warnLeftOut(path,
                    QStringLiteral("over the style sheet's cap of %1 pictures").arg(kMaxStyleSheetPictures), leftOut);
            } else if (!usable && uses == kMaxStyleSheetPictureUses) {
                LumResourceFile::warnLeftOut(path,
                    QStringLiteral("over the style sheet's cap of %1 uses of pictures").arg(kMaxStyleSheetPictureUses),
                    leftOut);
            } else if (!usable) {
                pictures.insert(path);
                usable = LumResourceFile::isUsable(path, LumResourceFile::Picture, leftOut);
                verdicts->append({ path, usable });
                uses += usable ? 1 : 0;
            }
            if (usable) {
                checked += sheet.mid(i, url.end - i);
            } else {
                checked += QLatin1String("none");
            }
            i = url.end;
        } else {
            checked += sheet.at(i);
            ++i;
        }
    }
    return checked;
}

} // namespace

QString leaveOutUnusablePictures(const QString& sheet)
{
    QVector<PictureVerdict> verdicts;
    return checkPictures(sheet, &verdicts);
}

int selectorCount(const QString& sheet)
{
    int count = 0;
    int depth = 0;
    int i = 0;
    while (i < sheet.size()) {
        const QChar c = sheet.at(i);
        if (startsAt(sheet, i, u"/*")) {
            i = commentEnd(sheet, i);
            continue;
        }
        if (isQuote(c)) {
            i = stringEnd(sheet, i);
            continue;
        }
        if (c == QLatin1Char('{')) {
            ++count;
            ++depth;
        } else if (c == QLatin1Char('}')) {
            depth = qMax(0, depth - 1);
        } else if (c == QLatin1Char(',')) {
            ++count;
        }
        ++i;
    }
    return count;
}

bool loadStyleSheet(const QString& skinDir, QString& styleSheet)
{
    // No text mode: the sheet's line endings reach Qt as they are.
    const QString path = skinDir + QLatin1String(kStyleSheetFile);
    const QString leftOut = QStringLiteral("the style sheet");
    QByteArray bytes;
    if (!LumResourceFile::read(path, LumResourceFile::StyleSheet, leftOut, bytes)) {
        return false;
    }
    // The text filled in once for each content of the file; its pictures are checked for every panel. GUI thread
    // only, as every check.
    struct Filled
    {
        QByteArray bytes;
        QString skinDir;
        QString sheet;
        int selectors = 0;
    };
    static Filled filled;
    if (filled.sheet.isNull() || filled.bytes != bytes || filled.skinDir != skinDir) {
        QByteArray text = bytes;
        const int nul = text.indexOf('\0');
        if (nul >= 0) {
            text.truncate(nul);
        }
        const QString decoded = QString::fromUtf8(text);
        filled = { bytes, skinDir, fillSkinDir(decoded, skinDir), selectorCount(decoded) };
        // An empty file gives an empty sheet, which is still a sheet.
        if (filled.sheet.isNull()) {
            filled.sheet = QLatin1String("");
        }
    }
    if (filled.selectors > kMaxStyleSheetSelectors) {
        LumResourceFile::warnLeftOut(path,
            QStringLiteral("%1 selectors, over the %2-selector cap for a style sheet")
                .arg(filled.selectors)
                .arg(kMaxStyleSheetSelectors),
            leftOut);
        return false;
    }
    // The pictures are checked again for every panel, against the state of their files; the text is walked again
    // only when a verdict changed.
    struct Checked
    {
        QString filledSheet;
        QVector<PictureVerdict> verdicts;
        QString sheet;
    };
    static Checked checked;
    bool same = !checked.sheet.isNull() && checked.filledSheet == filled.sheet;
    for (int i = 0; same && i < checked.verdicts.size(); ++i) {
        const PictureVerdict& verdict = checked.verdicts.at(i);
        same = LumResourceFile::isUsable(verdict.path, LumResourceFile::Picture, pictureLeftOut()) == verdict.usable;
    }
    if (!same) {
        checked.filledSheet = filled.sheet;
        checked.verdicts.clear();
        checked.sheet = checkPictures(filled.sheet, &checked.verdicts);
    }
    styleSheet = checked.sheet;
    return true;
}
