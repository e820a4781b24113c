// The panel's one way to write a diagnostic line.
#ifndef LUMLOG_H
#define LUMLOG_H

#include <QtCore/QString>

/// Writes one diagnostic line: 1 debug, 2 info, 3 warning, 4 critical; any other level writes nothing. Control
/// characters in @p text are escaped, so that the line stays one line whatever it quotes. The line starts with the
/// writer's thread id and reaches Qt's message logger on the application's thread (handOverLogLine()). Any thread.
void writeLog(int level, const QString& text);

#endif
