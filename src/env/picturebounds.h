// The size a picture declares in its header, checked before Qt decodes a pixel of it.
#ifndef PICTUREBOUNDS_H
#define PICTUREBOUNDS_H

#include <QtCore/QString>

class QIODevice;

namespace PictureBounds {

// The largest picture the skin needs is the empty page's, 236 x 236 pixels at 2x; this leaves room for a 4x
// version of it (472 x 472) and decodes in about a millisecond into 1 MiB. A file within the byte cap can declare
// 20000 x 20000 pixels, which Qt 5 decodes on the host's GUI thread into gigabytes.
constexpr qint64 kMaxPicturePixels = 512 * 512;
// Every frame of an animation counts: QMovie decodes them one after another on the GUI thread for as long as it
// runs. The loading animation is 12 frames of 16 x 16; this allows 16 frames at the picture limit, or 64 of 128 x 128.
constexpr qint64 kMaxAnimationPixels = 4 * kMaxPicturePixels;

/**
 * The problem with the picture that @p device holds, from its header alone (QImageReader::size() and imageCount()
 * read no pixels), or an empty string when it may be decoded: "20000 x 20000 pixels, over the 262144-pixel limit
 * for a picture", "64 x 64 pixels in 300 frames, over the 1048576-pixel limit for an animation", "no size in its
 * header" (Qt cannot read it, or cannot tell its size).
 */
QString problemOf(QIODevice* device);

} // namespace PictureBounds

#endif
