// The checks that stand between the install directory and every open of a resource, kept per process.
#include "lumresourcefile.h"

#include "log/lumdiagnosticonce.h"
#include "log/lumlog.h"
#include "lumapppaths.h"
#include "lumdirectorylisting.h"
#include "lumpicturebounds.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QVector>
#include <QtGui/QGuiApplication>

#include <cmath>
#include <memory>

namespace {

// Qt looks for "@2x" up to "@9x" variants beside a picture on high-DPI screens and opens one of those instead.
constexpr int kMaxPictureScale = 9;
// The files a host's install and style sheet can name have a bound (the sheet's cap bounds its urls); past this
// many the kept checks start again, rather than growing for the life of the host.
constexpr int kMaxKeptChecks = 1024;

constexpr int kWarningLevel = 3;

QString kindName(LumResourceFile::Kind kind)
{
    switch (kind) {
    case LumResourceFile::StyleSheet:
        return QStringLiteral("style sheet");
    case LumResourceFile::Translation:
        return QStringLiteral("translation");
    case LumResourceFile::Picture:
        break;
    }
    return QStringLiteral("picture");
}

// What every file below a directory of the resource tree is for, so that a missing directory is reported once
// with all it takes away, whichever feature looked first.
QString leftOutBelow(const QString& dir, const QString& fallback)
{
    const AppPaths& paths = appPaths();
    if (dir == paths.resourcesDir()) {
        return QStringLiteral("the style sheet, the pictures and the Chinese and English texts");
    }
    if (dir == paths.skinDir()) {
        return QStringLiteral("the style sheet and the pictures");
    }
    if (dir == paths.imagesDir()) {
        return QStringLiteral("the pictures");
    }
    if (dir == paths.languageDir()) {
        return QStringLiteral("the Chinese and English texts");
    }
    return fallback;
}

// The directories of the resource tree that lie above @p path, top first; none for a path outside the tree.
QStringList treeDirsAbove(const QString& path)
{
    const QString root = appPaths().resourcesDir();
    QStringList dirs;
    if (root.isEmpty() || !path.startsWith(root + QLatin1Char('/'))) {
        return dirs;
    }
    dirs.append(root);
    for (int slash = path.indexOf(QLatin1Char('/'), root.size() + 1); slash > 0;
         slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
        dirs.append(path.left(slash));
    }
    return dirs;
}

QString directoryProblem(LumDirectoryListing::Status status)
{
    switch (status) {
    case LumDirectoryListing::Listed:
        break;
    case LumDirectoryListing::DirectoryMissing:
        return QStringLiteral("directory missing");
    case LumDirectoryListing::NotADirectory:
        return QStringLiteral("not a directory");
    case LumDirectoryListing::DirectoryUnreadable:
        return QStringLiteral("directory unreadable");
    case LumDirectoryListing::TooManyEntries:
        return QStringLiteral("directory of more than %1 entries").arg(LumDirectoryListing::kMaxEntries);
    }
    return QString();
}

// The listings of the live snapshot, each directory read once while it lives. GUI thread only.
struct SnapshotListings
{
    bool active = false;
    QHash<QString, std::shared_ptr<LumDirectoryListing>> byDir;
};

SnapshotListings& snapshot()
{
    static SnapshotListings listings;
    return listings;
}

std::shared_ptr<LumDirectoryListing> listingOf(const QString& dir)
{
    SnapshotListings& listings = snapshot();
    if (!listings.active) {
        return std::make_shared<LumDirectoryListing>(dir);
    }
    std::shared_ptr<LumDirectoryListing>& listing = listings.byDir[dir];
    if (!listing) {
        listing = std::make_shared<LumDirectoryListing>(dir);
    }
    return listing;
}

QString variantPath(const QString& path, int scale)
{
    if (scale == 1) {
        return path;
    }
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const int stemEnd = dot > path.lastIndexOf(QLatin1Char('/')) ? dot : path.size();
    return QString(path).insert(stemEnd, QStringLiteral("@%1x").arg(scale));
}

QString fileName(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString directoryOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? path.left(slash) : QStringLiteral("/");
}

// The problem with a file of that state, or an empty string when it may be opened.
QString fileProblem(const LumEntryState& state, LumResourceFile::Kind kind)
{
    switch (state.type) {
    case LumEntryState::Missing:
        return QStringLiteral("missing");
    case LumEntryState::Directory:
    case LumEntryState::Other:
        return QStringLiteral("not a regular file");
    case LumEntryState::RegularFile:
        break;
    }
    if (state.size > LumResourceFile::maxBytes(kind)) {
        return QStringLiteral("%1 bytes, over the %2-byte cap for a %3")
            .arg(state.size)
            .arg(LumResourceFile::maxBytes(kind))
            .arg(kindName(kind));
    }
    return QString();
}

// One file as it was checked and read: kept while its state, and that of its variants, stays the same.
struct CheckedFile
{
    LumEntryState state;
    QMap<int, LumEntryState> variants; // the "@Nx" names present: scale to state
    QString problemPath; // empty when the file may be used
    QString problem;
    bool problemIsDirectory = false;
    bool bytesKept = false; // what a picture's users read is in bytes
    QMap<int, QByteArray> bytes; // by scale; what was read
    quint64 generation = 0; // a number of its own for each state of the file and its variants that was checked
};

// GUI thread only, as every check.
QHash<QString, CheckedFile>& checkedFiles()
{
    static QHash<QString, CheckedFile> files;
    return files;
}

QString checkKey(const QString& path, LumResourceFile::Kind kind)
{
    return QString::number(int(kind)) + QLatin1Char('\n') + path;
}

// Reads at most the cap of @p kind; false, with the warning, when the file cannot be opened or has grown.
// @p checkedSize is the size the check saw.
bool readCapped(
    const QString& path, LumResourceFile::Kind kind, const QString& leftOut, qint64 checkedSize, QByteArray& bytes)
{
    LumFileSystemQueries::add();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LumResourceFile::warnLeftOut(path, QStringLiteral("unreadable"), leftOut);
        return false;
    }
    // One byte past the cap tells a file that grew after the check from one that fits exactly. The first read
    // asks for the size the check saw: what it gives is kept for the life of the process (a picture's bytes, a
    // translation), and a buffer made for the cap keeps the cap's capacity, 1 MiB for a file of 676 bytes. The
    // open file is not asked for its size again: under Wine that costs 0.4 ms, four times the open.
    const qint64 cap = LumResourceFile::maxBytes(kind);
    const qint64 expected = qBound(qint64(0), checkedSize, cap);
    QByteArray content = file.read(expected + 1);
    if (content.size() > expected) {
        content += file.read(cap + 1 - content.size());
    }
    if (content.size() > cap) {
        LumResourceFile::warnLeftOut(
            path, QStringLiteral("over the %1-byte cap for a %2").arg(cap).arg(kindName(kind)), leftOut);
        return false;
    }
    bytes = content;
    return true;
}

