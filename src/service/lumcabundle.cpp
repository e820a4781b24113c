// Reading the CA file of LUM_KNOWLEDGE_CA_FILE whatever characters its path holds.
#include "lumcabundle.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

LumCaBundle caBundleFromEnvironment()
{
    LumCaBundle bundle;
    // On Windows Qt reads the variable through _wgetenv(), so every character of the path survives.
    bundle.path = qEnvironmentVariable("LUM_KNOWLEDGE_CA_FILE");
    if (bundle.path.isEmpty()) {
        return bundle;
    }
    const QFileInfo info(bundle.path);
    if (!info.isFile()) {
        bundle.problem = info.exists() ? QStringLiteral("not a regular file") : QStringLiteral("missing");
        return bundle;
    }
    if (info.size() > kMaxCaFileBytes) {
        bundle.problem = QStringLiteral("%1 bytes, over the %2-byte cap").arg(info.size()).arg(kMaxCaFileBytes);
        return bundle;
    }
    QFile file(bundle.path);
    if (!file.open(QIODevice::ReadOnly)) {
        bundle.problem = QStringLiteral("unreadable (%1)").arg(file.errorString());
        return bundle;
    }
    bundle.pem = file.read(kMaxCaFileBytes);
    if (bundle.pem.isEmpty()) {
        bundle.problem = QStringLiteral("empty");
    }
    return bundle;
}
