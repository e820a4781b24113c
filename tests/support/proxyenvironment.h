// The proxy variables of the process's environment, kept for the tests that name a proxy to the panel.
#ifndef PROXYENVIRONMENT_H
#define PROXYENVIRONMENT_H

#include <QtCore/QByteArray>
#include <QtCore/QPair>
#include <QtCore/QVector>

/**
 * Saves every variable that names a proxy to libcurl or to Qt's system query on Linux (https_proxy, HTTPS_PROXY,
 * http_proxy, all_proxy, ALL_PROXY, no_proxy, NO_PROXY) when made, and puts them back as they were when
 * destroyed or restored: a saved one with its value, every other one unset. Use it from the test's thread.
 */
class ProxyEnvironmentGuard
{
public:
    ProxyEnvironmentGuard();
    ~ProxyEnvironmentGuard();
    Q_DISABLE_COPY(ProxyEnvironmentGuard)

    /// Unsets every proxy variable.
    static void unsetAll();
    /// Puts the variables back as they were when the guard was made.
    void restore() const;

private:
    QVector<QPair<const char*, QByteArray>> m_savedVariables;
};

#endif
