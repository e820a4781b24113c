// Which files of the install directory the panel may open: regular files within a size cap per kind.
#ifndef LUMRESOURCEFILE_H
#define LUMRESOURCEFILE_H

#include "lumdirectorylisting.h"

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

/**
 * A FIFO, a device or a directory in a resource's place would block the host's GUI thread or feed it without end,
 * and a huge file would cost it seconds and gigabytes. Every resource is therefore checked: its directory's listing
 * is a first look (a regular file, then its size), and the verdict is that of the file as it is opened, without
 * blocking (LumOpenedFile), which is then read within its cap; a picture's declared size is read from those bytes
 * (LumPictureBounds). Whatever Qt decodes or styles with comes from the bytes that were checked, never from a path
 * that Qt could open again later. A resource that fails leaves its feature out, as a missing one does, and says so
 * in one warning per cause: "LumKnowledge: left out <what>; <problem>: <path>" (LumResourceProblem).
 */
namespace LumResourceFile {

enum Kind
{
    StyleSheet,
    Translation,
    Picture,
};

// The shipped skin is 5 KiB of text, and Qt parses the whole sheet and applies its declarations on the host's GUI
// thread for every panel: six times the skin is room for a host's own restyle. The worst sheet within this and
// kMaxStyleSheetSelectors costs a first panel about 10 ms more (bench/README.md); 1 MiB of rules took seconds.
constexpr qint64 kMaxStyleSheetBytes = 32 * 1024;
// A translation of the panel's few texts is under 1 KiB; it is read whole and kept for the life of the process.
constexpr qint64 kMaxTranslationBytes = 1024 * 1024;
// The shipped pictures are under 20 KiB each (the largest a 236-pixel @2x PNG); Qt reads and decodes them on the GUI
// thread. A picture at the pixel limit (LumPictureBounds) is at most 576 KiB even as noise that does not compress;
// this leaves room for its metadata, and a panel keeps at most a few such files in memory.
constexpr qint64 kMaxPictureBytes = 1024 * 1024;

qint64 maxBytes(Kind kind);

/**
 * Checks and reads are kept for the life of the process, each with the state (type, size and time) of the files
 * it looked at, and are done again only when one of those changed; a directory's names are read once per
 * snapshot, and a file and its "@Nx" variants are looked up in them. While a Snapshot lives (the panel's
 * constructor holds one), each directory is listed once; without one, at every check. GUI thread only.
 */
using Snapshot = LumDirectoryListing::Snapshot;

/**
 * The bytes of @p path, when it may be used: every directory from the resources directory down exists, the
 * listing shows a regular file within the cap of @p kind, and the file as it is opened is one (whatever the listing
 * said), read within the cap. A picture's high-DPI variants that Qt would pick instead ("x@2x.png" up to "@9x") must
 * pass too, and the picture and each variant must declare a size within LumPictureBounds in their header.
 * Otherwise writes the warning, once per cause, naming the path that was looked at and @p leftOut ("the Change
 * icon"), and returns false, leaving @p bytes alone. A file whose state has not changed since it was last read is
 * not read again.
 */
bool read(const QString& path, Kind kind, const QString& leftOut, QByteArray& bytes);

/// PictureUse::scale of a user that decodes the picture, its 2x variant (which serves every scale between 1 and 2,
/// whatever screen the panel is later shown on) and the variant that Qt would pick for this application's screens.
constexpr int kForScreens = 0;
/// PictureUse::scale of a user that hands Qt the files it would look for itself on this application's screens: the
/// picture, its 2x variant and every variant up to the one that Qt would pick (the style sheet's pictures).
constexpr int kUpToScreens = -1;

/// How a user draws a picture: which of its files it decodes, the side it gives each of them at most, and what it
/// holds of them already.
struct PictureUse
{
    /// The variant decoded ("x@2x.png" for 2; the file itself for 1), kForScreens or kUpToScreens.
    int scale = 1;
    /// A file handed out whose header declares a picture wider or taller than this is left out, with the warning
    /// "<w> x <h> pixels<perPicture>, over the <maxSide> x <maxSide> limit for <limitOf>".
    int maxSide = 0;
    const char* perPicture = "";
    const char* limitOf = "";
    /// Whether the check lets go of the bytes once it has handed them out, rather than keeping them for the life of
    /// the process beside what the user decodes from them; they are read again when the user needs them again.
    bool letGo = false;
    /// The generation and screen scale (see PictureBytes) of what the user made from the bytes it was last handed:
    /// while they are still those, no bytes are handed out, and none are read.
    quint64 heldGeneration = 0;
    int heldScreenScale = 0;
};

/// What readPicture() hands out.
struct PictureBytes
{
    /// A number that stays the same while the picture and its variants keep the state they were checked in, and is
    /// a new one for each new state; 0 when the picture may not be used (with the warning).
    quint64 generation = 0;
    /// The variant that Qt would pick for this application's screens: the largest "@Nx" at or below the ceiling of
    /// its device pixel ratio, or 1.
    int screenScale = 1;
    /// The bytes of the files of the use, by scale, each file checked and read within its cap. None while the user
    /// holds them already, when the use's variant does not exist, or when one is over the use's side (warned).
    QMap<int, QByteArray> bytes;
};

/// The one check and read of the picture at @p path for @p use, as read() checks it, then the files of the use from
/// memory where their state has not changed, each against the use's side. Warnings name @p leftOut.
PictureBytes readPicture(const QString& path, const QString& leftOut, const PictureUse& use);

} // namespace LumResourceFile

#endif
