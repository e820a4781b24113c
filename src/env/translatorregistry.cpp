// Loads the panel's translation files and answers look-ups in the current language only.
#include "translatorregistry.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTranslator>

#include <memory>

TranslatorRegistry::~TranslatorRegistry()
{
    for (QTranslator* translator : qAsConst(m_translators)) {
        translator->deleteLater();
    }
}

int TranslatorRegistry::loadTranslator(const QString& key, const QString& filePath)
{
    if (key.isEmpty() || !QFile::exists(filePath)) {
        return -1;
    }
    if (m_translators.contains(key)) {
        return 0;
    }
    // A file that does not load is tried again by the next panel: nothing was installed, so that costs the host
    // nothing, and a file put in place meanwhile is found.
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(filePath, QString(), QString(), QString())) {
        QCoreApplication::installTranslator(translator.get());
        m_translators.insert(key, translator.release());
    }
    return 0;
}

QString TranslatorRegistry::translateText(const char* context, const char* sourceText) const
{
    const QTranslator* translator = m_translators.value(m_currentLanguage);
    return translator ? translator->translate(context, sourceText, nullptr, -1) : QString();
}

TranslatorRegistry& translatorRegistry()
{
    static TranslatorRegistry registry;
    return registry;
}
