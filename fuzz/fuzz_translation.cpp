// libFuzzer target: the structure check of a translation file, then QTranslator on every file it lets through,
// with the panel's look-ups and a few that reach other parts of the file.
#include "env/lumtranslationfile.h"
#include "panel/lumtexts.h"

#include <QtCore/QByteArray>
#include <QtCore/QTranslator>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char*>(data), int(size));
    if (!LumTranslationFile::isWellFormed(content)) {
        return 0;
    }
    QTranslator translator;
    if (!translator.load(reinterpret_cast<const uchar*>(content.constData()), int(content.size()))) {
        return 0;
    }
    const char* const texts[] = { LumTexts::kTitle, LumTexts::kChange, LumTexts::kMore, LumTexts::kLoading,
        LumTexts::kArticleLost, LumTexts::kClickToRefresh, "", "x" };
    const char* const contexts[] = { LumTexts::kContext, LumTexts::kAccessibilityContext, "", "Other" };
    for (const char* context : contexts) {
        for (const char* text : texts) {
            (void)translator.translate(context, text, nullptr, -1);
            (void)translator.translate(context, text, "comment", 2);
        }
    }
    (void)translator.language();
    return 0;
}
