// The passwords that the suites hand the library (in proxy and service URLs, the links of a reply, proxy sign-ins),
// in one place: no line the library writes may hold one. LogCapture (testlog.h) fails the test during which a line
// it took holds one; CTest fails a suite whose output holds one (the lines no capture took, which QtTest writes),
// and finds them here for that (tests/CMakeLists.txt).
#ifndef TESTPASSWORDS_H
#define TESTPASSWORDS_H

#include <QtCore/QStringList>

namespace TestPasswords {

// Each on a line of its own as `inline constexpr char kPassword...[] = "...";`, the shape tests/CMakeLists.txt
// reads, and odd enough that no other text of a suite holds it (a temporary directory's random name, a port, hex).
/// tinyproxy's Basic sign-in (TinyproxyService).
inline constexpr char kPasswordTinyproxy[] = "s3cret-proxy-word";
/// squid's sign-ins (SquidService).
inline constexpr char kPasswordSquid[] = "Sq-pr0xy-w0rd";
/// The wrong one that tst_proxyauth gives squid.
inline constexpr char kPasswordWrongForSquid[] = "N0t-the-w0rd";
/// In proxy and service URLs (tst_proxy), plain and with the characters that end a URL's user information early
/// for a reader other than libcurl's ('#', '/', '?'). Each is made of the pieces in kUrlPasswordPieces.
inline constexpr char kPasswordInUrl[] = "Zq1Xv2";
inline constexpr char kPasswordInUrlWithHashSlashQuery[] = "Zq1#Xv2/Wk3?Yj4";
inline constexpr char kPasswordInUrlWithHashSlash[] = "Zq1#Xv2/Wk3";
inline constexpr char kPasswordInUrlWithSlash[] = "Zq1/Xv2Wk3";
inline constexpr char kPasswordInUrlWithQuery[] = "Zq1?Xv2";
/// In a link of a reply that the panel does not open (tst_panellinks).
inline constexpr char kPasswordInLink[] = "Lk-f7p-w0rd";

/// The pieces of the URL passwords, each of which the suite that uses them looks for in its own lines, so that a
/// password cut at one of its separators is found too. Too short for every line of every suite: a temporary
/// directory's random name may hold one.
inline const QStringList& urlPasswordPieces()
{
    static const QStringList pieces
        = { QStringLiteral("Zq1"), QStringLiteral("Xv2"), QStringLiteral("Wk3"), QStringLiteral("Yj4") };
    return pieces;
}

/// Every password above.
inline const QStringList& all()
{
    static const QStringList passwords
        = { QLatin1String(kPasswordTinyproxy), QLatin1String(kPasswordSquid), QLatin1String(kPasswordWrongForSquid),
              QLatin1String(kPasswordInUrl), QLatin1String(kPasswordInUrlWithHashSlashQuery),
              QLatin1String(kPasswordInUrlWithHashSlash), QLatin1String(kPasswordInUrlWithSlash),
              QLatin1String(kPasswordInUrlWithQuery), QLatin1String(kPasswordInLink) };
    return passwords;
}

} // namespace TestPasswords

#endif
