// Reads a picture's declared size and frame count through Qt's own readers, as the decoders that follow would, and
// a GIF's canvas from its header.
#include "lumpicturebounds.h"

#include <QtCore/QIODevice>
#include <QtGui/QImageReader>

#include <algorithm>

namespace {

// A GIF starts with its signature and the size of its logical screen, two 16-bit little-endian numbers.
constexpr int kGifSignatureBytes = 6;
constexpr int kGifHeaderBytes = 10;

/**
 * The canvas that Qt's GIF decoder allocates for @p device's picture before it decodes a frame: the logical
 * screen, whatever the frames' sizes; empty for another format or a screen of no pixels (the decoder then takes
 * the frames' own extent, which the reader reports). Qt's reader reports the frames' size instead of a screen
 * over ten times as wide or as high (and over 2000 pixels), so a header of 8000 x 8000 with one-pixel frames
 * would pass for one pixel. Read with peek(), so the reader still starts at the first byte.
 */
QSize gifCanvas(QIODevice* device)
{
    const QByteArray header = device->peek(kGifHeaderBytes);
    const QByteArray signature = header.left(kGifSignatureBytes);
    if (header.size() < kGifHeaderBytes || (signature != "GIF87a" && signature != "GIF89a")) {
        return QSize();
    }
    const auto littleEndian16
        = [&header](int at) { return int(uchar(header.at(at))) | (int(uchar(header.at(at + 1))) << 8); };
    return QSize(littleEndian16(kGifSignatureBytes), littleEndian16(kGifSignatureBytes + 2));
}

qint64 pixelsOf(const QSize& size)
{
    return size.isEmpty() ? 0 : qint64(size.width()) * size.height();
}

} // namespace

namespace LumPictureBounds {

QString problemOf(QIODevice* device, QSize* declared)
{
    const QSize canvas = gifCanvas(device);
    QImageReader reader(device);
    const QSize size = reader.size();
    if (declared) {
        *declared = size;
    }
    if (!size.isValid() || size.isEmpty()) {
        return QStringLiteral("no size in its header");
    }
    // What a frame is decoded into: the canvas where it is larger than what the reader reports.
    const bool byCanvas = pixelsOf(canvas) > pixelsOf(size);
    const QSize decoded = byCanvas ? canvas : size;
    const QString dimensions
        = (byCanvas ? QStringLiteral("a canvas of %1 x %2 pixels") : QStringLiteral("%1 x %2 pixels"))
              .arg(decoded.width())
              .arg(decoded.height());
    const qint64 pixels = pixelsOf(decoded);
    if (pixels > kMaxPicturePixels) {
        return QStringLiteral("%1, over the %2-pixel limit for a picture").arg(dimensions).arg(kMaxPicturePixels);
    }
    // 0 where the format has no animation.
    const int frames = std::max(reader.imageCount(), 1);
    if (frames > 1 && pixels * frames > kMaxAnimationPixels) {
        return QStringLiteral("%1 in %2 frames, over the %3-pixel limit for an animation")
            .arg(dimensions)
            .arg(frames)
            .arg(kMaxAnimationPixels);
    }
    return QString();
}

} // namespace LumPictureBounds
