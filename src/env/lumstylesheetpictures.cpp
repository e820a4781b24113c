// Checks the pictures of the style sheet and leaves out those that may not be opened or are over the caps.
#include "lumstylesheetpictures.h"

#include "lumresourcefile.h"
#include "lumresourceproblem.h"
#include "lumstylesheettokens.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QVector>

namespace {

// A picture the sheet names, and whether it could be used when the sheet was last checked.
struct PictureVerdict
{
    QString path;
    bool usable;
};

// What a picture of the sheet that is left out leaves out, in its warning.
QString pictureLeftOut()
{
    return QStringLiteral("a picture of the style sheet");
}

bool usableOnce(const QString& path, QHash<QString, bool>& known)
{
    auto verdict = known.find(path);
    if (verdict == known.end()) {
        verdict = known.insert(path, LumResourceFile::isUsable(path, LumResourceFile::Picture, pictureLeftOut()));
    }
    return verdict.value();
}

// One walk over @p sheet. @p known holds the verdicts given already in this check: a picture named again is
// another use of it, not another file to check.
QString checkPictures(const QString& sheet, QHash<QString, bool>& known, QVector<PictureVerdict>* verdicts)
{
    const QString leftOut = pictureLeftOut();
    QSet<QString> pictures;
    int uses = 0;
    QString checked;
    checked.reserve(sheet.size());
    LumStyleSheetTokens tokens(sheet, LumStyleSheetTokens::Urls::AsTokens);
    while (!tokens.atEnd()) {
        const LumStyleSheetTokens::Token token = tokens.next();
        if (token.type != LumStyleSheetTokens::Token::Url) {
            checked.append(sheet.constData() + token.start, token.end - token.start);
            continue;
        }
        if (!token.closed) {
            checked += sheet.mid(token.start);
            break;
        }
        const QString path = tokens.urlFile(token);
        bool usable = path.isEmpty();
        if (!usable && !pictures.contains(path) && pictures.size() == kMaxStyleSheetPictures) {
            LumResourceProblem::warnLeftOut(
                path, QStringLiteral("over the style sheet's cap of %1 pictures").arg(kMaxStyleSheetPictures), leftOut);
        } else if (!usable && uses == kMaxStyleSheetPictureUses) {
            LumResourceProblem::warnLeftOut(path,
                QStringLiteral("over the style sheet's cap of %1 uses of pictures").arg(kMaxStyleSheetPictureUses),
                leftOut);
        } else if (!usable) {
            pictures.insert(path);
            usable = usableOnce(path, known);
            verdicts->append({ path, usable });
            uses += usable ? 1 : 0;
        }
        if (usable) {
            checked.append(sheet.constData() + token.start, token.end - token.start);
        } else {
            checked += QLatin1String("none");
        }
    }
    return checked;
}

} // namespace

QString leaveOutUnusablePictures(const QString& sheet)
{
    // The sheet last checked, with its verdicts. GUI thread only, as every check.
    struct Checked
    {
        QString sheet;
        QVector<PictureVerdict> verdicts;
        QString result;
    };
    static Checked checked;
    QHash<QString, bool> known;
    bool same = !checked.result.isNull() && checked.sheet == sheet;
    for (int i = 0; same && i < checked.verdicts.size(); ++i) {
        const PictureVerdict& verdict = checked.verdicts.at(i);
        same = usableOnce(verdict.path, known) == verdict.usable;
    }
    if (!same) {
        checked.sheet = sheet;
        checked.verdicts.clear();
        checked.result = checkPictures(sheet, known, &checked.verdicts);
    }
    return checked.result;
}
