// Files held in memory laid out as a compiled Qt resource, which QResource::registerResource() takes as it is.
#ifndef LUMRESOURCEBUFFER_H
#define LUMRESOURCEBUFFER_H

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QVector>

/**
 * The layout that Qt's resource compiler writes and QResource reads in Qt 5 and Qt 6 alike, in its first version:
 * the "qres" header with the offsets of the three blocks; the data, each file's length and bytes; the names, each
 * its length, its hash and its UTF-16 characters; the tree, one node per directory and file, breadth-first, so
 * that each directory's children are consecutive nodes, sorted by the hash of their names (QResource looks a name
 * up by a binary search on that hash). Every number is big-endian. Building it costs time linear in the bytes it
 * holds, and for each name a search and a sort among its directory's few others.
 */
namespace LumResourceBuffer {

/// A file of the buffer: @p path is '/'-separated below the resource's root, without empty, "." or ".." parts.
struct File
{
    QString path;
    QByteArray bytes;
};

/// The buffer holding @p files; a path named twice keeps its first file. Empty when a path is not as File says,
/// runs through a file or names a directory, or when the buffer would outgrow the format's 32-bit offsets.
QByteArray build(const QVector<File>& files);

/// The hash that QResource finds a name by (Qt's qt_hash(), which the resource format fixes).
quint32 nameHash(QStringView name);

} // namespace LumResourceBuffer

#endif
