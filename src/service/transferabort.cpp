// Socket bookkeeping that lets a blocking libcurl transfer be cut short from another thread.
#include "transferabort.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

void shutdownSocket(curl_socket_t socket)
{
#ifdef Q_OS_WIN
    ::shutdown(socket, SD_BOTH);
#else
    ::shutdown(socket, SHUT_RDWR);
#endif
}

int closeNativeSocket(curl_socket_t socket)
{
#ifdef Q_OS_WIN
    return ::closesocket(socket);
#else
    return ::close(socket);
#endif
}

} // namespace

void TransferAbort::abort()
{
    QMutexLocker locker(&m_lock);
    m_aborted.store(true, std::memory_order_release);
    // Shut down, not close: the descriptors stay libcurl's until it closes them through closeSocket().
    for (curl_socket_t socket : qAsConst(m_sockets)) {
        shutdownSocket(socket);
    }
}

void TransferAbort::attach(CURL* handle)
{
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &TransferAbort::openSocket);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, &TransferAbort::closeSocket);
    curl_easy_setopt(handle, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &TransferAbort::progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
}

curl_socket_t TransferAbort::openSocket(void* clientp, curlsocktype purpose, curl_sockaddr* address)
{
    auto* self = static_cast<TransferAbort*>(clientp);
    if (purpose != CURLSOCKTYPE_IPCXN) {
        return CURL_SOCKET_BAD;
    }
    // Checked under the lock, so that an abort() either sees this socket or is seen here.
    QMutexLocker locker(&self->m_lock);
    if (self->isAborted()) {
        return CURL_SOCKET_BAD;
    }
    const curl_socket_t socket = ::socket(address->family, address->socktype, address->protocol);
    if (socket != CURL_SOCKET_BAD) {
        self->m_sockets.append(socket);
    }
    return socket;
}

int TransferAbort::closeSocket(void* clientp, curl_socket_t socket)
{
    auto* self = static_cast<TransferAbort*>(clientp);
    QMutexLocker locker(&self->m_lock);
    self->m_sockets.removeOne(socket);
    return closeNativeSocket(socket);
}

int TransferAbort::progress(void* clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<TransferAbort*>(clientp)->isAborted() ? 1 : 0;
}
