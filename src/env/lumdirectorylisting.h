// One listing of a directory of the install, and the count of the file-system queries the resource checks make.
#ifndef LUMDIRECTORYLISTING_H
#define LUMDIRECTORYLISTING_H

#include <QtCore/QHash>
#include <QtCore/QString>

/// What a name of a directory stands for, as far as the resource checks need it; links are followed.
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

/**
 * The names of one directory, read with one query, so that a file and its "@2x" to "@9x" variants are looked up
 * in memory instead of by a query per name. On Windows the listing carries each entry's type, size and time; on
 * other systems those cost one more query for each name asked about (state()), once per listing.
 */
class LumDirectoryListing
{
public:
    enum Status
    {
        Listed,
        DirectoryMissing,
        NotADirectory,
        DirectoryUnreadable,
        TooManyEntries,
    };

    /// Lists @p dir ('/' separators); at most kMaxEntries names, else TooManyEntries and no names.
    explicit LumDirectoryListing(const QString& dir);

    // The skin's directories hold about twenty names; a directory of thousands would cost the host's GUI thread
    // its reading at every check, so its pictures are left out instead.
    static constexpr int kMaxEntries = 1024;

    Status status() const { return m_status; }
    /// Whether the directory holds an entry of that name (a dangling link too).
    bool contains(const QString& name) const;
    /// The entry's state, its link followed; Missing for a name the directory does not hold.
    LumEntryState state(const QString& name);

private:
    struct Entry
    {
        LumEntryState state;
        bool known = false; // the state is read (always on Windows)
    };
    static QString keyOf(const QString& name);

    QString m_dir;
    Status m_status = DirectoryMissing;
    QHash<QString, Entry> m_entries;
};

namespace LumFileSystemQueries {
/// The file-system queries the resource checks and reads have made in this process: each listing, each query of
/// one name, each open of a file. GUI thread only, as the checks.
quint64 count();
/// Called by each of those queries.
void add();
} // namespace LumFileSystemQueries

#endif
