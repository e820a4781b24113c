// Finds the panel plug-in, loads it and resolves the factory by its C++ symbol name.
#include "pluginloader.h"

#include "lumknowledge.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <type_traits>

namespace {

// The factory has C++ linkage, so it is found under its mangled name.
#if defined(Q_CC_MSVC) && defined(Q_PROCESSOR_X86_64)
constexpr char kFactorySymbol[] = "?konwledgetWidget@@YAPEAVQWidget@@PEAV1@AEBVQString@@11111@Z";
#elif defined(Q_CC_MSVC)
constexpr char kFactorySymbol[] = "?konwledgetWidget@@YAPAVQWidget@@PAV1@ABVQString@@11111@Z";
#else
constexpr char kFactorySymbol[] = "_Z16konwledgetWidgetP7QWidgetRK7QStringS3_S3_S3_S3_S3_";
#endif

} // namespace

QStringList PanelPlugin::candidateFiles()
{
    const QDir appDir(QCoreApplication::applicationDirPath());
    const QString name = QStringLiteral(LUM_DEMO_PLUGIN_FILE_NAME);
    return {
        QDir::cleanPath(appDir.filePath(QStringLiteral("../lib/") + name)),
        appDir.filePath(name),
        QStringLiteral(LUM_DEMO_BUILT_PLUGIN),
    };
}

bool PanelPlugin::load(const QString& fileName, QString* error)
{
    // The public header declares the factory; this keeps the resolved pointer's type in step with it.
    static_assert(std::is_same<Factory, decltype(&konwledgetWidget)>::value,
        "the factory type must match the one in lumknowledge.h");

    m_library.setFileName(QFileInfo(fileName).absoluteFilePath());
    if (!m_library.load()) {
        *error = QStringLiteral("cannot load the knowledge panel plug-in %1: %2")
                     .arg(QDir::toNativeSeparators(fileName), m_library.errorString());
        return false;
    }
    m_factory = reinterpret_cast<Factory>(m_library.resolve(kFactorySymbol));
    if (!m_factory) {
        *error = QStringLiteral("%1 is not the knowledge panel plug-in: it exports no %2")
                     .arg(QDir::toNativeSeparators(m_library.fileName()), QLatin1String(kFactorySymbol));
        return false;
    }
    return true;
}

QWidget* PanelPlugin::createPanel(QWidget* parent, const PanelArguments& arguments) const
{
    Q_ASSERT(m_factory);
    return m_factory(parent, arguments.languageCode, arguments.deviceId, arguments.unused, arguments.tenantCode,
        arguments.erp, arguments.thirdAppId);
}
