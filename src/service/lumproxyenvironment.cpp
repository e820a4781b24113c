// The environment's proxy variables read as libcurl reads them, and the secrets of a proxy URL found for masking.
#include "lumproxyenvironment.h"

#include "log/lumlogtext.h"

#include <QtCore/QPair>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>

#include <algorithm>

LumEnvironmentProxy environmentProxy(const QString& scheme)
{
    const QByteArray own = scheme.toLower().toLatin1() + "_proxy";
    QList<QByteArray> names { own };
    // libcurl never takes HTTP_PROXY: a CGI program gets that from a request header.
    if (own != "http_proxy") {
        names.append(own.toUpper());
    }
    names.append("all_proxy");
    names.append("ALL_PROXY");
    for (const QByteArray& name : qAsConst(names)) {
        const QByteArray value = qgetenv(name.constData());
        if (!value.isEmpty()) {
            return { QString::fromLatin1(name), value };
        }
    }
    return {};
}

bool bypassesProxy(const QString& host)
{
    QByteArray list = qgetenv("no_proxy");
    if (list.isEmpty()) {
        list = qgetenv("NO_PROXY");
    }
    const QHostAddress address(host);
    // Entries are separated by commas, blanks or both; split by hand, as a regular expression would cost more
    // than the whole choice.
    const QStringList entries
        = QString::fromLatin1(list.simplified().replace(' ', ',')).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString entry : entries) {
        if (entry == QLatin1String("*")) {
            return true;
        }
        if (!address.isNull()) {
            const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(entry);
            if (entry.contains(QLatin1Char('/')) ? address.isInSubnet(subnet) : address.isEqual(QHostAddress(entry))) {
                return true;
            }
            continue;
        }
        if (entry.startsWith(QLatin1Char('.'))) {
            entry.remove(0, 1);
        }
        if (host.compare(entry, Qt::CaseInsensitive) == 0
            || host.endsWith(QLatin1Char('.') + entry, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

QByteArray proxyUserInfo(const QByteArray& proxyUrl, int* hostStart)
{
    // The log's reading of a URL, which is libcurl's; Latin-1 keeps every byte at its index.
    const LumUserInfoSpan span = userInfoSpan(QString::fromLatin1(proxyUrl));
    if (hostStart) {
        *hostStart = span.at >= span.start ? span.at + 1 : span.start;
    }
    return span.at > span.start ? proxyUrl.mid(span.start, span.at - span.start) : QByteArray();
}

// Host and port only: a proxy URL may carry a user name and a password, which never reach a log line.
QString hostAndPort(const QByteArray& proxyUrl, int defaultPort)
{
    int hostStart = 0;
    proxyUserInfo(proxyUrl, &hostStart);
    const QUrl url = QUrl::fromEncoded("http://" + proxyUrl.mid(hostStart));
    if (url.host().isEmpty()) {
        return QStringLiteral("(no host in its URL)");
    }
    return QStringLiteral("%1:%2").arg(url.host()).arg(url.port(defaultPort));
}

QList<QByteArray> userInfoPieces(const QByteArray& userInfo)
{
    QList<QByteArray> pieces { userInfo };
    QByteArray piece;
    for (const char c : userInfo) {
        if (c == ':' || c == '/' || c == '?' || c == '#' || c == '@') {
            if (!piece.isEmpty()) {
                pieces.append(piece);
            }
            piece.clear();
        } else {
            piece.append(c);
        }
    }
    if (!piece.isEmpty()) {
        pieces.append(piece);
    }
    // The longest first, so that a piece inside a longer one never leaves the rest of the longer one behind.
    std::sort(
        pieces.begin(), pieces.end(), [](const QByteArray& a, const QByteArray& b) { return a.size() > b.size(); });
    return pieces;
}
