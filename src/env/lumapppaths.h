// Where the panel finds its resources: fixed directories below the host executable's directory.
#ifndef LUMAPPPATHS_H
#define LUMAPPPATHS_H

#include <QtCore/QString>

class AppPaths
{
public:
    /// The directories below @p appDir, with '/' as separator even where @p appDir has the platform's own;
    /// appPaths() uses the host executable's directory.
    explicit AppPaths(const QString& appDir);

    QString resourcesDir() const { return m_resourcesDir; }
    QString languageDir() const { return m_languageDir; }
    QString skinDir() const { return m_skinDir; }
    /// The pictures of the skin: the icons, the loading animation and what the style sheet names.
    QString imagesDir() const { return m_imagesDir; }

private:
    QString m_appDir;
    QString m_resourcesDir;
    QString m_languageDir;
    QString m_skinDir;
    QString m_imagesDir;
};

/// The process-wide record, computed on first use; needs the host's QApplication. Read-only afterwards.
const AppPaths& appPaths();

#endif
