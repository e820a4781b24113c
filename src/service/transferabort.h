// Lets the panel's GUI thread cut short the exchange that its worker thread is blocked in.
#ifndef TRANSFERABORT_H
#define TRANSFERABORT_H

#include <curl/curl.h>

#include <QtCore/QMutex>
#include <QtCore/QVector>

#include <atomic>

/**
 * The sockets of one worker's exchanges, and a flag that says they must stop.
 *
 * libcurl hands its sockets out through the open/close-socket callbacks; abort() shuts them down, which wakes
 * the transfer at once, where the progress callback alone would only see the flag up to a second later.
 * The socket list is guarded by m_lock; the flag is atomic so that the progress callback reads it without it.
 */
class TransferAbort
{
public:
    /// Stops every exchange under way and every later one; called from any thread.
    void abort();
    bool isAborted() const { return m_aborted.load(std::memory_order_acquire); }

    /// Prepares an easy handle so that abort() reaches its transfer.
    void attach(CURL* handle);

private:
    static curl_socket_t openSocket(void* clientp, curlsocktype purpose, curl_sockaddr* address);
    static int closeSocket(void* clientp, curl_socket_t socket);
    static int progress(void* clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    std::atomic<bool> m_aborted { false };
    QMutex m_lock;
    QVector<curl_socket_t> m_sockets; // guarded by m_lock
};

#endif
