// What a name of the file system stands for, as the resource and CA file checks need it.
#ifndef LUMENTRYSTATE_H
#define LUMENTRYSTATE_H

#include <QtCore/QtGlobal>

/// What a name stands for, as far as the resource checks need it; links are followed.
struct LumEntryState
{
    enum Type : quint8
    {
        Missing,
        RegularFile,
        Directory,
        Other, // a FIFO, a device, a socket, a dangling link
    };
    Type type = Missing;
    qint64 size = -1;
    qint64 modified = 0; // in the platform's own unit; only compared

    bool operator==(const LumEntryState& other) const
    {
        return type == other.type && size == other.size && modified == other.modified;
    }
    bool operator!=(const LumEntryState& other) const { return !(*this == other); }
};

#endif
