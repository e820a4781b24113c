// libFuzzer target: the service envelope decoder, parseHttpResult(), on arbitrary reply bytes read as UTF-8.
#include "service/lumenvelope.h"

#include <QtCore/QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString reply = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    // Text already in out exercises the append of a success as well as the overwrite of a failure.
    QString out = QStringLiteral("before:");
    const int result = parseHttpResult(reply, out);
    if (result != 0 && result != 1) {
        __builtin_trap();
    }
    // A success always keeps what out held before; the content is appended to it.
    if (result == 1 && !out.startsWith(QLatin1String("before:"))) {
        __builtin_trap();
    }
    return 0;
}
