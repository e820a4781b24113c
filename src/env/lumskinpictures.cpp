// Icons and the animation from the kept bytes of checked pictures.
#include "lumskinpictures.h"

#include "lumresourcefile.h"

#include <QtCore/QBuffer>
#include <QtCore/QHash>
#include <QtGui/QGuiApplication>
#include <QtGui/QImageReader>
#include <QtGui/QMovie>
#include <QtGui/QPixmap>

namespace {
struct KeptIcon
{
    quint64 generation = 0; // of the files' check (LumResourceFile::pictureGeneration())
    int scale = 0; // of the variant for this application's screens
    QIcon icon;
};

// Whether the picture in @p bytes, the variant @p scale of @p path, is at most @p maxSide pixels each way as its
// header says; otherwise writes "<w> x <h> pixels<perPicture>, over the <max> x <max> limit for <limitOf>". The
// checks have read the same header against the pixel limits already.
bool withinSide(const QString& path, int scale, const QByteArray& bytes, int maxSide, const char* perPicture,
    const char* limitOf, const QString& leftOut)
{
    QBuffer header;
    header.setData(bytes);
    header.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&header).size();
    if (size.width() <= maxSide && size.height() <= maxSide) {
        return true;
    }
    LumResourceFile::warnLeftOut(LumResourceFile::variantFile(path, scale),
        QStringLiteral("%1 x %2 pixels%3, over the %4 x %4 limit for %5")
            .arg(size.width())
            .arg(size.height())
            .arg(QLatin1String(perPicture))
            .arg(maxSide)
            .arg(QLatin1String(limitOf)),
        leftOut);
    return false;
}
} // namespace

namespace LumSkinPictures {

QIcon icon(const QString& path, const QString& leftOut)
{
    const quint64 generation = LumResourceFile::pictureGeneration(path, leftOut);
    if (generation == 0) {
        return QIcon();
    }
    const int scale = LumResourceFile::variantScaleFor(path, qApp->devicePixelRatio());
    // GUI thread only, as the checks; one entry per icon path of the skin.
    static QHash<QString, KeptIcon> icons;
    KeptIcon& kept = icons[path];
    if (kept.generation != generation || kept.scale != scale) {
        QByteArray bytes;
        if (!LumResourceFile::readVariant(path, 1, leftOut, bytes)) {
            return QIcon();
        }
        QByteArray doubledBytes;
        LumResourceFile::readVariant(path, 2, leftOut, doubledBytes);
        QByteArray variantBytes;
        if (scale > 2) {
            LumResourceFile::readVariant(path, scale, leftOut, variantBytes);
        }
        // Each picture's size is read from its header before any of them is decoded.
        const bool within = withinSide(path, 1, bytes, kMaxIconSide, "", "a button's icon", leftOut)
            && (doubledBytes.isEmpty()
                || withinSide(path, 2, doubledBytes, kMaxIconSide, "", "a button's icon", leftOut))
            && (variantBytes.isEmpty()
                || withinSide(path, scale, variantBytes, kMaxIconSide, "", "a button's icon", leftOut));
        if (!within) {
            kept = { generation, scale, QIcon() };
            LumResourceFile::releaseBytes(path);
            return QIcon();
        }
        QIcon made;
        QPixmap pixmap;
        if (pixmap.loadFromData(bytes)) {
            made.addPixmap(pixmap);
        }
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
        QPixmap variant;
        if (!variantBytes.isEmpty() && variant.loadFromData(variantBytes)) {
            variant.setDevicePixelRatio(scale);
            made.addPixmap(variant);
        }
        kept = { generation, scale, made };
        // The icon holds the decoded pictures; the files' bytes are needed again only once the files change.
        LumResourceFile::releaseBytes(path);
    }
    return kept.icon;
}

void loadImageReaders()
{
    // Asking for the formats makes Qt load and ask every plug-in, as its first reader of a picture does.
    static const bool loaded = !QImageReader::supportedImageFormats().isEmpty();
    Q_UNUSED(loaded)
}

bool setAnimation(QMovie* movie, const QString& path, const QString& leftOut, int scale)
{
    QByteArray bytes;
    if (!LumResourceFile::readVariant(path, scale, leftOut, bytes)) {
        return false;
    }
    if (!withinSide(path, scale, bytes, kMaxAnimationFrameSide, " a frame", "the loading animation", leftOut)) {
        return false;
    }
    auto* buffer = new QBuffer(movie);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    movie->setDevice(buffer);
    return true;
}

} // namespace LumSkinPictures
