// The pictures that the style sheet names, each checked within caps of their own, and handed to Qt from memory.
#ifndef LUMSTYLESHEETPICTURES_H
#define LUMSTYLESHEETPICTURES_H

#include "lumstylesheetresource.h"

#include <QtCore/QString>

#include <memory>

/// Qt decodes each picture that the sheet gives a widget when the panel is first painted: 3 ms on Linux and 4-5 ms
/// under Wine for one at the pixel limit (LumPictureBounds). The shipped skin names 6; two more leave room for a
/// restyle, and keep the first paint of the worst sheet within the cap under 50 ms more than the shipped skin's
/// under Wine (12 took 47-63 ms more, bench/README.md). The checked bytes of each, and of its variants up to this
/// application's screens, stay in memory while a panel's sheet names them: at the byte cap, 16 MiB for the 8
/// pictures with their 2x files, more on screens above 2x.
constexpr int kMaxStyleSheetPictures = 8;

/// Each url() of the sheet counts, a picture named again too: Qt decodes the picture of every "image" (or other
/// icon) declaration anew for each panel and declaration, outside its shared pixmap cache, 576 KiB and 3 ms for
/// one at the pixel limit. One picture named in 27 such rules took 230 MiB for 16 panels, and the byte cap leaves
/// room for hundreds. Twice the pictures: each in a rule of its own and in one for another state. The shipped
/// skin has 6.
constexpr int kMaxStyleSheetPictureUses = 2 * kMaxStyleSheetPictures;

/// A sheet as Qt may take it, and the in-memory resource of the pictures it names (null when it names none), which
/// must live while a widget's sheet names them.
struct LumCheckedSheet
{
    QString sheet;
    std::shared_ptr<const LumStyleSheetResource> pictures;
};

/**
 * Replaces each url(...) of @p sheet whose file may be used (LumResourceFile::readPicture()) by the path of its
 * checked bytes in memory, and each whose file may not by "none", so that Qt never opens a file of the install
 * itself; so, too, each url past the first kMaxStyleSheetPictures files or past the first
 * kMaxStyleSheetPictureUses urls. Each one left out is warned about once. Each picture is checked once per call,
 * against the state of its files; the text is walked again, and the pictures laid out anew, only when a picture's
 * check or the variant for this application's screens changed since the last call. GUI thread only.
 */
LumCheckedSheet checkSheetPictures(const QString& sheet);

#endif
