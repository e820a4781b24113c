// A GIF89a file: the logical screen, a colour table of black and white, then per frame a 100 ms delay and one
// pixel's image.
#include "testpictures.h"

namespace TestPictures {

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
