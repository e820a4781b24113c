// Collecting a reply's bytes up to its bound.
#include "lumreplybody.h"

#include <new>

size_t appendResponseBody(char* data, size_t size, size_t count, void* userp)
{
    auto* body = static_cast<LumResponseBody*>(userp);
    const size_t length = size * count;
    if (length > size_t(LumResponseBody::kMaxReplyBytes - body->bytes.size())) {
        // Taking less than offered makes libcurl end the transfer with a write error.
        body->overflowed = true;
        return 0;
    }
    // No exception may cross libcurl's C frames.
    try {
        body->bytes.append(data, int(length));
    } catch (const std::bad_alloc&) {
        body->outOfMemory = true;
        return 0;
    }
    return length;
}
