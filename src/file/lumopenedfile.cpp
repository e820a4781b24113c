// The verdict on an opened resource file and its read within the cap, the same on every platform.
#include "lumopenedfile.h"

#include "lumfilehandle.h"

namespace LumOpenedFile {

Read read(const QString& path, qint64 cap)
{
    Read result;
    LumFileHandle file(path);
    switch (file.openResult()) {
    case LumFileHandle::Opened:
        break;
    case LumFileHandle::Missing:
        result.outcome = Read::Missing;
        return result;
    case LumFileHandle::NotRegularFile:
        result.state.type = LumEntryState::Other;
        result.outcome = Read::NotRegularFile;
        return result;
    case LumFileHandle::Unreadable:
        result.outcome = Read::Unreadable;
        return result;
    }
    if (!file.state(result.state)) {
        result.outcome = Read::Unreadable;
        return result;
    }
    if (result.state.type != LumEntryState::RegularFile) {
        result.outcome = Read::NotRegularFile;
        return result;
    }
    if (result.state.size > cap) {
        result.outcome = Read::OverCap;
        return result;
    }
    // One byte past the size tells a file that grew since it was opened from one that did not. The buffer is made
    // for the size: what it holds may be kept for the life of the process (a picture's bytes, a translation), and
    // one made for the cap would keep the cap's capacity, 1 MiB for a file of 676 bytes.
    QByteArray bytes(int(result.state.size + 1), Qt::Uninitialized);
    qint64 filled = file.readUpTo(bytes, 0);
    if (filled > result.state.size) {
        bytes.resize(int(cap + 1));
        filled = file.readUpTo(bytes, filled);
    }
    if (filled < 0) {
        result.outcome = Read::Unreadable;
        return result;
    }
    if (filled > cap) {
        result.outcome = Read::GrewOverCap;
        return result;
    }
    bytes.resize(int(filled));
    if (filled > result.state.size) {
        bytes.squeeze();
    }
    result.outcome = Read::Whole;
    result.bytes = bytes;
    return result;
}

} // namespace LumOpenedFile
