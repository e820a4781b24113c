// The process-wide libcurl share of TLS sessions and name lookups, with its locks, and the monotonic age of the
// lookups in it.
#include "lumshare.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>

#include <mutex>

namespace {

struct ProcessShare
{
    CURLSH* handle = nullptr;
    // One lock per kind of shared data, taken by libcurl through lockShared()/unlockShared().
    std::mutex locks[CURL_LOCK_DATA_LAST];
    std::mutex lookupLock;
    QHash<QString, QElapsedTimer> lookups; // guarded by lookupLock: when each origin's name was last looked up anew
};

void lockShared(CURL* easy, curl_lock_data data, curl_lock_access access, void* user)
{
    Q_UNUSED(easy)
    Q_UNUSED(access)
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) {
        static_cast<ProcessShare*>(user)->locks[data].lock();
    }
}

void unlockShared(CURL* easy, curl_lock_data data, void* user)
{
    Q_UNUSED(easy)
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) {
        static_cast<ProcessShare*>(user)->locks[data].unlock();
    }
}

ProcessShare* makeShare()
{
    auto* share = new ProcessShare;
    CURLSH* handle = curl_share_init();
    if (!handle) {
        return share;
    }
    curl_share_setopt(handle, CURLSHOPT_USERDATA, share);
    curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &lockShared);
    curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &unlockShared);
    // TLS sessions are only resumed with the host, port and verification settings they were made with, so a
    // panel never skips a check that its own handshake would make. Connections stay each panel's own: its
    // kept-connection checks read its own socket.
    curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    share->handle = handle;
    return share;
}

ProcessShare* share()
{
    // A pointer, so that nothing is destroyed when the library is unloaded or the process ends.
    static ProcessShare* const instance = makeShare();
    return instance;
}

} // namespace

CURLSH* processShare()
{
    return share()->handle;
}

bool nameLookupOutlived(const QString& origin, qint64 maxAgeMs)
{
    ProcessShare* const process = share();
    std::lock_guard<std::mutex> locker(process->lookupLock);
    auto found = process->lookups.find(origin);
    if (found == process->lookups.end()) {
        // The first request to it looks the name up anyway.
        if (process->lookups.size() >= LumNameLookupAge::kMaxOrigins) {
            process->lookups.clear();
        }
        process->lookups.insert(origin, QElapsedTimer()).value().start();
        return false;
    }
    if (!found->hasExpired(maxAgeMs)) {
        return false;
    }
    found->start();
    return true;
}

QByteArray nameLookupToDrop(const QString& url, qint64 maxAgeMs)
{
    const QUrl parsed(url);
    // As libcurl keys its cache: the ASCII form of an international name.
    const QString host = parsed.host(QUrl::EncodeUnicode);
    if (host.isEmpty() || !QHostAddress(host).isNull()) {
        return QByteArray();
    }
    const QString origin = QStringLiteral("%1:%2").arg(host).arg(parsed.port(443));
    return nameLookupOutlived(origin, maxAgeMs) ? "-" + origin.toUtf8() : QByteArray();
}
