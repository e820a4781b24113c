// The size a picture declares in its header, checked before Qt decodes a pixel of it.
#ifndef LUMPICTUREBOUNDS_H
#define LUMPICTUREBOUNDS_H

#include <QtCore/QSize>
#include <QtCore/QString>

class QIODevice;

namespace LumPictureBounds {

// The largest picture the skin needs is the empty page's, 236 x 236 pixels at 2x; this is 2.6 times that, room
// for a 3x version of it (354 x 354), and decodes in about 3 ms into 576 KiB even as noise. A file within the
// byte cap can declare 20000 x 20000 pixels, which Qt 5 decodes on the host's GUI thread into gigabytes.
constexpr qint64 kMaxPicturePixels = 384 * 384;
// Every frame of an animation counts: QMovie decodes them one after another on the GUI thread while it runs. The
// loading animation is 12 frames of 16 x 16; this allows 9 frames of 256 x 256, or 36 of 128 x 128.
constexpr qint64 kMaxAnimationPixels = 4 * kMaxPicturePixels;

/**
 * The problem with the picture that @p device holds, from its header alone (QImageReader::size() and imageCount()
 * read no pixels), or an empty string when it may be decoded: "20000 x 20000 pixels, over the 147456-pixel limit
 * for a picture", "256 x 256 pixels in 10 frames, over the 589824-pixel limit for an animation", "no size in its
 * header" (Qt cannot read it, or cannot tell its size). The limits hold for the largest buffer a decoder
 * allocates: a GIF's canvas (its logical screen) counts where it is larger than the frames, "a canvas of 8000 x
 * 8000 pixels, over the 147456-pixel limit for a picture". @p declared, when given, gets the size the header
 * declares, which a user's own limit on a side is checked against without reading the header again.
 */
QString problemOf(QIODevice* device, QSize* declared = nullptr);

} // namespace LumPictureBounds

#endif
