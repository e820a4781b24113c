// When each origin's name was last looked up anew, for the whole process, on the monotonic clock.
#include "lumnamelookupage.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>

#include <mutex>

namespace {

struct LookupAges
{
    std::mutex lock;
    QHash<QString, QElapsedTimer> lookups; // guarded by lock: when each origin's name was last looked up anew
};

LookupAges* lookupAges()
{
    // A pointer, so that nothing is destroyed when the library is unloaded or the process ends: a worker that its
    // panel handed over may still ask while the host ends, as it may use the process's share.
    static LookupAges* const instance = new LookupAges;
    return instance;
}

} // namespace

bool nameLookupOutlived(const QString& origin, qint64 maxAgeMs)
{
    LookupAges* const process = lookupAges();
    std::lock_guard<std::mutex> locker(process->lock);
    auto found = process->lookups.find(origin);
    if (found == process->lookups.end()) {
        // The first request to it looks the name up anyway.
        if (process->lookups.size() >= LumNameLookupAge::kMaxOrigins) {
            process->lookups.clear();
        }
        process->lookups.insert(origin, QElapsedTimer()).value().start();
        return false;
    }
    if (!found->hasExpired(maxAgeMs)) {
        return false;
    }
    found->start();
    return true;
}

QByteArray nameLookupToDrop(const QString& url, qint64 maxAgeMs)
{
    const QUrl parsed(url);
    // As libcurl keys its cache: the ASCII form of an international name.
    const QString host = parsed.host(QUrl::EncodeUnicode);
    if (host.isEmpty() || !QHostAddress(host).isNull()) {
        return QByteArray();
    }
    const QString origin = QStringLiteral("%1:%2").arg(host).arg(parsed.port(443));
    return nameLookupOutlived(origin, maxAgeMs) ? "-" + origin.toUtf8() : QByteArray();
}
