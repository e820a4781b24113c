// A process-wide set of the causes already logged.
#include "lumdiagnosticonce.h"

#include <QtCore/QMutex>
#include <QtCore/QSet>

namespace {
// Causes come from the install directory and the host's arguments, so their number has a bound: past it, a new
// cause is no longer logged rather than the set growing for the life of the host.
constexpr int kMaxRememberedCauses = 256;

struct Causes
{
    QMutex lock; // guards seen: the exchange's workers ask from their own threads
    QSet<QString> seen;
};

Causes& causes()
{
    static Causes instance;
    return instance;
}
} // namespace

bool isFirstDiagnosticOf(const QString& cause)
{
    Causes& all = causes();
    QMutexLocker locker(&all.lock);
    if (all.seen.contains(cause) || all.seen.size() >= kMaxRememberedCauses) {
        return false;
    }
    all.seen.insert(cause);
    return true;
}
