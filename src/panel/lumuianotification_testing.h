// What the tests read of the UI Automation notifications that the panel raises on Windows (lumuianotification.h).
#ifndef LUMUIANOTIFICATION_TESTING_H
#define LUMUIANOTIFICATION_TESTING_H

#include <QtCore/QStringList>

namespace LumUiaNotification {
/// The texts raiseUiaNotification() was given in this process, in order. GUI thread only, as the calls.
QStringList askedTexts();
/// Those of them that UiaRaiseNotificationEvent took (found in this Windows, and it succeeded).
QStringList raisedTexts();
} // namespace LumUiaNotification

#endif
