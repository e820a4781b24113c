// The names of a picture's variants, as Qt forms them, looked up with the picture in its directory's listing.
#include "lumpicturevariants.h"

namespace LumPictureVariants {

Files find(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString dir = slash > 0 ? path.left(slash) : QStringLiteral("/");
    Files files;
    QStringList names;
    for (int scale = 1; scale <= kMaxScale; ++scale) {
        const QString file = variantPath(path, scale);
        files.paths.append(file);
        names.append(file.mid(slash + 1));
    }
    files.listed = LumDirectoryListing::find(dir, names);
    return files;
}

QString variantPath(const QString& path, int scale)
{
    if (scale == 1) {
        return path;
    }
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const int stemEnd = dot > slash ? dot : path.size();
    return QString(path).insert(stemEnd, QStringLiteral("@%1x").arg(scale));
}

} // namespace LumPictureVariants
