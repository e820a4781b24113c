// One listing of a directory of the install, read once while a snapshot of the listings lives.
#ifndef LUMDIRECTORYLISTING_H
#define LUMDIRECTORYLISTING_H

#include "file/lumentrystate.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

/**
 * The names of one directory, read with one query, so that a file and its "@2x" to "@9x" variants are looked up
 * in memory instead of by a query per name. On Windows the listing carries each entry's type, size and time; on
 * other systems those cost one more query for each name asked about, once per listing.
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

    // The skin's directories hold about twenty names; a directory of thousands would cost the host's GUI thread
    // its reading at every check, so its pictures are left out instead.
    static constexpr int kMaxEntries = 1024;

    /// One name asked of a directory: whether the directory holds an entry of that name (a dangling link too), and
    /// the entry's state, its link followed; Missing for a name the directory does not hold.
    struct Found
    {
        bool present = false;
        LumEntryState state;
    };
    /// What find() gives: the directory's status, and what it holds of each name asked, in the order asked.
    struct Lookup
    {
        Status status = DirectoryMissing;
        QVector<Found> names;
    };

    /// Looks @p names up in the listing of @p dir ('/' separators): the live snapshot's, which lists each directory
    /// once, or else a listing made for this look-up. At most kMaxEntries names, else TooManyEntries and no names.
    /// GUI thread only.
    static Lookup find(const QString& dir, const QStringList& names);

    /// While one lives, find() lists each directory once; without one, at every look-up. Nested snapshots share
    /// the outermost one's listings. GUI thread only.
    class Snapshot
    {
    public:
        Snapshot();
        ~Snapshot();
        Q_DISABLE_COPY(Snapshot)

    private:
        bool m_outermost;
    };

private:
    explicit LumDirectoryListing(const QString& dir);

    bool contains(const QString& name) const;
    LumEntryState state(const QString& name);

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

#endif
