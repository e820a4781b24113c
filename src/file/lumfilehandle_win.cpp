// A resource file opened on Windows: CreateFileW following links, the handle's type and information, ReadFile.
#include "lumfilehandle.h"

#include <QtCore/QDir>

#include <windows.h>

namespace {

// Without FILE_FLAG_OPEN_REPARSE_POINT a link is followed to what it names; FILE_FLAG_BACKUP_SEMANTICS lets a
// directory open too, so that it is told apart from a file that may not be read. Every sharing mode: the host's
// installer may be writing or replacing the file, and a check must not stand in its way.
HANDLE openPath(const QString& path, DWORD access)
{
    return CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), access,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
        nullptr);
}

bool isMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A pipe, a console or another device is no disk file, whatever the attributes of the name that led to it say.
bool stateOfHandle(HANDLE handle, LumEntryState& state)
{
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        state = LumEntryState();
        state.type = LumEntryState::Other;
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) {
        return false;
    }
    state.type
        = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? LumEntryState::Directory : LumEntryState::RegularFile;
    state.size = (qint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    state.modified = (qint64(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    return true;
}

HANDLE handleOf(qintptr handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

LumFileHandle::LumFileHandle(const QString& path)
    : m_handle(reinterpret_cast<qintptr>(openPath(path, GENERIC_READ)))
{
    if (handleOf(m_handle) != INVALID_HANDLE_VALUE) {
        m_openResult = Opened;
        return;
    }
    m_openResult = isMissing(GetLastError()) ? Missing : Unreadable;
}

LumFileHandle::~LumFileHandle()
{
    if (handleOf(m_handle) != INVALID_HANDLE_VALUE) {
        CloseHandle(handleOf(m_handle));
    }
}

bool LumFileHandle::state(LumEntryState& state) const
{
    return handleOf(m_handle) != INVALID_HANDLE_VALUE && stateOfHandle(handleOf(m_handle), state);
}

qint64 LumFileHandle::readUpTo(QByteArray& bytes, qint64 filled)
{
    while (filled < bytes.size()) {
        DWORD got = 0;
        if (!ReadFile(handleOf(m_handle), bytes.data() + filled, DWORD(bytes.size() - filled), &got, nullptr)) {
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
    // No access asked: the state is read without opening the file for reading.
    const HANDLE file = openPath(path, 0);
    LumEntryState state;
    if (file == INVALID_HANDLE_VALUE) {
        // A link to nothing is missing, as on POSIX; a name we may not open is no file we may read.
        state.type = isMissing(GetLastError()) ? LumEntryState::Missing : LumEntryState::Other;
        return state;
    }
    if (!stateOfHandle(file, state)) {
        state = LumEntryState();
        state.type = LumEntryState::Other;
    }
    CloseHandle(file);
    return state;
}