// The whole check of @p path, its directories and (for a picture) its variants, against the listing of its
// directory; the result is kept in @p checked.
void check(const QString& path, LumResourceFile::Kind kind, CheckedFile& checked)
{
    checked.problemPath = path;
    const QString dir = directoryOf(path);
    const std::shared_ptr<LumDirectoryListing> listing = listingOf(dir);
    if (listing->status() != LumDirectoryListing::Listed) {
        // The topmost directory of the tree that fails is the one reported, with all it takes away.
        const QStringList dirs = treeDirsAbove(path);
        for (const QString& above : dirs) {
            const std::shared_ptr<LumDirectoryListing> aboveListing = above == dir ? listing : listingOf(above);
            if (aboveListing->status() != LumDirectoryListing::Listed) {
                checked.problemPath = above;
                checked.problem = directoryProblem(aboveListing->status());
                checked.problemIsDirectory = true;
                return;
            }
        }
        // A file outside the tree, such as a picture that a host's sheet names by a path of its own.
        switch (listing->status()) {
        case LumDirectoryListing::DirectoryUnreadable:
            checked.problem = QStringLiteral("unreadable");
            break;
        case LumDirectoryListing::TooManyEntries:
            checked.problem = QStringLiteral("in a %1").arg(directoryProblem(listing->status()));
            break;
        default:
            checked.problem = QStringLiteral("missing");
            break;
        }
        return;
    }
    const QString name = fileName(path);
    checked.state = listing->state(name);
    checked.problem = fileProblem(checked.state, kind);
    if (!checked.problem.isEmpty() || kind != LumResourceFile::Picture) {
        return;
    }
    for (int scale = 2; scale <= kMaxPictureScale; ++scale) {
        const QString variant = fileName(variantPath(path, scale));
        if (listing->contains(variant)) {
            checked.variants.insert(scale, listing->state(variant));
        }
    }
    for (auto variant = checked.variants.cbegin(); variant != checked.variants.cend(); ++variant) {
        const QString problem = fileProblem(variant.value(), kind);
        if (!problem.isEmpty()) {
            checked.problemPath = variantPath(path, variant.key());
            checked.problem = problem;
            return;
        }
    }
}

