// The pictures that the style sheet names, each checked before Qt may open it, within caps of their own.
#ifndef LUMSTYLESHEETPICTURES_H
#define LUMSTYLESHEETPICTURES_H

#include <QtCore/QString>

/// Qt decodes each picture that the sheet gives a widget when the panel is first painted: 3 ms on Linux and 4-5 ms
/// under Wine for one at the pixel limit (LumPictureBounds). The shipped skin names 6; two more leave room for a
/// restyle, and keep the first paint of the worst sheet within the cap under 50 ms more than the shipped skin's
/// under Wine (12 took 47-63 ms more, bench/README.md).
constexpr int kMaxStyleSheetPictures = 8;

/// Each url() of the sheet counts, a picture named again too: Qt decodes the picture of every "image" (or other
/// icon) declaration anew for each panel and declaration, outside its shared pixmap cache, 576 KiB and 3 ms for
/// one at the pixel limit. One picture named in 27 such rules took 230 MiB for 16 panels, and the byte cap leaves
/// room for hundreds. Twice the pictures: each in a rule of its own and in one for another state. The shipped
/// skin has 6.
constexpr int kMaxStyleSheetPictureUses = 2 * kMaxStyleSheetPictures;

/// Replaces each url(...) of @p sheet whose file may not be opened (LumResourceFile::isUsable()) by "none", so that
/// Qt never opens it, and so each url past the first kMaxStyleSheetPictures files or past the first
/// kMaxStyleSheetPictureUses urls; each one left out is warned about once. Each picture is checked once per call,
/// against the state of its file; the text is walked again only when a verdict changed since the last call.
QString leaveOutUnusablePictures(const QString& sheet);

#endif
