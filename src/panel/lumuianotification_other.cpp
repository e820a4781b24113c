// Systems without UI Automation: the Notification object alone speaks (lumstatusannouncer.h).
#include "lumuianotification.h"

void raiseUiaNotification(QWidget*, const QString&) { }
