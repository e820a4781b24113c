// The one pass between the install directory and every use of a resource: find it in its directory's listing,
// check what the listing says, open it and read it within its cap as the opened file allows, and give the verdict
// or the warning; kept per process.
#include "lumresourcefile.h"

#include "lumapppaths.h"
#include "lumfilesystemqueries.h"
#include "file/lumopenedfile.h"
#include "lumpicturebounds.h"
#include "lumpicturevariants.h"
#include "lumresourceproblem.h"

#include <QtCore/QBuffer>
#include <QtCore/QHash>
#include <QtCore/QSize>
#include <QtCore/QVector>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <cmath>

namespace {

// The files a host's install and style sheet can name have a bound (the sheet's cap bounds its urls); past this
// many the kept checks start again, rather than growing for the life of the host.
constexpr int kMaxKeptChecks = 1024;

// One file as it was checked and read: kept while its state, and that of its variants, stays the same.
struct CheckedFile
{
    QStringList paths; // the file, then for a picture its variants: at index n - 1 the file for scale n
    LumEntryState state;
    QMap<int, LumEntryState> variants; // the "@Nx" names present: scale to state
    LumResourceProblem problem; // none when the file may be used
    bool bytesKept = false; // what a picture's users read is in bytes
    QMap<int, QByteArray> bytes; // by scale; what was read
    QMap<int, QSize> declared; // by scale; the size a picture's header declares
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

// A new number for each check of a new state. GUI thread only, as the checks.
quint64 nextGeneration()
{
    static quint64 last = 0;
    return ++last;
}

bool fits(const LumEntryState& state, LumResourceFile::Kind kind)
{
    return state.type == LumEntryState::RegularFile && state.size <= LumResourceFile::maxBytes(kind);
}

// The variant that Qt picks for @p devicePixelRatio among those present: the largest at or below its ceiling.
int pickedScale(const QMap<int, LumEntryState>& variants, qreal devicePixelRatio)
{
    for (int scale = qMin(int(std::ceil(devicePixelRatio)), LumPictureVariants::kMaxScale); scale >= 2; --scale) {
        if (variants.contains(scale)) {
            return scale;
        }
    }
    return 1;
}

int screenScaleOf(const CheckedFile& checked)
{
    return pickedScale(checked.variants, qApp ? qApp->devicePixelRatio() : 1.0);
}

// Why the directory of @p path could not be listed: the topmost directory of the resource tree that fails, with
// all it takes away, or for a file outside the tree the file itself.
LumResourceProblem directoryProblem(const QString& path, const QString& dir, LumDirectoryListing::Status status)
{
    const QString root = appPaths().resourcesDir();
    if (!root.isEmpty() && path.startsWith(root + QLatin1Char('/'))) {
        for (int end = root.size(); end > 0; end = path.indexOf(QLatin1Char('/'), end + 1)) {
            const QString above = path.left(end);
            const LumDirectoryListing::Status aboveStatus
                = above == dir ? status : LumDirectoryListing::find(above, QStringList()).status;
            if (aboveStatus != LumDirectoryListing::Listed) {
                return LumResourceProblem::ofTreeDirectory(above, aboveStatus);
            }
        }
    }
    return LumResourceProblem::outsideTree(path, status);
}

// Finds @p path in its directory's listing, for a picture with its variants, and checks what the listing says.
CheckedFile find(const QString& path, LumResourceFile::Kind kind)
{
    CheckedFile checked;
    LumDirectoryListing::Lookup listed;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString dir = slash > 0 ? path.left(slash) : QStringLiteral("/");
    if (kind == LumResourceFile::Picture) {
        const LumPictureVariants::Files files = LumPictureVariants::find(path);
        checked.paths = files.paths;
        listed = files.listed;
    } else {
        checked.paths = QStringList { path };
        listed = LumDirectoryListing::find(dir, QStringList { path.mid(slash + 1) });
    }
    if (listed.status != LumDirectoryListing::Listed) {
        checked.problem = directoryProblem(path, dir, listed.status);
        return checked;
    }
    checked.state = listed.names.at(0).state;
    if (!fits(checked.state, kind)) {
        checked.problem = LumResourceProblem::ofFile(path, checked.state, kind);
        return checked;
    }
    for (int scale = 2; scale <= listed.names.size(); ++scale) {
        if (listed.names.at(scale - 1).present) {
            checked.variants.insert(scale, listed.names.at(scale - 1).state);
        }
    }
    for (auto variant = checked.variants.cbegin(); variant != checked.variants.cend(); ++variant) {
        if (!fits(variant.value(), kind)) {
            checked.problem = LumResourceProblem::ofFile(checked.paths.at(variant.key() - 1), variant.value(), kind);
            break;
        }
    }
    return checked;
}

// Opens @p path and reads it within the cap of @p kind, with the verdict of the file that was opened, whatever
// the listing said of it: the problem when it is not a regular file within the cap, cannot be read, or has grown
// over the cap.
LumResourceProblem readCapped(const QString& path, LumResourceFile::Kind kind, QByteArray& bytes)
{
    LumFileSystemQueries::add();
    const LumOpenedFile::Read opened = LumOpenedFile::read(path, LumResourceFile::maxBytes(kind));
    switch (opened.outcome) {
    case LumOpenedFile::Read::Whole:
        bytes = opened.bytes;
        return LumResourceProblem();
    case LumOpenedFile::Read::Missing:
    case LumOpenedFile::Read::NotRegularFile:
    case LumOpenedFile::Read::OverCap:
        return LumResourceProblem::ofFile(path, opened.state, kind);
    case LumOpenedFile::Read::GrewOverCap:
        return LumResourceProblem::overCapWhenRead(path, kind);
    case LumOpenedFile::Read::Unreadable:
        break;
    }
    return LumResourceProblem::unreadable(path);
}

// Reads the picture and each variant within the cap, and checks the size each header declares, once per state.
// The bytes of the file, of its 2x variant and of every variant up to the one for this application's screens stay
// with the check.
void readPictureFiles(CheckedFile& checked)
{
    const int keptScale = screenScaleOf(checked);
    checked.bytes.clear();
    checked.declared.clear();
    checked.bytesKept = true;
    QVector<int> scales { 1 };
    for (auto variant = checked.variants.cbegin(); variant != checked.variants.cend(); ++variant) {
        scales.append(variant.key());
    }
    for (const int scale : qAsConst(scales)) {
        const QString& file = checked.paths.at(scale - 1);
        QByteArray bytes;
        const LumResourceProblem readProblem = readCapped(file, LumResourceFile::Picture, bytes);
        if (!readProblem.isNone()) {
            // Kept as the cause, so that the next panel does not read it again.
            checked.problem = readProblem;
            checked.bytes.clear();
            return;
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QSize declared;
        const QString problem = LumPictureBounds::problemOf(&buffer, &declared);
        if (!problem.isEmpty()) {
            checked.problem = { file, problem };
            checked.bytes.clear();
            return;
        }
        checked.declared.insert(scale, declared);
        if (scale <= std::max(2, keptScale)) {
            checked.bytes.insert(scale, bytes);
        }
    }
}

// The kept check of @p path, made again when the listing shows another state of the file or of its variants. A
// picture's files are read for the check of a new state, and their bytes kept.
CheckedFile& keptCheck(const QString& path, LumResourceFile::Kind kind)
{
    QHash<QString, CheckedFile>& files = checkedFiles();
    const QString key = checkKey(path, kind);
    CheckedFile fresh = find(path, kind);
    const auto kept = files.find(key);
    if (kept != files.end() && kept->state == fresh.state && kept->variants == fresh.variants) {
        if (!fresh.problem.isNone()) {
            fresh.generation = nextGeneration();
            return *kept = fresh;
        }
        return *kept;
    }
    if (fresh.problem.isNone() && kind == LumResourceFile::Picture) {
        readPictureFiles(fresh);
    }
    if (files.size() >= kMaxKeptChecks) {
        files.clear();
    }
    fresh.generation = nextGeneration();
    return *files.insert(key, fresh);
}

// The kept check of @p path when it may be used; otherwise the warning, once per cause, and null.
CheckedFile* usableFile(const QString& path, LumResourceFile::Kind kind, const QString& leftOut)
{
    CheckedFile& checked = keptCheck(path, kind);
    if (checked.problem.isNone()) {
        return &checked;
    }
    checked.problem.warn(leftOut);
    return nullptr;
}

} // namespace

qint64 LumResourceFile::maxBytes(Kind kind)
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

bool LumResourceFile::read(const QString& path, Kind kind, const QString& leftOut, QByteArray& bytes)
{
    CheckedFile* checked = usableFile(path, kind, leftOut);
    if (!checked) {
        return false;
    }
    const auto kept = checked->bytes.constFind(1);
    if (kept != checked->bytes.cend()) {
        bytes = kept.value();
        return true;
    }
    QByteArray content;
    const LumResourceProblem problem = readCapped(path, kind, content);
    if (!problem.isNone()) {
        problem.warn(leftOut);
        return false;
    }
    checked->bytes.insert(1, content);
    checked->bytesKept = true;
    bytes = content;
    return true;
}

LumResourceFile::PictureBytes LumResourceFile::readPicture(
    const QString& path, const QString& leftOut, const PictureUse& use)
{
    PictureBytes picture;
    CheckedFile* checked = usableFile(path, Picture, leftOut);
    if (!checked) {
        return picture;
    }
    const int screenScale = screenScaleOf(*checked);
    if (checked->generation == use.heldGeneration && screenScale == use.heldScreenScale) {
        picture.generation = checked->generation;
        picture.screenScale = screenScale;
        return picture;
    }
    // A picture whose bytes were let go holds none; they are read again.
    if (!checked->bytesKept) {
        readPictureFiles(*checked);
        if (!checked->problem.isNone()) {
            checked->problem.warn(leftOut);
            return picture;
        }
    }
    picture.generation = checked->generation;
    picture.screenScale = screenScale;
    QVector<int> scales { use.scale };
    if (use.scale == kForScreens) {
        scales = { 1, 2 };
        if (screenScale > 2) {
            scales.append(screenScale);
        }
    } else if (use.scale == kUpToScreens) {
        scales = { 1 };
        for (int scale = 2; scale <= std::max(2, screenScale); ++scale) {
            scales.append(scale);
        }
    }
    // Each file's declared size is compared before any of them is handed out, and so decoded.
    for (const int scale : qAsConst(scales)) {
        const auto kept = checked->bytes.constFind(scale);
        if (kept == checked->bytes.cend()) {
            if ((use.scale == kForScreens || use.scale == kUpToScreens) && scale != 1) {
                continue;
            }
            picture.bytes.clear();
            break;
        }
        const QSize declared = checked->declared.value(scale);
        if (declared.width() > use.maxSide || declared.height() > use.maxSide) {
            LumResourceProblem::overSide(
                checked->paths.at(scale - 1), declared, use.maxSide, use.perPicture, use.limitOf)
                .warn(leftOut);
            picture.bytes.clear();
            break;
        }
        picture.bytes.insert(scale, kept.value());
    }
    if (use.letGo) {
        checked->bytes.clear();
        checked->bytesKept = false;
    }
    return picture;
}
