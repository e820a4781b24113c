// The style sheet loader: the skin's text with its directory placeholder filled in.
#include "stylesheet.h"

#include <QtCore/QFile>

namespace {
constexpr char kStyleSheetFile[] = "/style_k.css";
constexpr char kSkinPlaceholder[] = "$StyleName$";
} // namespace

bool loadStyleSheet(const QString& skinDir, QString& styleSheet)
{
    // No text mode: the sheet's line endings reach Qt as they are.
    QFile file(skinDir + QLatin1String(kStyleSheetFile));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QByteArray bytes = file.readAll();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0) {
        bytes.truncate(nul);
    }
    styleSheet = QString::fromUtf8(bytes);
    styleSheet.replace(QLatin1String(kSkinPlaceholder), skinDir, Qt::CaseSensitive);
    return true;
}
