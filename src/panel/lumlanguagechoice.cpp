// The languages the panel has a translation file for, and the choice among them that a host's code makes.
#include "lumlanguagechoice.h"

#include "env/lumapppaths.h"
#include "env/lumtranslatorregistry.h"
#include "log/lumdiagnosticonce.h"
#include "log/lumlog.h"

#include <QtCore/QStringList>
#include <QtGui/QGuiApplication>

namespace {

// The languages that have a translation file. The first panel loads them all, so that a later panel in another
// language installs nothing more in the host.
struct Language
{
    const char* key;
    const char* file;
    const char* texts; // what its file brings, for the warning when the file cannot be used
};
constexpr Language kLanguages[] = {
    { "zh", "lumknowledge_zh.qm", "the Chinese texts" },
    { "en", "lumknowledge_en.qm", "the English texts" },
};
// A code without a file of its own gets the English texts, as its requests already ask the service for English.
constexpr char kFallbackLanguage[] = "en";

QString languageKey(const QString& languageCode)
{
    for (const Language& language : kLanguages) {
        if (languageCode == QLatin1String(language.key)) {
            return languageCode;
        }
    }
    return QLatin1String(kFallbackLanguage);
}

} // namespace

void choosePanelLanguage(const QString& languageCode)
{
    const QString languageDir = appPaths().languageDir() + QLatin1Char('/');
    TranslatorRegistry& registry = translatorRegistry();
    // Installing a translator makes Qt 5 take the application's layout direction from the translations again, and
    // the panel's carry none: a right-to-left host would turn left to right. The host's direction is its own.
    const Qt::LayoutDirection hostDirection = QGuiApplication::layoutDirection();
    QStringList keys;
    for (const Language& language : kLanguages) {
        registry.loadTranslator(
            QLatin1String(language.key), languageDir + QLatin1String(language.file), QLatin1String(language.texts));
        keys.append(QStringLiteral("\"%1\"").arg(QLatin1String(language.key)));
    }
    if (QGuiApplication::layoutDirection() != hostDirection) {
        QGuiApplication::setLayoutDirection(hostDirection);
    }
    const QString key = languageKey(languageCode);
    registry.setCurrentLanguage(key);
    // The code is the host's own text: only a bounded piece of it reaches the log.
    constexpr int kMaxLoggedCodeLength = 32;
    if (key != languageCode && isFirstDiagnosticOf(QStringLiteral("language\n") + languageCode)) {
        writeLog(2,
            QStringLiteral("LumKnowledge: language code \"%1\" has no translation of its own; the English texts are "
                           "used (the codes %2 select a translation)")
                .arg(languageCode.left(kMaxLoggedCodeLength)
                        + (languageCode.size() > kMaxLoggedCodeLength ? QStringLiteral("...") : QString()),
                    keys.join(QStringLiteral(" and "))));
    }
}
