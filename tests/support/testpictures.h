// Small pictures written byte by byte, for the tests of the panel's picture limits.
#ifndef TESTPICTURES_H
#define TESTPICTURES_H

#include <QtCore/QByteArray>

namespace TestPictures {

/// A GIF animation of @p frames frames on a @p width x @p height canvas, each frame one pixel of it: its header
/// declares the canvas and the frame count that the limits read, in a few bytes per frame.
QByteArray gifAnimation(int width, int height, int frames);
/// A 2 x 2 PNG that Qt reads, as the checks read every picture's header.
QByteArray tinyPng();

} // namespace TestPictures

#endif
