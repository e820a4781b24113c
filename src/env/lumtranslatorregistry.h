// The translations of the panel's texts, one translator per language, shared by every panel.
#ifndef LUMTRANSLATORREGISTRY_H
#define LUMTRANSLATORREGISTRY_H

#include <QtCore/QMap>
#include <QtCore/QString>

class QTranslator;

/// GUI thread only; there is no lock.
class TranslatorRegistry
{
public:
    TranslatorRegistry() = default;
    ~TranslatorRegistry();
    Q_DISABLE_COPY(TranslatorRegistry)

    /**
     * Loads @p filePath under @p key and installs it in the application; -1 when nothing was attempted (no key,
     * no file that may be opened: see LumResourceFile, which also writes the warning, naming @p leftOut), else 0. A
     * key that already holds a translator keeps it: the file is not read again and nothing more is installed,
     * because every installation sends a language change through the whole host.
     */
    int loadTranslator(const QString& key, const QString& filePath, const QString& leftOut = QString());
    /// The text in the current language; empty when that language or that text has no translation.
    QString translateText(const char* context, const char* sourceText) const;

    QString currentLanguage() const { return m_currentLanguage; }
    void setCurrentLanguage(const QString& key) { m_currentLanguage = key; }
    QTranslator* translator(const QString& key) const { return m_translators.value(key); }

private:
    // Loaded once per key and installed in the application; owned here until the library unloads.
    QMap<QString, QTranslator*> m_translators;
    QString m_currentLanguage;
};

TranslatorRegistry& translatorRegistry();

/// Shorthand for translatorRegistry().translateText().
inline QString translateText(const char* context, const char* sourceText)
{
    return translatorRegistry().translateText(context, sourceText);
}

#endif
