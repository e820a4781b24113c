// The process-wide resource directories of the panel.
#include "lumapppaths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>

// Forward slashes on every platform: the skin directory goes into style sheet urls, where a backslash would be
// read as an escape.
AppPaths::AppPaths(const QString& appDir)
    : m_appDir(QDir::fromNativeSeparators(appDir))
    , m_resourcesDir(m_appDir + QStringLiteral("/Resources"))
    , m_languageDir(m_resourcesDir + QStringLiteral("/language"))
    , m_skinDir(m_resourcesDir + QStringLiteral("/skin"))
    , m_imagesDir(m_skinDir + QStringLiteral("/images"))
{ }

const AppPaths& appPaths()
{
    static const AppPaths paths(QCoreApplication::applicationDirPath());
    return paths;
}
