// libFuzzer target: the knowledge list decoder, parseKnowledgeList(), on arbitrary content bytes read as UTF-8.
#include "service/lumknowledgelist.h"

#include <QtCore/QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString content = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    QList<MSG_INFO> list;
    int pageCount = -7;
    QString moreUrl;
    const bool result = parseKnowledgeList(content, list, pageCount, moreUrl);
    // The decoder's promise: true exactly when at least one record came out.
    if (result != !list.isEmpty()) {
        __builtin_trap();
    }
    return 0;
}
