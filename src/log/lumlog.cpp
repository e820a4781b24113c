// writeLog: the thread id, the escaped text and the level, handed to Qt's message logger.
#include "lumlog.h"

#include "lumloghandover.h"
#include "lumlogtext.h"

#include <QtCore/QThread>

void writeLog(int level, const QString& text)
{
    // The id as the system gives it, unsigned: a 64-bit id cut to 32 signed bits can come out negative. It is the
    // writer's, also where another thread hands the line to the host's message handler.
    const auto threadId = quint64(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    const QString line = QString::fromLocal8Bit(
        QStringLiteral("[%1]:%2").arg(QString::number(threadId), escapedForLog(text)).toLocal8Bit());
    switch (level) {
    case 1:
        handOverLogLine(QtDebugMsg, line);
        break;
    case 2:
        handOverLogLine(QtInfoMsg, line);
        break;
    case 3:
        handOverLogLine(QtWarningMsg, line);
        break;
    case 4:
        handOverLogLine(QtCriticalMsg, line);
        break;
    default:
        break;
    }
}
