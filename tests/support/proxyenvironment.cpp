// The proxy variables of the process's environment, saved and put back.
#include "proxyenvironment.h"

#include <QtCore/QtGlobal>

namespace {

// Every variable that names a proxy to libcurl or to Qt's system query on Linux.
const char* const kProxyVariables[]
    = { "https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY" };

} // namespace

ProxyEnvironmentGuard::ProxyEnvironmentGuard()
{
    for (const char* name : kProxyVariables) {
        if (qEnvironmentVariableIsSet(name)) {
            m_savedVariables.append({ name, qgetenv(name) });
        }
    }
}

ProxyEnvironmentGuard::~ProxyEnvironmentGuard()
{
    restore();
}

void ProxyEnvironmentGuard::unsetAll()
{
    for (const char* name : kProxyVariables) {
        qunsetenv(name);
    }
}

void ProxyEnvironmentGuard::restore() const
{
    unsetAll();
    for (const auto& variable : m_savedVariables) {
        qputenv(variable.first, variable.second);
    }
}
