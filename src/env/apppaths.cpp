// The process-wide resource directories of the panel.
#include "apppaths.h"

#include <QtCore/QCoreApplication>

// Members initialise in declaration order, so m_appDir and then m_resourcesDir must be declared
// before the directories built from them.
AppPaths::AppPaths(const QString& appDir)
    : m_appDir(appDir)
    , m_resourcesDir(m_appDir + QStringLiteral("/Resources"))
    , m_languageDir(m_resourcesDir + QStringLiteral("/language"))
    , m_skinDir(m_resourcesDir + QStringLiteral("/skin"))
{ }

const AppPaths& appPaths()
{
    // Initialised once, on the first call, so the application object must already exist by then.
    static const AppPaths paths(QCoreApplication::applicationDirPath());
    return paths;
}
