// Reads a picture's declared size and frame count through Qt's own readers, as the decoders that follow would.
#include "lumpicturebounds.h"

#include <QtGui/QImageReader>

#include <algorithm>

namespace LumPictureBounds {

QString problemOf(QIODevice* device, QSize* declared)
{
    QImageReader reader(device);
    const QSize size = reader.size();
    if (declared) {
        *declared = size;
    }
    if (!size.isValid() || size.isEmpty()) {
        return QStringLiteral("no size in its header");
    }
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > kMaxPicturePixels) {
        return QStringLiteral("%1 x %2 pixels, over the %3-pixel limit for a picture")
            .arg(size.width())
            .arg(size.height())
            .arg(kMaxPicturePixels);
    }
    // 0 where the format has no animation.
    const int frames = std::max(reader.imageCount(), 1);
    if (frames > 1 && pixels * frames > kMaxAnimationPixels) {
        return QStringLiteral("%1 x %2 pixels in %3 frames, over the %4-pixel limit for an animation")
            .arg(size.width())
            .arg(size.height())
            .arg(frames)
            .arg(kMaxAnimationPixels);
    }
    return QString();
}

} // namespace LumPictureBounds
