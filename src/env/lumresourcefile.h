// Which files of the install directory the panel may open: regular files within a size cap per kind.
#ifndef LUMRESOURCEFILE_H
#define LUMRESOURCEFILE_H

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

/**
 * A FIFO, a device or a directory in a resource's place would block the host's GUI thread or feed it without end,
 * and a huge file would cost it seconds and gigabytes. Every resource is therefore checked before anything opens
 * it (a regular file, then its size; a picture's declared size too, see LumPictureBounds), and read with its cap. A
 * resource that fails leaves its feature out, as a missing one does, and says so in one warning per cause:
 * "LumKnowledge: left out <what>; <problem>: <path>".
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
class Snapshot
{
public:
    Snapshot();
    ~Snapshot();
    Q_DISABLE_COPY(Snapshot)

private:
    bool m_outermost;
};

/**
 * Whether @p path may be opened: every directory from the resources directory down exists, and the file is a
 * regular file within the cap of @p kind. A picture's high-DPI variants that Qt would pick instead ("x@2x.png" up
 * to "@9x") must pass too, and the picture and each variant must declare a size within LumPictureBounds in its
 * header, which is the one thing read here. Otherwise writes the warning, once per cause, naming the path that
 * was looked at and @p leftOut ("the Change icon"), and returns false.
 */
bool isUsable(const QString& path, Kind kind, const QString& leftOut);

/// isUsable(), then reads at most the cap; false, with the warning, when the file cannot be read or has grown
/// over the cap meanwhile. @p bytes is left alone on false. A file whose state has not changed since it was last
/// read is not read again.
bool read(const QString& path, Kind kind, const QString& leftOut, QByteArray& bytes);

/// read() of a picture's variant for @p scale ("x@2x.png" for 2; the file itself for 1), which isUsable() has
/// checked with the picture; false when there is no such variant.
bool readVariant(const QString& path, int scale, const QString& leftOut, QByteArray& bytes);

/// A number that stays the same while the picture at @p path and its variants keep the state they were checked in,
/// and is a new one for each new state; 0, with the warning, when the picture may not be used (isUsable()). What is
/// made from the bytes can be kept by this number, and the bytes let go (releaseBytes()).
quint64 pictureGeneration(const QString& path, const QString& leftOut);

/// Lets go of the kept bytes of the picture at @p path and its variants, so that they are not kept for the life of
/// the process beside what was decoded from them; the next read() or readVariant() reads the files again.
void releaseBytes(const QString& path);

/// The file of @p path's variant for @p scale: "x@2x.png" for 2, the file itself for 1.
QString variantFile(const QString& path, int scale);

/// The variant that Qt would pick for @p devicePixelRatio: the largest existing "@Nx" at or below its ceiling, or 1.
int variantScaleFor(const QString& path, qreal devicePixelRatio);

/// Writes "LumKnowledge: left out @p leftOut; @p problem: @p path" once per problem and path.
void warnLeftOut(const QString& path, const QString& problem, const QString& leftOut);

} // namespace LumResourceFile

#endif
