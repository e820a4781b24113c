// A picture's "@2x" to "@9x" variants, which Qt opens instead of the picture on high-DPI screens.
#ifndef LUMPICTUREVARIANTS_H
#define LUMPICTUREVARIANTS_H

#include "lumdirectorylisting.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace LumPictureVariants {

// Qt looks for "@2x" up to "@9x" variants beside a picture on high-DPI screens and opens one of those instead.
constexpr int kMaxScale = 9;

/// A picture's files as the listing of its directory holds them: at index n - 1 the file for scale n, the picture
/// itself first ("x.png", "x@2x.png" up to "x@9x.png").
struct Files
{
    QStringList paths;
    LumDirectoryListing::Lookup listed;
};

/// The picture at @p path and its variants, looked up in one go in its directory's listing.
Files find(const QString& path);

/// The name of the variant for @p scale of the picture at @p path: "@2x" goes before the suffix of its file name,
/// or at the end of a name without one; @p path itself for 1.
QString variantPath(const QString& path, int scale);

} // namespace LumPictureVariants

#endif
