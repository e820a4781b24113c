// A host whose message handler matches a regular expression on every line ends cleanly: the panels' diagnostic
// lines reach the handler on the GUI thread, so no thread of the panel's ends with Qt's per-thread regex state. A host
// whose panels' workers are stuck ends within the promised time all the same.
#include "exitwait.h"
#include "stalledshare.h"
#include "standinservice.h"

#include <QtCore/QAtomicInt>
#include <QtCore/QElapsedTimer>
#include <QtCore/QLibrary>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

#include <cstdio>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace {

using Factory = QWidget* (*)(QWidget*, const QString&, const QString&, const QString&, const QString&, const QString&,
    const QString&);
constexpr char kFactorySymbol[] = "_Z16konwledgetWidgetP7QWidgetRK7QStringS3_S3_S3_S3_S3_";

constexpr char kHostMode[] = "--host-with-regex-handler";
// The host leaves its last panel to the process's end instead of destroying it.
constexpr char kLeavePanel[] = "--leave-a-panel";
constexpr char kSummaryTag[] = "HOST SUMMARY";
// A host run that hangs in its exit now and then shows up only over many runs.
constexpr int kRuns = 20;
// A run takes about a second under Wine (the panels' answers and the process's start and end); one that has not
// ended by this bound hangs. All runs within it stay within QtTest's five minutes for a test function.
constexpr int kRunBoundMs = 12000;
constexpr int kAnswerTimeoutMs = 10000;
constexpr int kPanels = 3;
// The host whose panels' workers are all held reading their CA file from a share that stopped answering.
constexpr char kStuckHostMode[] = "--host-with-stuck-workers";
constexpr char kStuckEndTag[] = "STUCK HOST ENDED IN";
constexpr int kStuckPanels = 4;

enum HostFailure
{
    NoLibrary = 3,
    NoPanel,
    NoAnswer,
};

// What the host's handler saw; counted on whichever thread calls it.
QAtomicInt g_lines;
QAtomicInt g_linesOffGuiThread;
QAtomicInt g_linesWithThreadTag;
QThread* g_guiThread = nullptr;

// As a host's handler might: it reads the thread tag that leads every line of the panel's with a regular expression.
void regexHandler(QtMsgType, const QMessageLogContext&, const QString& text)
{
    static const QRegularExpression threadTag(QStringLiteral("^\\[(\\d+)\\]:"));
    const QRegularExpressionMatch match = threadTag.match(text);
    g_lines.ref();
    if (match.hasMatch()) {
        g_linesWithThreadTag.ref();
    }
    if (text.contains(QLatin1String("as the application ends"))) {
        std::fprintf(stdout, "%s\n", qPrintable(text));
        std::fflush(stdout);
    }
    if (QThread::currentThread() != g_guiThread) {
        g_linesOffGuiThread.ref();
        // The run's output says which.
        std::fprintf(stdout, "off the GUI thread: %s\n", qPrintable(text));
        std::fflush(stdout);
    }
}

QPushButton* changeButton(QWidget* panel)
{
    const auto* stack = panel->findChild<QStackedWidget*>();
    const auto buttons = panel->findChildren<QPushButton*>(QStringLiteral("KnowledgeChangeBtn"));
    for (QPushButton* button : buttons) {
        if (!stack->isAncestorOf(button)) {
            return button;
        }
    }
    return nullptr;
}

bool answered(const std::vector<std::unique_ptr<QWidget>>& panels)
{
    for (const auto& panel : panels) {
        if (!changeButton(panel.get())->isEnabled()) {
            return false;
        }
    }
    return true;
}

// The host, run as a child process: panels made, used (a first page and a Change each) and destroyed, one of them
// inside its exchange, and the process ends as soon as the last is gone.
int runHost(int argc, char** argv)
{
    {
        QApplication app(argc, argv);
        g_guiThread = QThread::currentThread();
        qInstallMessageHandler(&regexHandler);
        QLibrary library(QStringLiteral(LUM_PLUGIN_FILE));
        const auto factory = reinterpret_cast<Factory>(library.resolve(kFactorySymbol));
        if (!factory) {
            return NoLibrary;
        }
        const auto makePanel = [factory] {
            return std::unique_ptr<QWidget>(factory(nullptr, QStringLiteral("en"), QStringLiteral("dev-42"), QString(),
                QStringLiteral("CN.NORR.GROUP"), QStringLiteral("zhang.san"), QStringLiteral("app-7")));
        };
        std::vector<std::unique_ptr<QWidget>> panels;
        for (int i = 0; i < kPanels; ++i) {
            panels.push_back(makePanel());
            if (!panels.back() || !changeButton(panels.back().get())) {
                return NoPanel;
            }
        }
        if (!QTest::qWaitFor([&] { return answered(panels); }, kAnswerTimeoutMs)) {
            return NoAnswer;
        }
        for (const auto& panel : panels) {
            changeButton(panel.get())->click();
        }
        if (!QTest::qWaitFor([&] { return answered(panels); }, kAnswerTimeoutMs)) {
            return NoAnswer;
        }
        // Destroyed inside its exchange: its worker writes its line after the panel is gone.
        changeButton(panels.front().get())->click();
        panels.clear();
        makePanel().reset();
        if (argc > 2 && qstrcmp(argv[2], kLeavePanel) == 0) {
            // Its worker waits for its next request as the application ends.
            panels.push_back(makePanel());
            if (!QTest::qWaitFor([&] { return answered(panels); }, kAnswerTimeoutMs)) {
                return NoAnswer;
            }
            panels.back().release();
        }
    }
    std::printf("%s lines %d, on another thread than the GUI thread %d, with a thread tag %d\n", kSummaryTag,
        g_lines.loadAcquire(), g_linesOffGuiThread.loadAcquire(), g_linesWithThreadTag.loadAcquire());
    std::fflush(stdout);
    return 0;
}

