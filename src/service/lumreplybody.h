// The raw reply of one exchange as libcurl hands it over, bounded.
#ifndef LUMREPLYBODY_H
#define LUMREPLYBODY_H

#include <QtCore/QByteArray>

#include <cstddef>

/// Raw reply bytes of one exchange, bounded so that a runaway reply cannot exhaust memory.
struct LumResponseBody
{
    // A page of twelve titles is a few kilobytes; 1 MiB leaves the service ample room and, with the bounds on
    // nesting and values (lumenvelope.h), keeps what decoding the largest reply costs the worker (bench/README.md)
    // small.
    static constexpr int kMaxReplyBytes = 1024 * 1024;
    QByteArray bytes;
    bool overflowed = false;
    bool outOfMemory = false;
};

/// libcurl's CURLOPT_WRITEFUNCTION for a LumResponseBody in @p userp: takes nothing past kMaxReplyBytes, and
/// nothing when memory runs out, which ends the transfer with a write error.
size_t appendResponseBody(char* data, size_t size, size_t count, void* userp);

#endif
