// How the exchange signs in to an HTTP proxy: the schemes it offers, whose credentials, and what a 407 says.
#ifndef LUMPROXYAUTH_H
#define LUMPROXYAUTH_H

#include <curl/curl.h>

#include <QtCore/QString>

namespace LumProxyAuth {

/// Whose credentials a request to a proxy carries.
enum class Credentials
{
    FromProxyUrl, // the user and password in the proxy's URL (or in the system's answer)
    LoggedOnUser, // none given: Windows' sign-in through SSPI, or a Kerberos ticket through GSS-API
};

/**
 * The schemes that a request may use with a proxy, strongest first as libcurl picks them (Negotiate, Digest,
 * NTLM, Basic), limited to what this libcurl supports. More than one scheme makes libcurl send its first
 * CONNECT without credentials and choose among the schemes that the 407 offers, so Basic, which shows the
 * password to anyone on the path, is only used with a proxy that offers Basic and nothing stronger. libcurl's
 * NTLM through Samba's winbind helper is never offered: it would start a program in the host's process.
 * @p withNegotiate false leaves Negotiate out, for the second try after it failed.
 */
long allowedSchemes(Credentials credentials, bool withNegotiate);

/// Sets CURLOPT_PROXYAUTH to @p schemes (CURLAUTH_NONE for none), and for LoggedOnUser the empty user that tells
/// libcurl to sign in as whoever runs the process. For HTTP proxies only.
void apply(CURL* easy, Credentials credentials, long schemes);

/// The scheme libcurl tried with a proxy that offered @p offered, of @p allowed; 0 for none.
long triedScheme(long offered, long allowed);

/// "Negotiate, Digest" for a mask of schemes; "none" for none.
QString schemeNames(long schemes);

/// The part of a 407's log line that says what was offered and what was tried ("offered: Digest, Basic; tried:
/// Digest"); never a credential.
QString describe407(long offered, long allowed, Credentials credentials);

} // namespace LumProxyAuth

#endif