// The variant that Qt picks for @p devicePixelRatio among those present: the largest at or below its ceiling.
int pickedScale(const QMap<int, LumEntryState>& variants, qreal devicePixelRatio)
{
    for (int scale = qMin(int(std::ceil(devicePixelRatio)), kMaxPictureScale); scale >= 2; --scale) {
        if (variants.contains(scale)) {
            return scale;
        }
    }
    return 1;
}

// The declared size of the picture and of each variant, read from their headers once per state. With @p keep,
// the bytes of the file, of its 2x variant and of the variant for this application's screens stay with the check.
void checkPictureHeaders(const QString& path, CheckedFile& checked, const QString& leftOut, bool keep)
{
    const int keptScale = pickedScale(checked.variants, qApp ? qApp->devicePixelRatio() : 1.0);
    checked.bytes.clear();
    checked.bytesKept = keep;
    QVector<int> scales { 1 };
    for (auto variant = checked.variants.cbegin(); variant != checked.variants.cend(); ++variant) {
        scales.append(variant.key());
    }
    for (const int scale : qAsConst(scales)) {
        const QString file = variantPath(path, scale);
        QByteArray bytes;
        const LumEntryState state = scale == 1 ? checked.state : checked.variants.value(scale);
        if (!readCapped(file, LumResourceFile::Picture, leftOut, state.size, bytes)) {
            // Warned already; kept as the cause, so that the next panel does not read it again.
            checked.problemPath = file;
            checked.problem = QStringLiteral("unreadable");
            checked.bytes.clear();
            return;
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const QString problem = LumPictureBounds::problemOf(&buffer);
        if (!problem.isEmpty()) {
            checked.problemPath = file;
            checked.problem = problem;
            checked.bytes.clear();
            return;
        }
        if (keep && (scale <= 2 || scale == keptScale)) {
            checked.bytes.insert(scale, bytes);
        }
    }
}

// What a check does with the bytes of a picture that it reads for the headers.
enum class PictureBytes
{
    NotKept, // only the check is wanted (a picture of the style sheet)
    KeptWhenRead, // kept when this check reads them, but not read again for their sake
    Needed, // the caller reads them: kept, and read again when they were let go
};

// A new number for each check of a new state. GUI thread only, as the checks.
quint64 nextGeneration()
{
    static quint64 last = 0;
    return ++last;
}

// The kept check of @p path, made again when the listing shows another state of the file or of its variants.
CheckedFile& checkedFile(
    const QString& path, LumResourceFile::Kind kind, const QString& leftOut, PictureBytes bytes = PictureBytes::NotKept)
{
    QHash<QString, CheckedFile>& files = checkedFiles();
    const QString key = checkKey(path, kind);
    CheckedFile fresh;
    check(path, kind, fresh);
    const auto kept = files.find(key);
    if (kept != files.end() && kept->state == fresh.state && kept->variants == fresh.variants) {
        if (!fresh.problem.isEmpty()) {
            fresh.generation = nextGeneration();
            return *kept = fresh;
        }
        // A picture checked for a style sheet, or one whose bytes were let go, holds no bytes; a reader reads them.
        if (kind == LumResourceFile::Picture && bytes == PictureBytes::Needed && !kept->bytesKept
            && kept->problem.isEmpty()) {
            checkPictureHeaders(path, *kept, leftOut, true);
        }
        return *kept;
    }
    if (fresh.problem.isEmpty() && kind == LumResourceFile::Picture) {
        checkPictureHeaders(path, fresh, leftOut, bytes != PictureBytes::NotKept);
    }
    if (files.size() >= kMaxKeptChecks) {
        files.clear();
    }
    fresh.generation = nextGeneration();
    return *files.insert(key, fresh);
}

} // namespace

