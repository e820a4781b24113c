// The process-wide libcurl share of TLS sessions and name lookups, with its locks.
#include "lumshare.h"

#include <QtCore/QtGlobal>

#include <mutex>

namespace {

struct ProcessShare
{
    CURLSH* handle = nullptr;
    // One lock per kind of shared data, taken by libcurl through lockShared()/unlockShared().
    std::mutex locks[CURL_LOCK_DATA_LAST];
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
