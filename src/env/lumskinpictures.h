// The panel's own pictures, the icons and the loading animation, made from bytes read once per process.
#ifndef LUMSKINPICTURES_H
#define LUMSKINPICTURES_H

#include <QtCore/QString>
#include <QtGui/QIcon>

class QMovie;

namespace LumSkinPictures {

/**
 * The icon of the picture at @p path, with its "@2x" variant and the "@Nx" one that Qt would pick for this
 * application's screens, decoded once for each state of the files (see LumResourceFile); the 2x picture is there
 * whatever screen the panel is later shown on, and serves every scale between 1 and 2; a null icon, with the warning
 * naming @p leftOut, when the picture may not be used. Qt never opens the files itself, so a file swapped for a FIFO
 * after the check cannot block the GUI thread when the icon is drawn.
 */
QIcon icon(const QString& path, const QString& leftOut);

/**
 * Change and More draw their icons in a 16-pixel square at most, 32 pixels of a 2x screen. An icon's pictures are
 * decoded while the first panel is made, and one at the picture limit (LumPictureBounds) took 5-7 ms each under Wine
 * for nothing but a smaller copy. This is twice the 2x icon, room for a 4x one; an icon with a picture wider or
 * taller is left out (with the warning).
 */
constexpr int kMaxIconSide = 64;

/**
 * The panel draws the loading animation in a 16-pixel square, 32 pixels of a 2x screen, and each panel's movie
 * keeps its current frame decoded, in the reader and as the shown picture: a frame of 256 x 256, within the
 * animation's pixel limit (LumPictureBounds), cost about 4 MiB for 16 panels and is never shown whole. This is twice
 * the 2x animation's frame.
 */
constexpr int kMaxAnimationFrameSide = 64;

/**
 * Loads Qt's image readers (its image format plug-ins), once per process. The first panel's checks and icons load
 * them anyway; the factory does it before the worker's first request starts libcurl and its TLS library, which
 * load libraries of their own: under Wine, both at once waited on the loader lock, and the first factory call
 * took 31 ms instead of 18. GUI thread.
 */
void loadImageReaders();

/// Gives @p movie the animation at @p path, or its "@Nx" variant for @p scale, from memory (a buffer the movie owns),
/// so that neither its start nor each of its loops opens the file again; false, the movie left as it was, when it
/// may not be used, has no such variant or frames wider or taller than kMaxAnimationFrameSide (with the warning).
bool setAnimation(QMovie* movie, const QString& path, const QString& leftOut, int scale = 1);

} // namespace LumSkinPictures

#endif
