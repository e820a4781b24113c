// The style sheet loader: the skin's text with its directory placeholder filled in and its pictures checked and
// named by their checked bytes.
#include "lumstylesheet.h"

#include "lumresourcefile.h"
#include "lumresourceproblem.h"
#include "lumskindirfill.h"
#include "lumstylesheetpictures.h"
#include "lumstylesheettokens.h"

#include <QtCore/QObject>

#include <utility>

namespace {
constexpr char kStyleSheetFile[] = "/style_k.css";

// Keeps the pictures that a widget's sheet names in memory while the widget lives: a child of it.
class PicturesHolder : public QObject
{
public:
    PicturesHolder(std::shared_ptr<const LumStyleSheetResource> pictures, QObject* holder)
        : QObject(holder)
        , m_pictures(std::move(pictures))
    { }

private:
    const std::shared_ptr<const LumStyleSheetResource> m_pictures;
};
} // namespace

int selectorCount(const QString& sheet)
{
    // A url's argument counts as any other text does.
    LumStyleSheetTokens tokens(sheet, LumStyleSheetTokens::Urls::AsText);
    int count = 0;
    while (!tokens.atEnd()) {
        const LumStyleSheetTokens::Token::Type type = tokens.next().type;
        if (type == LumStyleSheetTokens::Token::OpenBrace || type == LumStyleSheetTokens::Token::Comma) {
            ++count;
        }
    }
    return count;
}

bool loadStyleSheet(const QString& skinDir, QString& styleSheet, QObject* holder)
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
        LumResourceProblem::warnLeftOut(path,
            QStringLiteral("%1 selectors, over the %2-selector cap for a style sheet")
                .arg(filled.selectors)
                .arg(kMaxStyleSheetSelectors),
            leftOut);
        return false;
    }
    const LumCheckedSheet checked = checkSheetPictures(filled.sheet);
    if (holder && checked.pictures) {
        new PicturesHolder(checked.pictures, holder);
    }
    styleSheet = checked.sheet;
    return true;
}
