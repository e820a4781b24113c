// The fixed transport options of every request.
#include "lumtransportoptions.h"

#include <QtCore/QVector>

// Declared for the tests in lumtransportoptions_testing.h.
QVector<LumCurlOption> transportOptions()
{
    return {
        { CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1) },
        { CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_REVOKE_BEST_EFFORT) },
        { CURLOPT_PROXY_SSL_OPTIONS, long(CURLSSLOPT_REVOKE_BEST_EFFORT) },
    };
}

void applyTransportOptions(CURL* easy)
{
    for (const LumCurlOption& entry : transportOptions()) {
        // curl_easy_setopt() is variadic and reads these options as long, so a value of plain int
        // type could be misread.
        curl_easy_setopt(easy, entry.option, entry.value);
    }
}
