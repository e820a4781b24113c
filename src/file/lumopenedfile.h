// A resource file read as it was opened: judged by the opened file's type and size, and read within its cap.
#ifndef LUMOPENEDFILE_H
#define LUMOPENEDFILE_H

#include "lumentrystate.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

/**
 * A look at a path says nothing of the file that a later open finds there: a FIFO put in its place meanwhile would
 * block the open until someone writes to it, a device would feed the read without end. So a resource is opened
 * without blocking, its links followed (LumFileHandle), and the verdict is that of the opened file: a regular file
 * (on Windows a disk file that is no directory) whose size is within the cap; then no more than the cap and one
 * byte are read from that same file. Any thread: there is no shared state.
 */
namespace LumOpenedFile {

/// What read() found, and on Whole the file's bytes.
struct Read
{
    enum Outcome
    {
        Whole, // the whole file is in bytes, within the cap
        Missing, // nothing of that name, or a link to nothing
        NotRegularFile, // a FIFO, a device, a socket, a directory
        OverCap, // a regular file over the cap when it was opened
        GrewOverCap, // it had grown over the cap by the time it was read
        Unreadable, // it could not be opened, asked for its state, or read
    };
    Outcome outcome = Unreadable;
    /// The opened file's type, size and time; Missing when nothing was opened.
    LumEntryState state;
    QByteArray bytes;
};

/// Opens @p path ('/' separators) as above and reads it whole when it is a regular file of at most @p cap bytes.
Read read(const QString& path, qint64 cap);

} // namespace LumOpenedFile

#endif