namespace LumResourceFile {

qint64 maxBytes(Kind kind)
{
    switch (kind) {
    case StyleSheet:
        return kMaxStyleSheetBytes;
    case Translation:
        return kMaxTranslationBytes;
    case Picture:
        break;
    }
    return kMaxPictureBytes;
}

Snapshot::Snapshot()
    : m_outermost(!snapshot().active)
{
    snapshot().active = true;
}

Snapshot::~Snapshot()
{
    if (m_outermost) {
        snapshot().active = false;
        snapshot().byDir.clear();
    }
}

void warnLeftOut(const QString& path, const QString& problem, const QString& leftOut)
{
    if (isFirstDiagnosticOf(problem + QLatin1Char('\n') + path)) {
        writeLog(kWarningLevel, QStringLiteral("LumKnowledge: left out %1; %2: %3").arg(leftOut, problem, path));
    }
}

} // namespace LumResourceFile

namespace {
CheckedFile* usableFile(const QString& path, LumResourceFile::Kind kind, const QString& leftOut, PictureBytes bytes)
{
    CheckedFile& checked = checkedFile(path, kind, leftOut, bytes);
    if (checked.problem.isEmpty()) {
        return &checked;
    }
    LumResourceFile::warnLeftOut(checked.problemPath, checked.problem,
        checked.problemIsDirectory ? leftOutBelow(checked.problemPath, leftOut) : leftOut);
    return nullptr;
}
} // namespace

namespace LumResourceFile {

bool isUsable(const QString& path, Kind kind, const QString& leftOut)
{
    return usableFile(path, kind, leftOut, PictureBytes::NotKept) != nullptr;
}

bool read(const QString& path, Kind kind, const QString& leftOut, QByteArray& bytes)
{
    CheckedFile* checked = usableFile(path, kind, leftOut, PictureBytes::Needed);
    if (!checked) {
        return false;
    }
    const auto kept = checked->bytes.constFind(1);
    if (kept != checked->bytes.cend()) {
        bytes = kept.value();
        return true;
    }
    QByteArray content;
    if (!readCapped(path, kind, leftOut, checked->state.size, content)) {
        return false;
    }
    checked->bytes.insert(1, content);
    checked->bytesKept = true;
    bytes = content;
    return true;
}

bool readVariant(const QString& path, int scale, const QString& leftOut, QByteArray& bytes)
{
    CheckedFile* checked = usableFile(path, Picture, leftOut, PictureBytes::Needed);
    if (!checked) {
        return false;
    }
    const auto kept = checked->bytes.constFind(scale);
    if (kept == checked->bytes.cend()) {
        return false;
    }
    bytes = kept.value();
    return true;
}

quint64 pictureGeneration(const QString& path, const QString& leftOut)
{
    const CheckedFile* checked = usableFile(path, Picture, leftOut, PictureBytes::KeptWhenRead);
    return checked ? checked->generation : 0;
}

void releaseBytes(const QString& path)
{
    const auto kept = checkedFiles().find(checkKey(path, Picture));
    if (kept != checkedFiles().end()) {
        kept->bytes.clear();
        kept->bytesKept = false;
    }
}

QString variantFile(const QString& path, int scale)
{
    return variantPath(path, scale);
}

int variantScaleFor(const QString& path, qreal devicePixelRatio)
{
    const auto kept = checkedFiles().constFind(checkKey(path, Picture));
    return kept == checkedFiles().cend() ? 1 : pickedScale(kept->variants, devicePixelRatio);
}

} // namespace LumResourceFile
