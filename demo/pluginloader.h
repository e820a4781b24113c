// Loading the knowledge panel plug-in at run time and creating panels through its exported factory.
#ifndef PLUGINLOADER_H
#define PLUGINLOADER_H

#include <QtCore/QLibrary>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QWidget;

/// The six strings a host hands to the factory, in the factory's order.
struct PanelArguments
{
    QString languageCode;
    QString deviceId;
    QString unused;
    QString tenantCode;
    QString erp;
    QString thirdAppId;
};

class PanelPlugin
{
public:
    /// The files tried when no plug-in is named: the build tree's lib/ beside bin/, then the executable's own
    /// directory (where a Windows build puts the DLL), then the library this demo was built with.
    static QStringList candidateFiles();

    /// Loads @p fileName and resolves the factory; on failure returns false and says why in @p error.
    bool load(const QString& fileName, QString* error);
    QString fileName() const { return m_library.fileName(); }

    /// A new panel owned by @p parent; only after a successful load().
    QWidget* createPanel(QWidget* parent, const PanelArguments& arguments) const;

private:
    using Factory = QWidget* (*)(QWidget*, const QString&, const QString&, const QString&, const QString&,
        const QString&, const QString&);

    // Never unloaded: the panel's code and its process-wide state must stay mapped until the process ends.
    QLibrary m_library;
    Factory m_factory = nullptr;
};

#endif
