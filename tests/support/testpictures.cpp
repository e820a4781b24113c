// Pictures for the tests: a GIF89a file written byte by byte (the logical screen, a colour table of black and
// white, then per frame a 100 ms delay and one pixel's image), and a small PNG written by Qt.
#include "testpictures.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>

namespace TestPictures {

QByteArray tinyPng()
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray gifAnimation(int width, int height, int frames)
{
    QByteArray gif("GIF89a");
    const auto put16 = [&gif](int value) {
        gif.append(char(value & 0xff));
        gif.append(char(value >> 8));
    };
    put16(width);
    put16(height);
    gif.append("\x80\0\0\0\0\0\xff\xff\xff", 9); // a colour table of black and white
    for (int frame = 0; frame < frames; ++frame) {
        gif.append("\x21\xf9\x04\0\x0a\0\0\0", 8); // 100 ms
        gif.append("\x2c\0\0\0\0\x01\0\x01\0\0", 10);
        gif.append("\x02\x02\x44\x01\0", 5); // clear, pixel 0, end
    }
    gif.append('\x3b');
    return gif;
}

} // namespace TestPictures
