// The memory behind "at most once per process per cause" for the panel's diagnostic lines.
#ifndef LUMDIAGNOSTICONCE_H
#define LUMDIAGNOSTICONCE_H

#include <QtCore/QString>

/**
 * True the first time @p cause is asked about in this process, false ever after: the caller writes its line only
 * on true. A cause names what went wrong and where ("missing\n/opt/till/Resources"), never a key or password.
 * Any thread may ask.
 */
bool isFirstDiagnosticOf(const QString& cause);

#endif
