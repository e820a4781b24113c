// Proxy sign-in: the scheme choice that never hands a password to a proxy in the clear unless it asked for
// Basic, sign-in as the logged-on user, and the 407 diagnostic.
#include "lumproxyauth.h"

#include <QtCore/QStringList>

namespace {

// In libcurl's own order of preference (its pickoneauth()), strongest first.
constexpr struct
{
    long scheme;
    const char* name;
} kSchemes[] = {
    { long(CURLAUTH_NEGOTIATE), "Negotiate" },
    { long(CURLAUTH_DIGEST), "Digest" },
    { long(CURLAUTH_NTLM), "NTLM" },
    { long(CURLAUTH_BASIC), "Basic" },
};

// What this libcurl was built with; a scheme it lacks is never named as tried.
long supportedSchemes()
{
    static const long supported = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        long schemes = long(CURLAUTH_BASIC) | long(CURLAUTH_DIGEST);
        if (info->features & CURL_VERSION_NTLM) {
            schemes |= long(CURLAUTH_NTLM);
        }
        if (info->features & CURL_VERSION_SPNEGO) {
            schemes |= long(CURLAUTH_NEGOTIATE);
        }
        return schemes;
    }();
    return supported;
}

} // namespace

namespace LumProxyAuth {

long allowedSchemes(Credentials credentials, bool withNegotiate)
{
    long schemes = 0;
    if (credentials == Credentials::FromProxyUrl) {
        schemes = long(CURLAUTH_NEGOTIATE) | long(CURLAUTH_DIGEST) | long(CURLAUTH_NTLM) | long(CURLAUTH_BASIC);
    } else {
#ifdef Q_OS_WIN
        // SSPI signs in as the logged-on user: Kerberos through Negotiate where there is a domain, else NTLM.
        schemes = long(CURLAUTH_NEGOTIATE) | long(CURLAUTH_NTLM);
#else
        // GSS-API has the user's Kerberos ticket, if any; NTLM and Digest need a password that nobody gave.
        schemes = long(CURLAUTH_NEGOTIATE);
#endif
    }
    if (!withNegotiate) {
        schemes &= ~long(CURLAUTH_NEGOTIATE);
    }
    return schemes & supportedSchemes();
}

void apply(CURL* easy, Credentials credentials, long schemes)
{
    // CURLAUTH_NONE, with no scheme left: libcurl's default would be Basic. A single scheme libcurl would send
    // at once, before the proxy asked for anything (a Kerberos ticket to any proxy); CURLAUTH_ONLY makes it
    // wait for the 407 as it does with several.
    auto value = static_cast<unsigned long>(schemes);
    if (schemes && !(schemes & (schemes - 1))) {
        value |= CURLAUTH_ONLY;
    }
    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, value);
    if (credentials == Credentials::LoggedOnUser && schemes) {
        curl_easy_setopt(easy, CURLOPT_PROXYUSERPWD, ":");
    }
}

long triedScheme(long offered, long allowed)
{
    for (const auto& entry : kSchemes) {
        if (offered & allowed & entry.scheme) {
            return entry.scheme;
        }
    }
    return 0;
}

QString schemeNames(long schemes)
{
    QStringList names;
    for (const auto& entry : kSchemes) {
        if (schemes & entry.scheme) {
            names.append(QLatin1String(entry.name));
        }
    }
    return names.isEmpty() ? QStringLiteral("none") : names.join(QLatin1String(", "));
}

QString describe407(long offered, long allowed, Credentials credentials)
{
    const long tried = triedScheme(offered, allowed);
    QString text = QStringLiteral("offered: %1; tried: ").arg(schemeNames(offered & supportedSchemes()));
    if (tried) {
        text += schemeNames(tried);
        if (credentials == Credentials::LoggedOnUser) {
            text += QStringLiteral(" as the logged-on user");
        }
    } else if (credentials == Credentials::LoggedOnUser && offered) {
        text += QStringLiteral("none (no user in its URL)");
    } else {
        text += QStringLiteral("none");
    }
    return text;
}

} // namespace LumProxyAuth
