// Loads the panel's translation files and answers look-ups in the current language only.
#include "translatorregistry.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTranslator>

TranslatorRegistry::~TranslatorRegistry()
{
    for (QTranslator* translator : qAsConst(m_loaded)) {
        translator->deleteLater();
    }
}

int TranslatorRegistry::loadTranslator(const QString& key, const QString& filePath)
{
    if (key.isEmpty() || !QFile::exists(filePath)) {
        return -1;
    }
    auto* translator = new QTranslator;
    if (translator->load(filePath, QString(), QString(), QString())) {
        QCoreApplication::installTranslator(translator);
        m_translators.insert(key, translator);
        m_loaded.append(translator);
    } else {
        delete translator;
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
