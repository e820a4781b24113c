// Records the fetch worker's answers (runFinished) in the test's own thread, for tests that count or read them.
#ifndef ANSWERSPY_H
#define ANSWERSPY_H

#include "service/lumknowledgeprivate.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QVariant>

/**
 * The worker emits runFinished in its own thread, where Qt 5's QSignalSpy would record it while the test reads
 * the spy. This one takes each answer through a queued connection to a receiver that lives in the thread that
 * made the spy, so recording and reading happen in one thread. Answers arrive while the test runs the event
 * loop (QTRY_*), in the order the worker gave them; at(i) holds the signal's arguments, as a QSignalSpy's would.
 */
class AnswerSpy
{
public:
    explicit AnswerSpy(LumKnowledgePrivate* worker)
    {
        QObject::connect(
            worker, &LumKnowledgePrivate::runFinished, &m_receiver,
            [this](const QVariant& list, const QString& moreUrl) {
                m_answers.append(QList<QVariant> { list, moreUrl });
            },
            Qt::QueuedConnection);
    }
    Q_DISABLE_COPY(AnswerSpy)

    int count() const { return m_answers.size(); }
    QList<QVariant> at(int index) const { return m_answers.at(index); }
    QList<QVariant> first() const { return m_answers.first(); }

private:
    QList<QList<QVariant>> m_answers; // test thread only
    // Destroyed first, which drops answers still queued for it.
    QObject m_receiver;
};

#endif
