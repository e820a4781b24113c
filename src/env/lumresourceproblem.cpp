// The words of the resource warnings, and the once-per-cause memory they go through.
#include "lumresourceproblem.h"

#include "log/lumdiagnosticonce.h"
#include "log/lumlog.h"
#include "lumapppaths.h"

namespace {

constexpr int kWarningLevel = 3;

// Picture leaves the switch for the final return, and with no default case a compiler can point
// out a Kind added later without words here.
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

// Listed yields a null string, so a problem built from it has empty words and isNone() holds.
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

// What every file below a directory of the resource tree is for, so that a missing directory is reported once
// with all it takes away, whichever feature looked first.
QString leftOutBelow(const QString& dir, const QString& fallback)
{
    // The match is on the exact string: a directory spelled differently from what AppPaths returns
    // gets the caller's own words.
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

} // namespace

LumResourceProblem LumResourceProblem::ofFile(
    const QString& path, const LumEntryState& state, LumResourceFile::Kind kind)
{
    // Call this only for a file that has already failed. The size is not compared here, so a
    // regular file gets the over-cap words whatever its size: a style sheet of 40000 bytes reads
    // "40000 bytes, over the 32768-byte cap for a style sheet".
    switch (state.type) {
    case LumEntryState::Missing:
        return { path, QStringLiteral("missing") };
    case LumEntryState::Directory:
    case LumEntryState::Other:
        return { path, QStringLiteral("not a regular file") };
    case LumEntryState::RegularFile:
        break;
    }
    return { path,
        QStringLiteral("%1 bytes, over the %2-byte cap for a %3")
            .arg(state.size)
            .arg(LumResourceFile::maxBytes(kind))
            .arg(kindName(kind)) };
}

LumResourceProblem LumResourceProblem::ofTreeDirectory(const QString& dir, LumDirectoryListing::Status status)
{
    // The true marks a tree directory, which makes warn() name everything below it instead of the
    // one feature that asked.
    return { dir, directoryProblem(status), true };
}

LumResourceProblem LumResourceProblem::outsideTree(const QString& path, LumDirectoryListing::Status status)
{
    switch (status) {
    case LumDirectoryListing::DirectoryUnreadable:
        return { path, QStringLiteral("unreadable") };
    case LumDirectoryListing::TooManyEntries:
        return { path, QStringLiteral("in a %1").arg(directoryProblem(status)) };
    // The path here is the file's, so an absent directory, or something else in its place, simply
    // makes the file missing.
    default:
        break;
    }
    return { path, QStringLiteral("missing") };
}

LumResourceProblem LumResourceProblem::unreadable(const QString& path)
{
    return { path, QStringLiteral("unreadable") };
}

LumResourceProblem LumResourceProblem::overCapWhenRead(const QString& path, LumResourceFile::Kind kind)
{
    return { path,
        QStringLiteral("over the %1-byte cap for a %2").arg(LumResourceFile::maxBytes(kind)).arg(kindName(kind)) };
}

LumResourceProblem LumResourceProblem::overSide(
    const QString& path, QSize declared, int maxSide, const char* perPicture, const char* limitOf)
{
    // One arg(maxSide) fills both %4 places. perPicture brings its own leading space: " a frame"
    // with a side of 64 gives "100 x 80 pixels a frame, over the 64 x 64 limit for the loading
    // animation".
    return { path,
        QStringLiteral("%1 x %2 pixels%3, over the %4 x %4 limit for %5")
            .arg(declared.width())
            .arg(declared.height())
            .arg(QLatin1String(perPicture))
            .arg(maxSide)
            .arg(QLatin1String(limitOf)) };
}

// Does not test isNone() itself, so the caller does that first.
void LumResourceProblem::warn(const QString& leftOut) const
{
    warnLeftOut(path, words, isTreeDirectory ? leftOutBelow(path, leftOut) : leftOut);
}

void LumResourceProblem::warnLeftOut(const QString& path, const QString& problem, const QString& leftOut)
{
    // leftOut is not part of the key, so a second feature that meets the same problem at the same
    // path stays silent. A file that changes to another size over the cap has new words, and warns
    // again.
    if (isFirstDiagnosticOf(problem + QLatin1Char('\n') + path)) {
        // The three-argument arg() substitutes in one pass, so a "%1" within a path is left as it
        // is.
        writeLog(kWarningLevel, QStringLiteral("LumKnowledge: left out %1; %2: %3").arg(leftOut, problem, path));
    }
}
