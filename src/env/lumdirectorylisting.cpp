// Directory listings through the platform's own calls, each counted, so that the cost of a check is known.
#include "lumdirectorylisting.h"

#include "file/lumfilehandle.h"
#include "lumfilesystemqueries.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <dirent.h>
#endif

namespace {

// Links are followed to what they name: on Windows, where the listing shows a link itself, by a query of its own.
LumEntryState stateOfPath(const QString& path)
{
    LumFileSystemQueries::add();
    return LumFileHandle::stateOf(path);
}

// The listings of the live snapshot, each directory read once while it lives. GUI thread only.
struct SnapshotListings
{
    bool active = false;
    // Keyed by the directory string exactly as find() was given it, so two spellings of one
    // directory are listed separately.
    QHash<QString, std::shared_ptr<LumDirectoryListing>> byDir;
};

SnapshotListings& snapshot()
{
    static SnapshotListings listings;
    return listings;
}

} // namespace

#ifdef Q_OS_WIN

LumDirectoryListing::LumDirectoryListing(const QString& dir)
    : m_dir(dir)
{
    LumFileSystemQueries::add();
    const QString pattern = QDir::toNativeSeparators(dir) + QStringLiteral("\\*");
    WIN32_FIND_DATAW found;
    // FindExInfoBasic leaves out the short 8.3 names, which nothing here reads. The call already
    // fills in the first entry, which is why the loop below handles an entry before it asks for
    // the next.
    const HANDLE find = FindFirstFileExW(reinterpret_cast<const wchar_t*>(pattern.utf16()), FindExInfoBasic, &found,
        FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        // Read before stateOfPath(), whose own system calls may overwrite the thread's last error.
        const DWORD error = GetLastError();
        const LumEntryState self = stateOfPath(dir);
        if (self.type == LumEntryState::Missing) {
            m_status = DirectoryMissing;
        } else if (self.type != LumEntryState::Directory) {
            m_status = NotADirectory;
        } else {
            // The directory exists but nothing matched the pattern, as in an empty drive root,
            // which has no "." entry. That is a valid listing without names.
            m_status = error == ERROR_FILE_NOT_FOUND ? Listed : DirectoryUnreadable;
        }
        return;
    }
    m_status = Listed;
    do {
        const QString name = QString::fromWCharArray(found.cFileName);
        if (name == QLatin1String(".") || name == QLatin1String("..")) {
            continue;
        }
        // Tested before the insert, so 1024 entries are still Listed and the next one empties the
        // listing; "." and ".." do not count.
        if (m_entries.size() == kMaxEntries) {
            m_status = TooManyEntries;
            m_entries.clear();
            break;
        }
        Entry entry;
        // A reparse point's data describes the link and not its target, so its entry stays unknown
        // until state() follows it.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            entry.known = true;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                entry.state.type = LumEntryState::Directory;
            } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
                entry.state.type = LumEntryState::Other;
            } else {
                entry.state.type = LumEntryState::RegularFile;
            }
            // Widened before the shift, as a 32-bit value would lose the high half: high 1 and low
            // 5 give 4294967301.
            entry.state.size = (qint64(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
            entry.state.modified
                = (qint64(found.ftLastWriteTime.dwHighDateTime) << 32) | found.ftLastWriteTime.dwLowDateTime;
        }
        m_entries.insert(keyOf(name), entry);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// Windows' file systems match names without regard to case.
QString LumDirectoryListing::keyOf(const QString& name)
{
    return name.toCaseFolded();
}

#else

LumDirectoryListing::LumDirectoryListing(const QString& dir)
    : m_dir(dir)
{
    LumFileSystemQueries::add();
    DIR* directory = ::opendir(QFile::encodeName(dir).constData());
    if (!directory) {
        // opendir() follows links, so a dangling link to a directory ends up as ENOENT too.
        switch (errno) {
        case ENOENT:
            m_status = DirectoryMissing;
            break;
        case ENOTDIR:
            m_status = NotADirectory;
            break;
        default:
            m_status = DirectoryUnreadable;
            break;
        }
        return;
    }
    m_status = Listed;
    while (const dirent* found = ::readdir(directory)) {
        const QString name = QFile::decodeName(found->d_name);
        if (name == QLatin1String(".") || name == QLatin1String("..")) {
            continue;
        }
        if (m_entries.size() == kMaxEntries) {
            m_status = TooManyEntries;
            m_entries.clear();
            break;
        }
        Entry entry;
        // Regular files stay unknown because a dirent carries no size or time, links because they
        // must be followed, and DT_UNKNOWN because some file systems give no type.
        if (found->d_type == DT_DIR || found->d_type == DT_FIFO || found->d_type == DT_CHR || found->d_type == DT_BLK
            || found->d_type == DT_SOCK) {
            entry.known = true;
            entry.state.type = found->d_type == DT_DIR ? LumEntryState::Directory : LumEntryState::Other;
        }
        // Inserted under the plain name, which must stay equal to what keyOf() returns for the
        // look-ups.
        m_entries.insert(name, entry);
    }
    ::closedir(directory);
}

QString LumDirectoryListing::keyOf(const QString& name)
{
    return name;
}

#endif

bool LumDirectoryListing::contains(const QString& name) const
{
    return m_entries.contains(keyOf(name));
}

LumEntryState LumDirectoryListing::state(const QString& name)
{
    const auto found = m_entries.find(keyOf(name));
    if (found == m_entries.end()) {
        return LumEntryState();
    }
    if (!found->known) {
        found->state = stateOfPath(m_dir + QLatin1Char('/') + name);
        // Set whatever the query found, so a dangling link is not queried again in this listing.
        found->known = true;
    }
    return found->state;
}

LumDirectoryListing::Lookup LumDirectoryListing::find(const QString& dir, const QStringList& names)
{
    SnapshotListings& listings = snapshot();
    std::shared_ptr<LumDirectoryListing> listing;
    if (listings.active) {
        // The first request for a directory inserts a null pointer, filled just below. A failed
        // listing is kept as well, so a missing directory is not tried again until the snapshot
        // ends.
        std::shared_ptr<LumDirectoryListing>& kept = listings.byDir[dir];
        if (!kept) {
            kept.reset(new LumDirectoryListing(dir));
        }
        listing = kept;
    } else {
        listing.reset(new LumDirectoryListing(dir));
    }
    Lookup lookup;
    lookup.status = listing->m_status;
    lookup.names.reserve(names.size());
    for (const QString& name : names) {
        // One element is appended per name even when the listing failed and holds nothing, so
        // callers can rely on matching indexes.
        Found found;
        found.present = listing->contains(name);
        if (found.present) {
            found.state = listing->state(name);
        }
        lookup.names.append(found);
    }
    return lookup;
}

LumDirectoryListing::Snapshot::Snapshot()
    : m_outermost(!snapshot().active)
{
    // The initializer has read the flag by now: the first snapshot sees false and becomes the
    // outermost, a nested one sees true.
    snapshot().active = true;
}

LumDirectoryListing::Snapshot::~Snapshot()
{
    // A nested snapshot leaves the listings alone; the outermost drops them, so the next find()
    // reads the disk again.
    if (m_outermost) {
        snapshot().active = false;
        snapshot().byDir.clear();
    }
}
