// Icons and the animation from the kept bytes of checked pictures.
#include "skinpictures.h"

#include "resourcefile.h"

#include <QtCore/QBuffer>
#include <QtCore/QHash>
#include <QtGui/QGuiApplication>
#include <QtGui/QMovie>
#include <QtGui/QPixmap>

namespace {
struct KeptIcon
{
    QByteArray bytes;
    QByteArray variantBytes;
    QIcon icon;
};
} // namespace

namespace SkinPictures {

QIcon icon(const QString& path, const QString& leftOut)
{
    QByteArray bytes;
    if (!ResourceFile::readVariant(path, 1, leftOut, bytes)) {
        return QIcon();
    }
    const int scale = ResourceFile::variantScaleFor(path, qApp->devicePixelRatio());
    QByteArray variantBytes;
    if (scale > 1) {
        ResourceFile::readVariant(path, scale, leftOut, variantBytes);
    }
    // GUI thread only, as the checks; one entry per icon path of the skin.
    static QHash<QString, KeptIcon> icons;
    KeptIcon& kept = icons[path];
    if (kept.icon.isNull() || kept.bytes != bytes || kept.variantBytes != variantBytes) {
        QIcon made;
        QPixmap pixmap;
        if (pixmap.loadFromData(bytes)) {
            made.addPixmap(pixmap);
        }
        QPixmap variant;
        if (!variantBytes.isEmpty() && variant.loadFromData(variantBytes)) {
            made.addPixmap(variant);
        }
        kept = { bytes, variantBytes, made };
    }
    return kept.icon;
}

bool setAnimation(QMovie* movie, const QString& path, const QString& leftOut)
{
    QByteArray bytes;
    if (!ResourceFile::readVariant(path, 1, leftOut, bytes)) {
        return false;
    }
    auto* buffer = new QBuffer(movie);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    movie->setDevice(buffer);
    return true;
}

} // namespace SkinPictures
