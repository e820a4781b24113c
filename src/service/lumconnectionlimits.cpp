// TCP keep-alive and the limits on reusing the kept connection, and the watch for one that has gone quiet.
#include "lumconnectionlimits.h"

#include <algorithm>

void applyConnectionLimits(CURL* easy, const LumConnectionLimits& limits)
{
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, limits.keepAliveIdleSeconds);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, limits.keepAliveIntervalSeconds);
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, limits.maxIdleSeconds);
    curl_easy_setopt(easy, CURLOPT_MAXLIFETIME_CONN, limits.maxLifeSeconds);
}

LumQuietConnectionWatch::LumQuietConnectionWatch(int limitMs)
    : m_limitMs(limitMs)
{
    m_clock.start();
}

bool LumQuietConnectionWatch::wentQuiet(CURL* easy) const
{
    if (!m_clock.hasExpired(m_limitMs)) {
        return false;
    }
    // The request is out (the transfer has passed its pre-transfer stage) on a connection it did not make, and not
    // one header byte came back.
    curl_off_t pretransfer = 0;
    long connects = 0;
    long headerBytes = 0;
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
    curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &headerBytes);
    return pretransfer > 0 && connects == 0 && headerBytes == 0;
}

int LumQuietConnectionWatch::pollTimeoutMs(int upTo) const
{
    const qint64 left = m_limitMs - m_clock.elapsed();
    return left > 0 ? int(std::min<qint64>(upTo, left)) : upTo;
}
