// Loads the panel's translation files and answers look-ups in the current language only.
#include "lumtranslatorregistry.h"

#include "lumresourcefile.h"
#include "lumresourceproblem.h"
#include "lumtranslationfile.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTranslator>

#include <memory>

namespace {
// The file's bytes, which a translator loaded from memory reads for its whole life: a child of the translator,
// freed after it.
class TranslationContent : public QObject
{
public:
    TranslationContent(const QByteArray& bytes, QObject* translator)
        : QObject(translator)
        , bytes(bytes)
    { }
    const QByteArray bytes;
};
} // namespace

TranslatorRegistry::~TranslatorRegistry()
{
    for (QTranslator* translator : qAsConst(m_translators)) {
        translator->deleteLater();
    }
}

int TranslatorRegistry::loadTranslator(const QString& key, const QString& filePath, const QString& leftOut)
{
    if (key.isEmpty()) {
        return -1;
    }
    if (m_translators.contains(key)) {
        return 0;
    }
    const QString feature = leftOut.isEmpty() ? QStringLiteral("the texts of \"%1\"").arg(key) : leftOut;
    // Read here, with the cap, rather than by QTranslator::load(), which maps whatever the path names.
    QByteArray content;
    if (!LumResourceFile::read(filePath, LumResourceFile::Translation, feature, content)) {
        return -1;
    }
    // A file that does not load is tried again by the next panel: nothing was installed, so that costs the host
    // nothing, and a file put in place meanwhile is found.
    auto translator = std::make_unique<QTranslator>();
    const auto* kept = new TranslationContent(content, translator.get());
    if (LumTranslationFile::isWellFormed(kept->bytes)
        && translator->load(reinterpret_cast<const uchar*>(kept->bytes.constData()), int(kept->bytes.size()))) {
        QCoreApplication::installTranslator(translator.get());
        m_translators.insert(key, translator.release());
    } else {
        LumResourceProblem::warnLeftOut(filePath, QStringLiteral("not a translation file"), feature);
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
