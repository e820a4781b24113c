// What the environment tells about proxies as libcurl reads it: the variable that names one for a scheme, the
// hosts that no_proxy sends past it, and the parts of a proxy URL that a log line may and may not show.
#ifndef LUMPROXYENVIRONMENT_H
#define LUMPROXYENVIRONMENT_H

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

/// The proxy that the environment names for one scheme.
struct LumEnvironmentProxy
{
    QString variable; // empty: none named
    QByteArray url; // the variable's value, which may carry a user name and a password
};

/// The first non-empty of the variables libcurl reads for a URL of @p scheme, in its order. Any thread.
LumEnvironmentProxy environmentProxy(const QString& scheme);
/// Whether no_proxy (or NO_PROXY) sends requests to @p host past the proxy, by libcurl's rules: "*", a host or
/// domain name (a leading dot or not), an address or an IPv4/IPv6 subnet. libcurl decides by itself; this only
/// keeps the log line from blaming a proxy that was not used. Any thread.
bool bypassesProxy(const QString& host);
/// The part of a proxy URL between its scheme and its last '@', as libcurl reads it whatever characters the
/// password holds (QUrl would end it at the first '#', '/' or '?' and take a piece of the password for the host);
/// empty for none. @p hostStart, when given, is set to where the host begins.
QByteArray proxyUserInfo(const QByteArray& proxyUrl, int* hostStart = nullptr);
/// "host:port" of @p proxyUrl (@p defaultPort where it names none), never its user information; "(no host in its
/// URL)" where it has no host.
QString hostAndPort(const QByteArray& proxyUrl, int defaultPort);
/// The pieces of a proxy URL's user information that libcurl may quote on their own when it cannot read the URL
/// (as a host name, say): the whole, and what lies between the separators it splits URLs at; the longest first,
/// as withoutSecrets() takes them.
QList<QByteArray> userInfoPieces(const QByteArray& userInfo);

#endif
