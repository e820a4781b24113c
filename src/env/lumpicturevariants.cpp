// The names of a picture's variants, as Qt forms them, looked up with the picture in its directory's listing.
#include "lumpicturevariants.h"

namespace LumPictureVariants {

Files find(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString dir = slash > 0 ? path.left(slash) : QStringLiteral("/");
    // "@2x" goes before the suffix, or at the end of a name without one.
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const int stemEnd = dot > slash ? dot : path.size();
    Files files;
    QStringList names;
    for (int scale = 1; scale <= kMaxScale; ++scale) {
        const QString file = scale == 1 ? path : QString(path).insert(stemEnd, QStringLiteral("@%1x").arg(scale));
        files.paths.append(file);
        names.append(file.mid(slash + 1));
    }
    files.listed = LumDirectoryListing::find(dir, names);
    return files;
}

} // namespace LumPictureVariants
