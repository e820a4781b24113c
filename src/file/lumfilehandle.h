// A file opened through the platform's own calls, without blocking and with its links followed.
#ifndef LUMFILEHANDLE_H
#define LUMFILEHANDLE_H

#include "lumentrystate.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

/**
 * The one place where the resource checks differ by platform. POSIX (lumfilehandle_other.cpp): open(2) with
 * O_NONBLOCK, so that a FIFO opens at once instead of waiting for a writer, and O_NOCTTY, so that a terminal never
 * becomes the host's; fstat(2) of the descriptor; read(2). Windows (lumfilehandle_win.cpp): CreateFileW without
 * FILE_FLAG_OPEN_REPARSE_POINT, so that a link is followed to what it names, sharing every mode; GetFileType and
 * GetFileInformationByHandle of the handle; ReadFile. Closed when it goes. Any thread: it shares nothing.
 */
class LumFileHandle
{
public:
    enum OpenResult
    {
        Opened,
        Missing, // nothing of that name, or a link to nothing
        NotRegularFile, // refused by the open itself (on POSIX a socket)
        Unreadable,
    };

    /// Opens @p path ('/' separators) for reading.
    explicit LumFileHandle(const QString& path);
    ~LumFileHandle();
    Q_DISABLE_COPY(LumFileHandle)

    OpenResult openResult() const { return m_openResult; }
    /// The opened file's type, size and time (a pipe or a device on Windows: Other); false when it cannot be asked.
    bool state(LumEntryState& state) const;
    /// Reads into @p bytes from @p filled on until it is full or the file ends; the count it then holds, or -1.
    qint64 readUpTo(QByteArray& bytes, qint64 filled);

    /// The state of what @p path names, its links followed to what they name, without reading it: stat(2); on
    /// Windows the handle of a file opened for no access (its listing shows a link's own attributes instead).
    static LumEntryState stateOf(const QString& path);

private:
    OpenResult m_openResult = Unreadable;
    qintptr m_handle; // a descriptor, or a Windows HANDLE
};

#endif
