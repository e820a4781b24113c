// The checks that stand between the install directory and every open of a resource.
#include "resourcefile.h"

#include "apppaths.h"
#include "diagnosticonce.h"
#include "service/lumknowledgehttp.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace {

// Qt looks for "@2x" up to "@9x" variants beside a picture on high-DPI screens and opens one of those instead.
constexpr int kMaxPictureScale = 9;

constexpr int kWarningLevel = 3;

QString kindName(ResourceFile::Kind kind)
{
    switch (kind) {
    case ResourceFile::StyleSheet:
        return QStringLiteral("style sheet");
    case ResourceFile::Translation:
        return QStringLiteral("translation");
    case ResourceFile::Picture:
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

bool directoriesUsable(const QString& path, const QString& leftOut)
{
    const QStringList dirs = treeDirsAbove(path);
    for (const QString& dir : dirs) {
        const QFileInfo info(dir);
        QString problem;
        if (!info.exists()) {
            problem = QStringLiteral("directory missing");
        } else if (!info.isDir()) {
            problem = QStringLiteral("not a directory");
        } else if (!info.isReadable()) {
            problem = QStringLiteral("directory unreadable");
        } else {
            continue;
        }
        ResourceFile::warnLeftOut(dir, problem, leftOutBelow(dir, leftOut));
        return false;
    }
    return true;
}

// The problem with the file itself, or an empty string when it may be opened.
QString fileProblem(const QString& path, ResourceFile::Kind kind)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        return QStringLiteral("missing");
    }
    if (!info.isFile()) {
        return QStringLiteral("not a regular file");
    }
    if (!info.isReadable()) {
        return QStringLiteral("unreadable");
    }
    if (info.size() > ResourceFile::maxBytes(kind)) {
        return QStringLiteral("%1 bytes, over the %2-byte cap for a %3")
            .arg(info.size())
            .arg(ResourceFile::maxBytes(kind))
            .arg(kindName(kind));
    }
    return QString();
}

} // namespace

namespace ResourceFile {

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

void warnLeftOut(const QString& path, const QString& problem, const QString& leftOut)
{
    if (isFirstDiagnosticOf(problem + QLatin1Char('\n') + path)) {
        writeLog(kWarningLevel, QStringLiteral("LumKnowledge: left out %1; %2: %3").arg(leftOut, problem, path));
    }
}

bool isUsable(const QString& path, Kind kind, const QString& leftOut)
{
    if (!directoriesUsable(path, leftOut)) {
        return false;
    }
    const QString problem = fileProblem(path, kind);
    if (!problem.isEmpty()) {
        warnLeftOut(path, problem, leftOut);
        return false;
    }
    if (kind != Picture) {
        return true;
    }
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const int stemEnd = dot > path.lastIndexOf(QLatin1Char('/')) ? dot : path.size();
    for (int scale = 2; scale <= kMaxPictureScale; ++scale) {
        const QString variant = QString(path).insert(stemEnd, QStringLiteral("@%1x").arg(scale));
        const QFileInfo info(variant);
        if (!info.exists() && !info.isSymLink()) {
            continue;
        }
        const QString variantProblem = fileProblem(variant, kind);
        if (!variantProblem.isEmpty()) {
            warnLeftOut(variant, variantProblem, leftOut);
            return false;
        }
    }
    return true;
}

bool read(const QString& path, Kind kind, const QString& leftOut, QByteArray& bytes)
{
    if (!isUsable(path, kind, leftOut)) {
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        warnLeftOut(path, QStringLiteral("unreadable"), leftOut);
        return false;
    }
    // One byte past the cap tells a file that grew after the check from one that fits exactly.
    const qint64 cap = maxBytes(kind);
    QByteArray content = file.read(cap + 1);
    if (content.size() > cap) {
        warnLeftOut(path, QStringLiteral("over the %1-byte cap for a %2").arg(cap).arg(kindName(kind)), leftOut);
        return false;
    }
    bytes = content;
    return true;
}

} // namespace ResourceFile
