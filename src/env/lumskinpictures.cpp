// Icons and the animation from the checked bytes of the skin's pictures.
#include "lumskinpictures.h"

#include "lumresourcefile.h"

#include <QtCore/QBuffer>
#include <QtCore/QHash>
#include <QtGui/QImageReader>
#include <QtGui/QMovie>
#include <QtGui/QPixmap>

namespace {
struct KeptIcon
{
    quint64 generation = 0; // of the files' check (LumResourceFile::PictureBytes)
    int scale = 0; // of the variant for this application's screens
    QIcon icon;
};

QIcon iconOf(const LumResourceFile::PictureBytes& picture)
{
    QIcon made;
    QPixmap pixmap;
    if (pixmap.loadFromData(picture.bytes.value(1))) {
        made.addPixmap(pixmap);
    }
    const QByteArray doubledBytes = picture.bytes.value(2);
    QPixmap doubled;
    if (!doubledBytes.isEmpty() && doubled.loadFromData(doubledBytes)) {
        doubled.setDevicePixelRatio(2);
        made.addPixmap(doubled);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        // Qt 6 takes the picture of the nearest scale, the 1x one at 125 % and 150 %, and enlarges it. Entered
        // once more as for a scale just above 1, the 2x picture is the one those scales get, made smaller; at
        // 100 % the 1x picture stays the nearest.
        constexpr qreal kJustAboveOne = 1.01;
        QPixmap justAboveOne = doubled;
        justAboveOne.setDevicePixelRatio(kJustAboveOne);
        made.addPixmap(justAboveOne);
#endif
    }
    const int scale = picture.screenScale;
    const QByteArray variantBytes = scale > 2 ? picture.bytes.value(scale) : QByteArray();
    QPixmap variant;
    if (!variantBytes.isEmpty() && variant.loadFromData(variantBytes)) {
        variant.setDevicePixelRatio(scale);
        made.addPixmap(variant);
    }
    return made;
}
} // namespace

QIcon LumSkinPictures::icon(const QString& path, const QString& leftOut)
{
    // GUI thread only, as the checks; one entry per icon path of the skin.
    static QHash<QString, KeptIcon> icons;
    const KeptIcon held = icons.value(path);
    LumResourceFile::PictureUse use;
    use.scale = LumResourceFile::kForScreens;
    use.maxSide = kMaxIconSide;
    use.limitOf = "a button's icon";
    // The icon holds the decoded pictures; the files' bytes are needed again only once the files change.
    use.letGo = true;
    use.heldGeneration = held.generation;
    use.heldScreenScale = held.scale;
    const LumResourceFile::PictureBytes picture = LumResourceFile::readPicture(path, leftOut, use);
    if (picture.generation == 0) {
        return QIcon();
    }
    KeptIcon& kept = icons[path];
    if (kept.generation != picture.generation || kept.scale != picture.screenScale) {
        // No bytes: a picture over the icon's side, left out (with the warning) until the files change.
        kept = { picture.generation, picture.screenScale, picture.bytes.isEmpty() ? QIcon() : iconOf(picture) };
    }
    return kept.icon;
}

void LumSkinPictures::loadImageReaders()
{
    // Asking for the formats makes Qt load and ask every plug-in, as its first reader of a picture does.
    static const bool loaded = !QImageReader::supportedImageFormats().isEmpty();
    Q_UNUSED(loaded)
}

bool LumSkinPictures::setAnimation(QMovie* movie, const QString& path, const QString& leftOut, int scale)
{
    LumResourceFile::PictureUse use;
    use.scale = scale;
    use.maxSide = kMaxAnimationFrameSide;
    use.perPicture = " a frame";
    use.limitOf = "the loading animation";
    const QByteArray bytes = LumResourceFile::readPicture(path, leftOut, use).bytes.value(scale);
    if (bytes.isEmpty()) {
        return false;
    }
    auto* buffer = new QBuffer(movie);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    movie->setDevice(buffer);
    return true;
}
