// Icons and the animation from the kept bytes of checked pictures.
#include "skinpictures.h"

#include "resourcefile.h"

#include <QtCore/QBuffer>
#include <QtCore/QHash>
#include <QtGui/QGuiApplication>
#include <QtGui/QImageReader>
#include <QtGui/QMovie>
#include <QtGui/QPixmap>

namespace {
struct KeptIcon
{
    quint64 generation = 0; // of the files' check (ResourceFile::pictureGeneration())
    int scale = 0; // of the variant for this application's screens
    QIcon icon;
};
} // namespace

namespace SkinPictures {

QIcon icon(const QString& path, const QString& leftOut)
{
    const quint64 generation = ResourceFile::pictureGeneration(path, leftOut);
    if (generation == 0) {
        return QIcon();
    }
    const int scale = ResourceFile::variantScaleFor(path, qApp->devicePixelRatio());
    // GUI thread only, as the checks; one entry per icon path of the skin.
    static QHash<QString, KeptIcon> icons;
    KeptIcon& kept = icons[path];
    if (kept.generation != generation || kept.scale != scale) {
        QByteArray bytes;
        if (!ResourceFile::readVariant(path, 1, leftOut, bytes)) {
            return QIcon();
        }
        QByteArray doubledBytes;
        ResourceFile::readVariant(path, 2, leftOut, doubledBytes);
        QByteArray variantBytes;
        if (scale > 2) {
            ResourceFile::readVariant(path, scale, leftOut, variantBytes);
        }
        // Each picture's size is read from its header before any of them is decoded.
        const struct
        {
            int scale;
            const QByteArray& bytes;
        } pictures[] = { { 1, bytes }, { 2, doubledBytes }, { scale, variantBytes } };
        for (const auto& picture : pictures) {
            QBuffer header;
            header.setData(picture.bytes);
            header.open(QIODevice::ReadOnly);
            const QSize size = picture.bytes.isEmpty() ? QSize() : QImageReader(&header).size();
            if (size.width() > kMaxIconSide || size.height() > kMaxIconSide) {
                ResourceFile::warnLeftOut(ResourceFile::variantFile(path, picture.scale),
                    QStringLiteral("%1 x %2 pixels, over the %3 x %3 limit for a button's icon")
                        .arg(size.width())
                        .arg(size.height())
                        .arg(kMaxIconSide),
                    leftOut);
                kept = { generation, scale, QIcon() };
                ResourceFile::releaseBytes(path);
                return QIcon();
            }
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
        ResourceFile::releaseBytes(path);
    }
    return kept.icon;
}

bool setAnimation(QMovie* movie, const QString& path, const QString& leftOut, int scale)
{
    QByteArray bytes;
    if (!ResourceFile::readVariant(path, scale, leftOut, bytes)) {
        return false;
    }
    QBuffer header(&bytes);
    header.open(QIODevice::ReadOnly);
    // The checks have read this size already: the picture is within its pixel limits.
    const QSize frame = QImageReader(&header).size();
    if (frame.width() > kMaxAnimationFrameSide || frame.height() > kMaxAnimationFrameSide) {
        ResourceFile::warnLeftOut(ResourceFile::variantFile(path, scale),
            QStringLiteral("%1 x %2 pixels a frame, over the %3 x %3 limit for the loading animation")
                .arg(frame.width())
                .arg(frame.height())
                .arg(kMaxAnimationFrameSide),
            leftOut);
        return false;
    }
    auto* buffer = new QBuffer(movie);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    movie->setDevice(buffer);
    return true;
}

} // namespace SkinPictures
