// Why a resource is left out, in the words of the one warning that says so.
#ifndef LUMRESOURCEPROBLEM_H
#define LUMRESOURCEPROBLEM_H

#include "lumdirectorylisting.h"
#include "lumresourcefile.h"

#include <QtCore/QSize>
#include <QtCore/QString>

/**
 * Kept with the check that found it, so that a later panel leaves the resource out as quietly as the first one
 * warned: "LumKnowledge: left out <what>; <problem>: <path>", once per problem and path. The checks decide; the
 * words are made here, and only when something is left out.
 */
struct LumResourceProblem
{
    QString path; // the file or directory that was looked at
    QString words; // empty when nothing is wrong
    bool isTreeDirectory = false; // a directory of the resource tree, which leaves out all below it

    bool isNone() const { return words.isEmpty(); }

    /// "missing", "not a regular file", or "<size> bytes, over the <cap>-byte cap for a <kind>".
    static LumResourceProblem ofFile(const QString& path, const LumEntryState& state, LumResourceFile::Kind kind);
    /// A directory of the resource tree: "directory missing", "not a directory", "directory unreadable" or
    /// "directory of more than <n> entries".
    static LumResourceProblem ofTreeDirectory(const QString& dir, LumDirectoryListing::Status status);
    /// A file outside the resource tree, such as a picture that a host's sheet names by a path of its own, whose
    /// directory could not be listed: "missing", "unreadable" or "in a directory of more than <n> entries".
    static LumResourceProblem outsideTree(const QString& path, LumDirectoryListing::Status status);
    static LumResourceProblem unreadable(const QString& path);
    /// Grown over its cap between the check and the read.
    static LumResourceProblem overCapWhenRead(const QString& path, LumResourceFile::Kind kind);
    /// "<w> x <h> pixels<perPicture>, over the <maxSide> x <maxSide> limit for <limitOf>".
    static LumResourceProblem overSide(
        const QString& path, QSize declared, int maxSide, const char* perPicture, const char* limitOf);

    /// Writes the warning, naming @p leftOut, or for a directory of the tree all that it leaves out.
    void warn(const QString& leftOut) const;

    /// Writes "LumKnowledge: left out @p leftOut; @p problem: @p path" once per problem and path.
    static void warnLeftOut(const QString& path, const QString& problem, const QString& leftOut);
};

#endif
