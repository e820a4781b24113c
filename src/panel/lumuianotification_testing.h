// What the tests see of the UI Automation notifications that the panel raises on Windows (lumuianotification.h).
#ifndef LUMUIANOTIFICATION_TESTING_H
#define LUMUIANOTIFICATION_TESTING_H

#include "lumuianotification.h"

namespace LumUiaNotification {
/// Windows only. None by default, so that a host's process keeps nothing of its messages. GUI thread only.
void setObserverForTesting(Observer observer);
} // namespace LumUiaNotification

#endif
