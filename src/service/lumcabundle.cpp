// Reading the CA file of LUM_KNOWLEDGE_CA_FILE whatever characters its path holds.
#include "lumcabundle.h"

#include "file/lumfilehandle.h"
#include "file/lumopenedfile.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMutex>

namespace {

// A PEM block's first and last lines, "-----BEGIN CERTIFICATE-----" and "-----END CERTIFICATE-----".
constexpr char kPemBegin[] = "-----BEGIN ";
constexpr char kPemEnd[] = "-----END ";
constexpr char kPemDashes[] = "-----";

// Whether every PEM block that @p pem begins also ends, its last line whole. Bytes read while a writer was between
// two of its writes are a file of the writer's pace, not one that anybody wrote: they stop inside a certificate.
// Each byte is looked at a few times at most.
bool pemBlocksEnd(const QByteArray& pem)
{
    for (int from = 0;;) {
        const int begin = pem.indexOf(kPemBegin, from);
        if (begin < 0) {
            return true;
        }
        const int end = pem.indexOf(kPemEnd, begin);
        const int next = pem.indexOf(kPemBegin, begin + 1);
        if (end < 0 || (next >= 0 && next < end)) {
            return false;
        }
        const int close = pem.indexOf(kPemDashes, end + int(sizeof kPemEnd) - 1);
        if (close < 0) {
            return false;
        }
        from = close + int(sizeof kPemDashes) - 1;
    }
}

LumCaBundle readCaBundle(const QString& path)
{
    LumCaBundle bundle;
    bundle.path = path;
    // Opened without blocking and judged as it was opened: a FIFO or a device put in the file's place never holds
    // up the worker, and what is read is what was checked.
    const LumOpenedFile::Read read = LumOpenedFile::read(path, kMaxCaFileBytes);
    switch (read.outcome) {
    case LumOpenedFile::Read::Whole:
        break;
    case LumOpenedFile::Read::Missing:
        bundle.problem = QStringLiteral("missing");
        return bundle;
    case LumOpenedFile::Read::NotRegularFile:
        bundle.problem = QStringLiteral("not a regular file");
        return bundle;
    case LumOpenedFile::Read::OverCap:
        bundle.problem = QStringLiteral("%1 bytes, over the %2-byte cap").arg(read.state.size).arg(kMaxCaFileBytes);
        return bundle;
    case LumOpenedFile::Read::GrewOverCap:
        bundle.problem = QStringLiteral("being rewritten (its size or time changed while it was read)");
        return bundle;
    case LumOpenedFile::Read::Unreadable:
        bundle.problem = QStringLiteral("unreadable");
        return bundle;
    }
    bundle.pem = read.bytes;
    // The opened file's size and time against the bytes read and the file the path names afterwards: a file
    // rewritten meanwhile (by an update of the company's authorities, say) changes one of them, and the bytes read
    // then belong to no version of it.
    if (bundle.pem.size() != read.state.size || LumFileHandle::stateOf(path) != read.state) {
        bundle.problem = QStringLiteral("being rewritten (its size or time changed while it was read)");
    } else if (bundle.pem.isEmpty()) {
        bundle.problem = QStringLiteral("empty");
    } else if (!pemBlocksEnd(bundle.pem)) {
        bundle.problem = QStringLiteral("cut short inside a certificate");
    }
    if (!bundle.problem.isEmpty()) {
        bundle.pem.clear();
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
