// Checks the pictures of the style sheet, leaves out those that may not be used or are over the caps, and names
// the others by their checked bytes in memory.
#include "lumstylesheetpictures.h"

#include "lumresourcefile.h"
#include "lumresourceproblem.h"
#include "lumstylesheettokens.h"

#include <QtCore/QHash>
#include <QtCore/QVector>

#include <limits>

namespace {

// A picture the sheet names, as it was when the sheet was last checked.
struct PictureVerdict
{
    QString path;
    quint64 generation; // of the check of its files (LumResourceFile::PictureBytes); 0 while it may not be used
    int screenScale;
};

// What a picture of the sheet that is left out leaves out, in its warning.
QString pictureLeftOut()
{
    return QStringLiteral("a picture of the style sheet");
}

// The checked files of the picture at @p path that Qt would look for on this application's screens; no bytes
// while they are still those of the check @p heldGeneration for @p heldScreenScale.
LumResourceFile::PictureBytes readSheetPicture(const QString& path, quint64 heldGeneration, int heldScreenScale)
{
    LumResourceFile::PictureUse use;
    use.scale = LumResourceFile::kUpToScreens;
    // Qt draws a sheet's picture at the size of the widget that shows it: the pixel limit alone bounds it.
    use.maxSide = std::numeric_limits<int>::max();
    // The resource holds the bytes while a sheet names them; the check keeps no second copy.
    use.letGo = true;
    use.heldGeneration = heldGeneration;
    use.heldScreenScale = heldScreenScale;
    return LumResourceFile::readPicture(path, pictureLeftOut(), use);
}

// One walk over @p sheet, whose pictures go into a resource of their own; @p read holds those read already in this
// call. A picture named again is another use of it, not another file to check.
LumCheckedSheet checkPictures(
    const QString& sheet, const QHash<QString, LumResourceFile::PictureBytes>& read, QVector<PictureVerdict>* verdicts)
{
    const QString leftOut = pictureLeftOut();
    auto resource = std::make_shared<LumStyleSheetResource>();
    QHash<QString, QString> named; // each picture checked: what the sheet names it by now, empty when left out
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
        if (path.isEmpty()) {
            checked.append(sheet.constData() + token.start, token.end - token.start);
            continue;
        }
        QString inMemory;
        if (!named.contains(path) && named.size() == kMaxStyleSheetPictures) {
            LumResourceProblem::warnLeftOut(
                path, QStringLiteral("over the style sheet's cap of %1 pictures").arg(kMaxStyleSheetPictures), leftOut);
        } else if (uses == kMaxStyleSheetPictureUses) {
            LumResourceProblem::warnLeftOut(path,
                QStringLiteral("over the style sheet's cap of %1 uses of pictures").arg(kMaxStyleSheetPictureUses),
                leftOut);
        } else {
            auto known = named.find(path);
            if (known == named.end()) {
                // A picture unchanged since the last walk came without bytes, which that walk's resource holds:
                // they are read again for this one, which lays every picture out anew.
                const auto earlier = read.constFind(path);
                const bool readAlready
                    = earlier != read.cend() && (earlier->generation == 0 || !earlier->bytes.isEmpty());
                const LumResourceFile::PictureBytes picture = readAlready ? *earlier : readSheetPicture(path, 0, 0);
                QString name;
                if (picture.generation != 0 && !picture.bytes.isEmpty()) {
                    name = resource->add(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1), picture.bytes);
                }
                verdicts->append({ path, picture.generation, picture.screenScale });
                known = named.insert(path, name);
            }
            inMemory = known.value();
            uses += inMemory.isEmpty() ? 0 : 1;
        }
        if (inMemory.isEmpty()) {
            checked += QLatin1String("none");
        } else {
            checked
                += QStringLiteral("url(\"%1\")").arg(LumStyleSheetTokens::escapedForString(inMemory, QLatin1Char('"')));
        }
    }
    LumCheckedSheet result { checked, nullptr };
    if (!resource->isEmpty()) {
        if (!resource->registerFiles()) {
            LumResourceProblem::warnLeftOut(
                QLatin1Char(':') + resource->root(), QStringLiteral("not taken as a resource by Qt"), leftOut);
        }
        result.pictures = resource;
    }
    return result;
}

} // namespace

LumCheckedSheet checkSheetPictures(const QString& sheet)
{
    // The sheet last checked, with its verdicts. GUI thread only, as every check.
    struct Checked
    {
        QString sheet;
        QVector<PictureVerdict> verdicts;
        LumCheckedSheet result;
    };
    static Checked checked;
    QHash<QString, LumResourceFile::PictureBytes> read;
    bool same = !checked.result.sheet.isNull() && checked.sheet == sheet;
    for (int i = 0; same && i < checked.verdicts.size(); ++i) {
        const PictureVerdict& verdict = checked.verdicts.at(i);
        const LumResourceFile::PictureBytes picture
            = readSheetPicture(verdict.path, verdict.generation, verdict.screenScale);
        read.insert(verdict.path, picture);
        same = picture.generation == verdict.generation && picture.screenScale == verdict.screenScale;
    }
    if (!same) {
        checked.sheet = sheet;
        checked.verdicts.clear();
        checked.result = checkPictures(sheet, read, &checked.verdicts);
    }
    return checked.result;
}
