// Captures what the code under test writes to Qt's message logger, for tests that check diagnostic lines, and fails
// the test during which a captured line holds a password that the suites use (testpasswords.h).
#ifndef TESTLOG_H
#define TESTLOG_H

#include "testpasswords.h"

#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtCore/QVector>
#include <QtCore/QtGlobal>
#include <QtTest/QTest>

#include <utility>

class LogCapture
{
public:
    struct Line
    {
        QtMsgType type;
        QString text;
        QThread* thread; // the thread that the handler ran on
    };

    LogCapture()
    {
        clear();
        s_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    /// Fails the running test (QtTest's current function) if a line captured meanwhile held a password.
    ~LogCapture()
    {
        qInstallMessageHandler(s_previous);
        QStringList leaked;
        {
            QMutexLocker locker(&mutex());
            leaked.swap(leakedLines());
        }
        for (const QString& line : qAsConst(leaked)) {
            QTest::qFail(
                qPrintable(QStringLiteral("a line of the library's holds a password: ") + line), __FILE__, __LINE__);
        }
    }
    Q_DISABLE_COPY(LogCapture)

    void clear()
    {
        QMutexLocker locker(&mutex());
        lines().clear();
    }
    QVector<Line> taken() const
    {
        QMutexLocker locker(&mutex());
        return lines();
    }
    /// The lines that contain @p needle.
    QVector<Line> matching(const QString& needle) const
    {
        QVector<Line> result;
        const QVector<Line> all = taken();
        for (const Line& line : all) {
            if (line.text.contains(needle)) {
                result.append(line);
            }
        }
        return result;
    }
    QString joined() const
    {
        QStringList texts;
        const QVector<Line> all = taken();
        for (const Line& line : all) {
            texts.append(line.text);
        }
        return texts.join(QLatin1Char('\n'));
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        {
            QMutexLocker locker(&mutex());
            lines().append({ type, text, QThread::currentThread() });
            QString masked = text;
            for (const QString& password : TestPasswords::all()) {
                masked.replace(password, QLatin1String("<password>"));
            }
            // The failure's message names the line, without the password, which would fail the suite's output too.
            if (masked != text) {
                leakedLines().append(masked);
            }
        }
        // Test framework messages still reach the test log; the code's lines are kept here only.
        if (type == QtFatalMsg && s_previous) {
            s_previous(type, context, text);
        }
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QVector<Line>& lines()
    {
        static QVector<Line> l;
        return l;
    }
    // Captured lines that held a password, with it masked; guarded by mutex().
    static QStringList& leakedLines()
    {
        static QStringList l;
        return l;
    }
    static inline QtMessageHandler s_previous = nullptr;
};

#endif