// The parent's word that the last panel's worker is held; true once a line of it is there.
bool goOnFromParent()
{
#ifdef Q_OS_UNIX
    pollfd input = { 0, POLLIN, 0 };
    if (::poll(&input, 1, 0) <= 0) {
        return false;
    }
    char line[8];
    return std::fgets(line, sizeof line, stdin) != nullptr;
#else
    return false;
#endif
}

// The host whose every panel's worker is held reading its CA file on a share that stopped answering (each panel a
// file of its own, @p share/ca-<i>.pem, that the parent sees looked up before it lets the host make the next), then
// destroys them all and ends, timing its end.
int runStuckHost(int argc, char** argv)
{
    QElapsedTimer ending;
    {
        QApplication app(argc, argv);
        g_guiThread = QThread::currentThread();
        qInstallMessageHandler(&regexHandler);
        QLibrary library(QStringLiteral(LUM_PLUGIN_FILE));
        const auto factory = reinterpret_cast<Factory>(library.resolve(kFactorySymbol));
        if (!factory) {
            return NoLibrary;
        }
        const QString share = QString::fromLocal8Bit(argv[2]);
        std::vector<std::unique_ptr<QWidget>> panels;
        for (int i = 0; i < kStuckPanels; ++i) {
            qputenv("LUM_KNOWLEDGE_CA_FILE", QFile::encodeName(QStringLiteral("%1/ca-%2.pem").arg(share).arg(i)));
            panels.push_back(std::unique_ptr<QWidget>(factory(nullptr, QStringLiteral("en"), QStringLiteral("dev-42"),
                QString(), QStringLiteral("CN.NORR.GROUP"), QStringLiteral("zhang.san"), QStringLiteral("app-7"))));
            if (!panels.back()) {
                return NoPanel;
            }
            if (!QTest::qWaitFor(&goOnFromParent, kAnswerTimeoutMs)) {
                return NoAnswer;
            }
        }
        ending.start();
        panels.clear();
    }
    std::printf("%s %lld ms\n", kStuckEndTag, ending.elapsed());
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestHostExit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void regexHandlerHostEndsCleanly();
    void hostEndsWithPanelAlive();
    void oneDeadlineForStuckWorkers();

private:
    StandinService m_service;
};

void TestHostExit::initTestCase()
{
    QString error;
    QVERIFY2(m_service.start(&error), qPrintable(error));
}

void TestHostExit::regexHandlerHostEndsCleanly()
{
    int hangs = 0;
    QStringList failures;
    qint64 longestRunMs = 0;
    static const QRegularExpression summary(
        QStringLiteral("%1 lines (\\d+), on another thread than the GUI thread (\\d+), with a thread tag (\\d+)")
            .arg(QLatin1String(kSummaryTag)));
    for (int run = 1; run <= kRuns; ++run) {
        QProcess host;
        host.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer running;
        running.start();
        host.start(QCoreApplication::applicationFilePath(), { QLatin1String(kHostMode) });
        QVERIFY2(host.waitForStarted(kRunBoundMs), qPrintable(host.errorString()));
        if (!host.waitForFinished(kRunBoundMs)) {
            ++hangs;
            host.kill();
            host.waitForFinished(kRunBoundMs);
            failures.append(QStringLiteral("run %1 did not end within %2 ms; its output: %3")
                                .arg(run)
                                .arg(kRunBoundMs)
                                .arg(QString::fromLocal8Bit(host.readAll()).trimmed()));
            qInfo("%s", qPrintable(failures.last()));
            continue;
        }
        longestRunMs = qMax(longestRunMs, running.elapsed());
        const QString output = QString::fromLocal8Bit(host.readAll());
        if (host.exitStatus() != QProcess::NormalExit || host.exitCode() != 0) {
            failures.append(
                QStringLiteral("run %1 ended with exit code %2: %3").arg(run).arg(host.exitCode()).arg(output));
            continue;
        }
        const QRegularExpressionMatch counts = summary.match(output);
        if (!counts.hasMatch()) {
            failures.append(QStringLiteral("run %1 wrote no summary: %2").arg(run).arg(output));
            continue;
        }
        // Every panel's exchange writes its line; none of them reached the handler on a worker.
        if (counts.captured(3).toInt() < kPanels || counts.captured(2).toInt() != 0) {
            failures.append(QStringLiteral("run %1: %2").arg(run).arg(output.trimmed()));
        }
    }
    qInfo("%d runs, %d hangs, the longest finished run %lld ms", kRuns, hangs, longestRunMs);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    QCOMPARE(hangs, 0);
}

