// Reading the CA file of LUM_KNOWLEDGE_CA_FILE whatever characters its path holds.
#include "lumcabundle.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>

namespace {

LumCaBundle readCaBundle(const QString& path)
{
    LumCaBundle bundle;
    bundle.path = path;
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
    // A buffer of the file's size: one of the cap's would cost a few milliseconds under Wine for every read.
    const qint64 expected = qMin(info.size(), kMaxCaFileBytes);
    bundle.pem = file.read(expected + 1);
    if (bundle.pem.size() > expected) {
        bundle.pem += file.read(kMaxCaFileBytes - bundle.pem.size());
    }
    if (bundle.pem.isEmpty()) {
        bundle.problem = QStringLiteral("empty");
    }
    return bundle;
}

struct KeptBundle
{
    QMutex lock;
    // Guarded by lock.
    LumCaBundle bundle;
    QElapsedTimer age;
};

KeptBundle& keptBundle()
{
    // Never destroyed: a worker that ends after the library's static objects are gone may still ask.
    static KeptBundle* const kept = new KeptBundle;
    return *kept;
}

} // namespace

LumCaBundle caBundleFromEnvironment()
{
    // On Windows Qt reads the variable through _wgetenv(), so every character of the path survives.
    const QString path = qEnvironmentVariable("LUM_KNOWLEDGE_CA_FILE");
    if (path.isEmpty()) {
        return {};
    }
    KeptBundle& kept = keptBundle();
    {
        QMutexLocker locker(&kept.lock);
        if (kept.age.isValid() && kept.bundle.path == path && !kept.age.hasExpired(kCaFileMaxAgeMs)) {
            return kept.bundle;
        }
    }
    // Read outside the lock: a file on a slow share holds up no other panel's request.
    const LumCaBundle bundle = readCaBundle(path);
    QMutexLocker locker(&kept.lock);
    if (bundle.problem.isEmpty()) {
        kept.bundle = bundle;
        kept.age.start();
    } else if (kept.bundle.path == path) {
        kept.age.invalidate();
    }
    return bundle;
}
