// Writes a compiled Qt resource in memory: header, data, names and the tree sorted as QResource searches it.
#include "lumresourcebuffer.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <algorithm>
#include <limits>

namespace {

constexpr char kMagic[] = "qres";
constexpr quint32 kFormatVersion = 1;
constexpr int kHeaderBytes = 20; // magic, version and the offsets of the tree, the data and the names
constexpr quint16 kDirectoryFlag = 0x02;
// A file's locale: any country, the C language, which QResource picks when no file of the user's locale is there.
constexpr quint16 kAnyCountry = 0;
constexpr quint16 kLanguageC = 1;

struct Node
{
    QString name;
    bool directory = false;
    QByteArray bytes;
    QVector<int> children; // indexes into the nodes as they are made
};

void put16(QByteArray& out, quint16 value)
{
    out.append(char(value >> 8));
    out.append(char(value));
}

void put32(QByteArray& out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.append(char(value >> shift));
    }
}

void set32(QByteArray& out, int at, quint32 value)
{
    for (int i = 0; i < 4; ++i) {
        out[at + i] = char(value >> (24 - 8 * i));
    }
}

// Adds @p file below the root (node 0); false when its path is not one a resource can hold.
bool addFile(QVector<Node>& nodes, const LumResourceBuffer::File& file)
{
    const QStringList parts = file.path.split(QLatin1Char('/'));
    int parent = 0;
    for (int i = 0; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) {
            return false;
        }
        const bool last = i == parts.size() - 1;
        int found = -1;
        for (const int child : qAsConst(nodes[parent].children)) {
            if (nodes.at(child).name == part) {
                found = child;
                break;
            }
        }
        if (found >= 0) {
            if (last || !nodes.at(found).directory) {
                // A file named twice keeps its first bytes; a path through a file, or a file where a directory is,
                // cannot be held.
                return last && !nodes.at(found).directory;
            }
            parent = found;
            continue;
        }
        Node node;
        node.name = part;
        node.directory = !last;
        if (last) {
            node.bytes = file.bytes;
        }
        nodes.append(node);
        nodes[parent].children.append(nodes.size() - 1);
        parent = nodes.size() - 1;
    }
    return true;
}

} // namespace

namespace LumResourceBuffer {

quint32 nameHash(QStringView name)
{
    quint32 hash = 0;
    for (const QChar c : name) {
        hash = (hash << 4) + c.unicode();
        hash ^= (hash & 0xf0000000u) >> 23;
        hash &= 0x0fffffffu;
    }
    return hash;
}

QByteArray build(const QVector<File>& files)
{
    QVector<Node> nodes(1);
    nodes[0].directory = true;
    for (const File& file : files) {
        if (!addFile(nodes, file)) {
            return QByteArray();
        }
    }
    // Breadth-first: the root is node 0, and each directory's children take the next free places, in the order of
    // their hashes.
    QVector<int> order { 0 }; // the nodes made, in their order in the tree
    QVector<int> firstChild(nodes.size(), 0); // by node made: the place of its first child in the tree
    for (int next = 0; next < order.size(); ++next) {
        Node& directory = nodes[order.at(next)];
        if (!directory.directory) {
            continue;
        }
        std::stable_sort(directory.children.begin(), directory.children.end(),
            [&nodes](int a, int b) { return nameHash(nodes.at(a).name) < nameHash(nodes.at(b).name); });
        firstChild[order.at(next)] = order.size();
        for (const int child : qAsConst(directory.children)) {
            order.append(child);
        }
    }

    qint64 dataBytes = 0;
    qint64 nameBytes = 0;
    for (const Node& node : qAsConst(nodes)) {
        dataBytes += node.directory ? 0 : 4 + node.bytes.size();
        nameBytes += 6 + 2 * node.name.size();
    }
    constexpr int kNodeBytes = 14;
    const qint64 total = kHeaderBytes + dataBytes + nameBytes + qint64(kNodeBytes) * nodes.size();
    if (total > std::numeric_limits<qint32>::max()) {
        return QByteArray();
    }

    QByteArray out;
    out.reserve(int(total));
    out.append(kMagic, 4);
    put32(out, kFormatVersion);
    put32(out, 0); // the tree's offset, set below
    put32(out, kHeaderBytes); // the data's
    put32(out, 0); // the names'
    QVector<quint32> dataOffset(nodes.size(), 0);
    for (const int made : qAsConst(order)) {
        const Node& node = nodes.at(made);
        if (!node.directory) {
            dataOffset[made] = quint32(out.size() - kHeaderBytes);
            put32(out, quint32(node.bytes.size()));
            out.append(node.bytes);
        }
    }
    const int namesStart = out.size();
    set32(out, 16, quint32(namesStart));
    QVector<quint32> nameOffset(nodes.size(), 0);
    for (const int made : qAsConst(order)) {
        if (made == 0) {
            continue; // the root has no name
        }
        const QString& name = nodes.at(made).name;
        nameOffset[made] = quint32(out.size() - namesStart);
        put16(out, quint16(name.size()));
        put32(out, nameHash(name));
        for (const QChar c : name) {
            put16(out, c.unicode());
        }
    }
    set32(out, 8, quint32(out.size()));
    for (const int made : qAsConst(order)) {
        const Node& node = nodes.at(made);
        put32(out, nameOffset.at(made));
        if (node.directory) {
            put16(out, kDirectoryFlag);
            put32(out, quint32(node.children.size()));
            put32(out, quint32(firstChild.at(made)));
        } else {
            put16(out, 0);
            put16(out, kAnyCountry);
            put16(out, kLanguageC);
            put32(out, dataOffset.at(made));
        }
    }
    return out;
}

} // namespace LumResourceBuffer