void TestHostExit::hostEndsWithPanelAlive()
{
    // A host that never destroys its last panel: the application's end says that its worker writes no more, and
    // no line reaches the handler off the GUI thread; the process still ends cleanly.
    QProcess host;
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QCoreApplication::applicationFilePath(), { QLatin1String(kHostMode), QLatin1String(kLeavePanel) });
    QVERIFY2(host.waitForFinished(kRunBoundMs), "the host did not end within its bound");
    const QString output = QString::fromLocal8Bit(host.readAll());
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QVERIFY2(host.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("%1 lines").arg(QLatin1String(kSummaryTag))), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("on another thread than the GUI thread 0,")), qPrintable(output));
    QVERIFY2(
        output.contains(QLatin1String("panel workers still running as the application ends: 1;")), qPrintable(output));
}

void TestHostExit::oneDeadlineForStuckWorkers()
{
    // Four workers held in a call they cannot leave as the application ends: it waits the promised time for them
    // in all, not that time for each, and says in one line what it left behind.
    QProcess host;
    // Declared after the host, so that it goes first: the host's held calls fail, and its process can end before
    // the QProcess waits for it.
    StalledShare share;
    if (!share.start()) {
        QSKIP(qPrintable(share.unavailableReason()));
    }
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QCoreApplication::applicationFilePath(), { QLatin1String(kStuckHostMode), share.path() });
    QVERIFY2(host.waitForStarted(kRunBoundMs), qPrintable(host.errorString()));
    for (int i = 0; i < kStuckPanels; ++i) {
        const QString file = QStringLiteral("ca-%1.pem").arg(i);
        QTRY_VERIFY2_WITH_TIMEOUT(share.lookedUp().contains(file),
            qPrintable(QStringLiteral("no worker reads %1: %2").arg(file, QString::fromLocal8Bit(host.readAll()))),
            kAnswerTimeoutMs);
        host.write("go\n");
    }
    QString output;
    const auto ended = [&host, &output] {
        output += QString::fromLocal8Bit(host.readAll());
        return output.contains(QLatin1String(kStuckEndTag)) || host.state() == QProcess::NotRunning;
    };
    QTRY_VERIFY_WITH_TIMEOUT(ended(), kRunBoundMs);
    // The host's process ends only once its held calls fail.
    share.release();
    QVERIFY2(host.waitForFinished(kRunBoundMs), qPrintable(output));
    output += QString::fromLocal8Bit(host.readAll());
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QVERIFY2(host.exitCode() == 0, qPrintable(output));

    static const QRegularExpression endTime(QStringLiteral("%1 (\\d+) ms").arg(QLatin1String(kStuckEndTag)));
    const QRegularExpressionMatch match = endTime.match(output);
    QVERIFY2(match.hasMatch(), qPrintable(output));
    const qint64 endMs = match.captured(1).toLongLong();
    qInfo("the application's end took %lld ms", endMs);
    QVERIFY2(endMs >= ExitWait::kPromisedMs - ExitWait::kEarlyMs && endMs < ExitWait::kPromisedMs + ExitWait::kMarginMs,
        qPrintable(QStringLiteral("the application's end took %1 ms: %2").arg(endMs).arg(output)));
    const QStringList leftBehind = output.split(QLatin1Char('\n')).filter(QLatin1String("as the application ends"));
    QCOMPARE(leftBehind.size(), 1);
    QVERIFY2(leftBehind.first().contains(
                 QStringLiteral("panel workers still running as the application ends: %1;").arg(kStuckPanels)),
        qPrintable(output));
}

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], kHostMode) == 0) {
        return runHost(argc, argv);
    }
    if (argc > 2 && qstrcmp(argv[1], kStuckHostMode) == 0) {
        return runStuckHost(argc, argv);
    }
    QApplication app(argc, argv);
    TestHostExit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_hostexit.moc"
