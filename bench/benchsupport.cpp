// The benchmarks' shared fixture: one stand-in for the whole run and a message handler that keeps the
// exchange's debug lines off the terminal while noting when each one was written.
#include "benchsupport.h"

#include "log/lumloghandover.h"
#include "panelprobe.h"
#include "service/lumknowledgelist.h"
#include "service/lumserviceparams.h"
#include "standinservice.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace Bench {

// Shared between threads: messageHandler() stores the time of each exchange line here, and
// spinUntilExchangeLineAfter() polls it for a change. The release store and the acquire load pair
// up.
std::atomic<qint64> lastExchangeLineNs { 0 };

namespace {

// Set by setUp() and dropped by tearDown(). service() and script() dereference it unchecked, so
// they may be called only between the two.
std::unique_ptr<StandinService> s_service;
std::vector<std::unique_ptr<QWidget>> s_keptWidgets;

// Qt calls the handler on the thread that logs, so a matching line touches nothing but the atomic.
// That line is swallowed after its time is noted.
void messageHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (text.contains(QLatin1String("(50) [LumKnowledgeHttp::sendbyHttpPost]"))) {
        lastExchangeLineNs.store(nowNs(), std::memory_order_release);
        return;
    }
    // Debug lines would put terminal output into the timings; anything louder is worth seeing.
    if (type != QtDebugMsg && type != QtInfoMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
}

} // namespace

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Take the value for before ahead of starting the exchange. If it is read once the line has been
// written, the loop sees no change and waits for another line or the timeout.
bool spinUntilExchangeLineAfter(qint64 before)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    while (lastExchangeLineNs.load(std::memory_order_acquire) == before) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        drainLogHandover();
    }
    return true;
}

bool setUp(QString* error)
{
    qInstallMessageHandler(&messageHandler);
    s_service = std::make_unique<StandinService>();
    if (!s_service->start(error)) {
        return false;
    }
    setServiceParams(QStringLiteral("en"), QStringLiteral("bench-device"), QString(), QLatin1String(kTenant),
        QStringLiteral("bench.user"), QLatin1String(kAppId));
    return true;
}

void tearDown()
{
    s_keptWidgets.clear();
    s_service.reset();
}

std::unique_ptr<QWidget> showHostWindow()
{
    auto host = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(host.get());
    layout->addWidget(new QLabel(QStringLiteral("Host window")));
    layout->addWidget(new QPushButton(QStringLiteral("OK")));
    host->show();
    // Rendering into a pixmap forces a full paint now, without waiting for a paint event.
    host->grab();
    flushEvents();
    return host;
}

void keepWidget(std::unique_ptr<QWidget> widget)
{
    s_keptWidgets.push_back(std::move(widget));
}

StandinService& service()
{
    return *s_service;
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        // The clock is checked only after done() has said no, so a condition met by the last round
        // of events still counts, even past the timeout.
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        // Does not sleep when the queue is empty. The 5 ms limit keeps a busy queue from holding
        // off the next check for long.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void spinFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

void flushEvents()
{
    QCoreApplication::sendPostedEvents(nullptr, 0);
    // Deferred deletions posted at the current event loop level are held back by the general call
    // above, so they have to be asked for by type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

std::unique_ptr<LumKnowledge> makePanel(QWidget* parent)
{
    QWidget* panel = konwledgetWidget(parent, QStringLiteral("en"), QStringLiteral("bench-device"), QString(),
        QLatin1String(kTenant), QStringLiteral("bench.user"), QLatin1String(kAppId));
    return std::unique_ptr<LumKnowledge>(static_cast<LumKnowledge*>(panel));
}

bool isAnswered(LumKnowledge* panel)
{
    QPushButton* change = PanelProbe(panel).changeButton();
    // A missing button counts as not answered, so a caller in spinUntil() goes on waiting.
    return change && change->isEnabled();
}

bool script(const QByteArray& replyJson)
{
    const QJsonDocument reply = QJsonDocument::fromJson(replyJson);
    return s_service->script(QJsonArray { reply.object() });
}

bool barePost(
    CURL* curl, const QByteArray& url, const QByteArray& body, const QStringList& headers, const QByteArray& caFile)
{
    curl_slist* list = nullptr;
    for (const QString& header : headers) {
        // libcurl copies the string, so the temporary UTF-8 bytes may go at the end of the
        // statement.
        list = curl_slist_append(list, header.toUtf8().constData());
    }
    std::string reply;
    const auto appendToString = [](char* data, size_t size, size_t count, void* userp) {
        static_cast<std::string*>(userp)->append(data, size * count);
        // Any other number than the bytes handed in would make libcurl abort the transfer.
        return size * count;
    };
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // libcurl keeps only the pointer and, with no size set, measures the body up to its first zero
    // byte. The body must therefore outlive the transfer.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    // The plus turns the lambda into a plain function pointer, which a variadic call needs.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +appendToString);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(kRequestTimeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    const CURLcode code = curl_easy_perform(curl);
    // Stays 0 when no response arrived, which then fails the test for 200.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // A kept handle must not point at the freed list when it is used again.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(list);
    return code == CURLE_OK && status == 200 && !reply.empty();
}

} // namespace Bench
