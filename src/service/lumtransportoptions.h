// The libcurl options that every request of the exchange carries, whatever its proxy or service: the HTTP
// version and the TLS library's revocation checks.
#ifndef LUMTRANSPORTOPTIONS_H
#define LUMTRANSPORTOPTIONS_H

#include <curl/curl.h>

/// One libcurl option and the value that every request sets it to.
struct LumCurlOption
{
    CURLoption option;
    long value;
};

/**
 * Sets the fixed transport options on @p easy:
 *
 * HTTP/1.1 on every connection: the check for input on an idle kept connection reads any byte as an answer
 * nobody asked for, which HTTP/2's own frames (pings, settings, window updates) would be.
 *
 * Revocation "best effort" for Schannel, for the service and for an HTTPS proxy: a certificate that is revoked
 * is still refused, but one whose revocation servers cannot be reached (a TLS-inspecting office proxy's own
 * authority often names none) is taken, as browsers do. OpenSSL does not check revocation unless told to,
 * and ignores the bit.
 */
void applyTransportOptions(CURL* easy);

#endif
