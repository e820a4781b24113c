// The first request goes out while the panel is still being built, and its answer still comes only after the
// factory has returned, however long the construction takes.
#include "answerspy.h"
#include "lumknowledge.h"
#include "panelprobe.h"
#include "service/lumknowledgeprivate.h"
#include "standinservice.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QThread>
#include <QtTest/QtTest>

#include <atomic>
#include <memory>

namespace {

constexpr int kAnswerTimeoutMs = 10000;
// Long enough for a worker that did not wait for its panel to have ended its pause and answered.
constexpr int kHeldAfterExchangeMs = 3 * LumKnowledgePrivate::kPauseBeforeAnswerMs;

StandinService* s_service = nullptr;
std::atomic<bool> s_heldConstruction { false };
std::atomic<bool> s_exchangeBeforeFactoryReturned { false };
QThread* s_guiThread = nullptr;
QtMessageHandler s_previousHandler = nullptr;

// A host's message handler that is slow on the GUI thread: at the panel's note about a language without a
// translation (written by the constructor before the widget tree is built) it holds the construction until
// the stand-in has received the worker's request, and then a while longer. The worker's own log line cannot tell:
// it reaches this handler on the GUI thread, so only after the construction.
void slowHostHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (s_previousHandler) {
        s_previousHandler(type, context, text);
    }
    if (type != QtInfoMsg || QThread::currentThread() != s_guiThread
        || !text.contains(QLatin1String("has no translation of its own"))) {
        return;
    }
    s_heldConstruction.store(true);
    const QDeadlineTimer deadline(kAnswerTimeoutMs);
    bool received = false;
    while (!(received = !s_service->requests().isEmpty()) && !deadline.hasExpired()) {
        QThread::msleep(5);
    }
    s_exchangeBeforeFactoryReturned.store(received);
    QThread::msleep(kHeldAfterExchangeMs);
}

} // namespace

class TestEarlyRequest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void answerAfterSlowConstruction();

private:
    StandinService m_service;
};

void TestEarlyRequest::initTestCase()
{
    QString error;
    QVERIFY2(m_service.start(&error), qPrintable(error));
    s_guiThread = QThread::currentThread();
    s_service = &m_service;
}

void TestEarlyRequest::answerAfterSlowConstruction()
{
    s_previousHandler = qInstallMessageHandler(&slowHostHandler);
    // "fr" has no translation file: the constructor says so once per process.
    std::unique_ptr<QWidget> panel(konwledgetWidget(nullptr, QStringLiteral("fr"), QStringLiteral("dev-42"), QString(),
        QStringLiteral("CN.NORR.GROUP"), QStringLiteral("zhang.san"), QStringLiteral("app-7")));
    QVERIFY(panel);
    // Connected only now, as anything a host connects after the factory returns.
    AnswerSpy answers(PanelProbe(static_cast<LumKnowledge*>(panel.get())).worker());
    const bool held = s_heldConstruction.load();
    const bool exchangedEarly = s_exchangeBeforeFactoryReturned.load();
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, kAnswerTimeoutMs);
    qInstallMessageHandler(s_previousHandler);
    QVERIFY2(held, "the constructor wrote no note about the language");
    QVERIFY2(exchangedEarly, "the first request did not reach the service while the panel was being built");
    QCOMPARE(m_service.requests().size(), 1);
    QTRY_VERIFY(PanelProbe(static_cast<LumKnowledge*>(panel.get())).changeButton()->isEnabled());
}

QTEST_MAIN(TestEarlyRequest)
#include "tst_earlyrequest.moc"
