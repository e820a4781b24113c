// The structure check that a compiled translation (.qm) passes before a QTranslator may read it.
#ifndef LUMTRANSLATIONFILE_H
#define LUMTRANSLATIONFILE_H

#include <QtCore/QByteArray>

/**
 * QTranslator::load() looks at little more than the magic number and the block lengths; its look-ups then follow
 * the lengths and offsets inside the file without checking them, so one wrong byte (a disk error, a damaged
 * update) sends the first translate() outside the file and crashes the host. A file is therefore walked whole
 * first, every read that a look-up can make checked against the end of its block.
 */
namespace LumTranslationFile {

/**
 * Whether @p content is a translation that QTranslator can load and look up within its bounds: the magic number;
 * blocks of known tags, each at most once, that fill the file exactly; a hash table of whole entries whose offsets
 * each start a message; a messages block of whole messages, each a run of known fields inside the block ending
 * in its end tag, with even translation lengths; a context table whose every bucket ends inside the block; and no
 * dependencies (QTranslator would load the files they name, unchecked, from the working directory).
 *
 * The check runs on the GUI thread while a panel is made, so its cost is linear in the file's size, which the
 * resource cap bounds (LumResourceFile::kMaxTranslationBytes, 1 MiB): the blocks, the messages and the hash
 * entries are each read once, and the context table visits each byte of its block at most once however many of its
 * buckets share one run; beside the file it keeps one flag per byte of the messages and of the context table. A
 * well-formed file at the cap, of the worst shape for each part, is checked in under a millisecond here
 * (TestResources::translationCheckAtTheCap); walking each bucket's run on its own took 35 s.
 */
bool isWellFormed(const QByteArray& content);

} // namespace LumTranslationFile

#endif
