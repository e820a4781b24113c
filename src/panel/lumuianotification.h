// A status message raised for UI Automation clients (NVDA, Narrator) on Windows; nothing elsewhere.
#ifndef LUMUIANOTIFICATION_H
#define LUMUIANOTIFICATION_H

class QString;
class QWidget;

/**
 * Raises @p text as a UI Automation notification event on @p window's native window, which NVDA and Narrator read
 * whatever has the focus. Windows 10 1709 and newer have it; elsewhere, and on older Windows, nothing is done.
 * GUI thread only.
 */
void raiseUiaNotification(QWidget* window, const QString& text);

namespace LumUiaNotification {
/// What is told of each text raiseUiaNotification() is given, and whether UiaRaiseNotificationEvent took it (found
/// in this Windows, and it succeeded); only the tests set one (lumuianotification_testing.h). GUI thread only.
using Observer = void (*)(const QString& text, bool raised);
} // namespace LumUiaNotification

#endif
