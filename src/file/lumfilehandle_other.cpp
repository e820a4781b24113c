// A resource file opened on POSIX systems: open(2) without blocking, fstat(2) of the descriptor, read(2) from it.
#include "lumfilehandle.h"

#include <QtCore/QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

LumEntryState stateOfInfo(const struct stat& info)
{
    LumEntryState state;
    if (S_ISREG(info.st_mode)) {
        state.type = LumEntryState::RegularFile;
    } else if (S_ISDIR(info.st_mode)) {
        state.type = LumEntryState::Directory;
    } else {
        state.type = LumEntryState::Other;
    }
    state.size = qint64(info.st_size);
    state.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return state;
}

} // namespace

LumFileHandle::LumFileHandle(const QString& path)
    : m_handle(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY))
{
    if (m_handle >= 0) {
        m_openResult = Opened;
        return;
    }
    switch (errno) {
    case ENOENT:
    case ENOTDIR:
        m_openResult = Missing;
        break;
    case ENXIO:
        // A socket, or a device with nothing behind it.
        m_openResult = NotRegularFile;
        break;
    default:
        m_openResult = Unreadable;
        break;
    }
}

LumFileHandle::~LumFileHandle()
{
    if (m_handle >= 0) {
        ::close(int(m_handle));
    }
}

bool LumFileHandle::state(LumEntryState& state) const
{
    struct stat info;
    if (m_handle < 0 || ::fstat(int(m_handle), &info) != 0) {
        return false;
    }
    state = stateOfInfo(info);
    return true;
}

qint64 LumFileHandle::readUpTo(QByteArray& bytes, qint64 filled)
{
    while (filled < bytes.size()) {
        const ssize_t got = ::read(int(m_handle), bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    return filled;
}

LumEntryState LumFileHandle::stateOf(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        // A dangling link is missing, as its target is; one to a place we may not see is no file we may open.
        LumEntryState state;
        state.type = errno == ENOENT ? LumEntryState::Missing : LumEntryState::Other;
        return state;
    }
    return stateOfInfo(info);
}
