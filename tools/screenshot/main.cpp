// Renders the knowledge panel in each of its states and languages to PNG files for the documentation. The panel
// talks to the stand-in service in control mode, so every picture shows the real panel with its real resources.
#include "hostqt.h"
#include "lumknowledge.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtGui/QMovie>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

namespace {

// A panel as tall as a host's side bar typically gives it, on a quiet grey that is not the panel's white.
constexpr int kPanelHeight = 560;
// Left free on all four sides of the panel, in logical pixels. With the panel fixed at 560, the
// host needs 560 + 2 * 16 = 592 of height, which is 1184 rows in the PNG at a scale of 2.
constexpr int kHostMargin = 16;
constexpr char kHostBackground[] = "#E9ECF0";
// Pictures are drawn at twice the logical size unless QT_SCALE_FACTOR asks for another.
constexpr char kDefaultScaleFactor[] = "2";

// Rows in each article table and in the list that showsPage() waits for. A table with fewer
// entries would still compile, with null pointers for the missing titles, so both tables have to
// be filled to this number.
constexpr int kPageSize = 12;
// Sent to the panel with each list reply. The tool never clicks on to another page, so no reply
// for pages 2 to 4 is scripted.
constexpr int kPageCount = 4;
constexpr int kControlTimeoutMs = 10000;
// The stand-in answers at once; the bound only ends a run whose panel never reaches the state.
constexpr int kStateTimeoutMs = 15000;
// Pause between two checks in waitFor(), spent in the event loop.
constexpr int kPollMs = 20;
// Lets the loading animation run past its first frame before the picture is taken.
constexpr int kLoadingSettleMs = 300;

constexpr char kHelpSite[] = "https://help.example.com";
constexpr char kTenant[] = "CN.NORR.GROUP";

// One title in both languages. Both strings are read with QString::fromUtf8(), so the compiler
// must keep these literals as UTF-8.
struct Article
{
    const char* zh;
    const char* en;
};

const Article kOrdinaryArticles[kPageSize] = {
    { "如何登录账户", "How to sign in to your account" },
    { "忘记密码后如何重置", "Resetting a forgotten password" },
    { "支持的付款方式", "Supported payment methods" },
    { "申请退款需要多长时间", "How long a refund takes" },
    { "查询物流进度", "Tracking a shipment" },
    { "修改收货地址", "Changing the delivery address" },
    { "配送时效说明", "Delivery times explained" },
    { "发起退货申请", "Starting a return" },
    { "换货流程", "Exchanging an item" },
    { "连接扫码枪", "Connecting a barcode scanner" },
    { "设置默认打印机", "Choosing the default printer" },
    { "导出销售日报", "Exporting the daily sales report" },
};

// Each title has to be too long for its row in both languages: showsElidedTitles() wants an
// ellipsis on every one, and a single title that fits would let the "long" shot run into its
// timeout.
const Article kLongArticles[kPageSize] = {
    { "使用企业单点登录时提示会话已过期怎么办", "What to do when single sign-on says your session has expired" },
    { "发票抬头或税号填写错误如何作废并重新开具",
        "Voiding and reissuing an invoice with a wrong tax number or company name" },
    { "跨境订单的清关与关税由谁承担以及如何缴纳",
        "Who pays customs duties on cross-border orders and how to pay them" },
    { "商品签收时发现破损应当如何拍照取证并申请赔付",
        "Reporting goods damaged on delivery with photos to claim compensation" },
    { "在新电脑上迁移本地数据与设备设置", "Moving local data and device settings to a new computer" },
    { "打印标签时内容错位或字体显示不全如何调整页边距",
        "Labels print out of alignment: adjusting margins and label size" },
    { "门店管理员无法审批其他门店的采购单是什么原因",
        "Why a store manager cannot approve purchase orders from other stores" },
    { "报表数据与实际库存不一致时的核对步骤", "Checking figures when a report disagrees with the stock on hand" },
    { "收不到审批提醒时如何检查通知设置与系统权限", "Not getting approval reminders: checking notification settings" },
    { "在新收银台上配置钱箱和小票打印机的完整步骤", "Setting up the cash drawer and receipt printer on a new till" },
    { "多次输错密码导致账户被锁定后如何联系管理员解锁", "Unlocking an account after too many failed sign-in attempts" },
    { "将不同日期的多张订单合并开具一张增值税发票", "Combining several orders from different days on one invoice" },
};

// What a shot waits for. replyFor() picks the scripted reply by it and reachedState() the check,
// so a new value needs a case in both: without one it would get the empty page's reply and never
// count as reached.
enum class PanelState
{
    Loading,
    List,
    LongTitles,
    Empty,
};

struct Shot
{
    PanelState state;
    const char* name;
    // The row of the title that has the keyboard focus in the picture; -1 for none.
    int focusedTitle = -1;
};

// The name becomes part of the file name, so two shots with the same name would overwrite each
// other's picture. The last entry reuses the List state and puts the focus on row 2, the third
// title; the others leave focusedTitle at -1.
const Shot kShots[] = {
    { PanelState::Loading, "loading" },
    { PanelState::List, "list" },
    { PanelState::LongTitles, "long" },
    { PanelState::Empty, "empty" },
    { PanelState::List, "focus", 2 },
};

// Passed to the panel as they are; for the article titles, whatever is not "zh" counts as English.
// Five shots in two languages make ten files.
const char* const kLanguages[] = { "en", "zh" };

// Goes to stderr, apart from the list of written files that renderShot() prints on stdout.
void printError(const QString& text)
{
    std::fprintf(stderr, "lumknowledge-screenshots: %s\n", qPrintable(text));
}

/// Runs the event loop for @p ms, so that the panel's worker and its queued answers make progress.
void spinEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Checks the condition before the clock, so a timeout of 0 still gives one check, and a condition
// that comes true during the last pause still counts. Between checks the event loop runs; a plain
// sleep would keep the panel from ever changing state.
bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() >= timeoutMs) {
            return false;
        }
        spinEventLoop(kPollMs);
    }
    return true;
}

/// The stand-in knowledge service in control mode: one JSON command per line on its stdin, one answer per line.
class StandinService
{
public:
    // Covers the paths that return early from main(); after an explicit stop() the process is no
    // longer running and this does nothing.
    ~StandinService() { stop(); }

    bool start(const QString& python, const QStringList& arguments, QString* error)
    {
        // The script's stderr goes straight to the tool's own, so that stdout carries nothing but
        // the lines readLine() expects.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(python, arguments, QIODevice::ReadWrite);
        if (!m_process.waitForStarted(kControlTimeoutMs)) {
            *error = QStringLiteral("cannot start the stand-in service: %1").arg(m_process.errorString());
            return false;
        }
        QByteArray line;
        if (!readLine(&line)) {
            *error = QStringLiteral("the stand-in service did not say where it listens");
            return false;
        }
        // Three words are expected, the first LISTENING and the last the port: "LISTENING host
        // 50123" gives 50123.
        const QList<QByteArray> words = line.trimmed().split(' ');
        bool portOk = false;
        // portOk stays false when the words do not match, since toInt() is then not called; the
        // test below so catches a wrong line and a bad number alike.
        m_port = words.size() == 3 && words.at(0) == "LISTENING" ? words.at(2).toInt(&portOk) : 0;
        if (!portOk || m_port <= 0) {
            *error = QStringLiteral("unexpected first line from the stand-in service: %1")
                         .arg(QString::fromUtf8(line.trimmed()));
            return false;
        }
        return true;
    }

    int port() const { return m_port; }

    /// Sends @p command and returns its answer; an empty object (and @p error) when it failed.
    QJsonObject command(const QJsonObject& command, QString* error)
    {
        // Compact JSON holds no raw line break, so the added one marks the end of the command.
        // write() only buffers; the bytes go out while readLine() waits. Answers carry no id and
        // are matched by order alone, so one line has to be read for each command sent.
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        QByteArray line;
        if (!readLine(&line)) {
            *error = QStringLiteral("the stand-in service did not answer %1")
                         .arg(command.value(QLatin1String("cmd")).toString());
            return {};
        }
        // A line that is not a JSON object parses to an empty one, lacks "ok" and so ends in the
        // refusal below.
        const QJsonObject answer = QJsonDocument::fromJson(line).object();
        if (!answer.value(QLatin1String("ok")).toBool(false)) {
            *error = QStringLiteral("the stand-in service refused %1: %2")
                         .arg(command.value(QLatin1String("cmd")).toString(), QString::fromUtf8(line.trimmed()));
            return {};
        }
        // Holds at least "ok", so it is never empty: callers can take isEmpty() as failure.
        return answer;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning) {
            return;
        }
        QString ignored;
        // The result does not matter: closing the pipe and, if need be, the kill follow either
        // way.
        command(QJsonObject { { QStringLiteral("cmd"), QStringLiteral("quit") } }, &ignored);
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(kControlTimeoutMs)) {
            m_process.kill();
            // Waits again after the kill, so that the QProcess is not destroyed while its process
            // still runs.
            m_process.waitForFinished(kControlTimeoutMs);
        }
    }

private:
    // Returns one line without its line break, or false on timeout or when the process is gone.
    // Output can arrive in any pieces: with "ab\ncd" pending it returns "ab" and keeps "cd" for
    // the next call.
    bool readLine(QByteArray* line)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const int end = m_pending.indexOf('\n');
            if (end >= 0) {
                *line = m_pending.left(end);
                m_pending.remove(0, end + 1);
                return true;
            }
            // The limit holds for the whole line, not for each piece: if the first piece took 4 s,
            // waitForReadyRead() gets the remaining 6 s.
            const qint64 left = kControlTimeoutMs - clock.elapsed();
            if (left <= 0 || m_process.state() != QProcess::Running || !m_process.waitForReadyRead(int(left))) {
                return false;
            }
            m_pending += m_process.readAllStandardOutput();
        }
    }

    QProcess m_process;
    // Output read from the process but not yet returned as a line; it has to outlive a single
    // readLine() call.
    QByteArray m_pending;
    int m_port = 0;
};

// Builds the list page for one language. Taking the table by reference to an array of kPageSize
// makes a table of another size a compile error.
QJsonObject envelopeOf(const Article (&articles)[kPageSize], const QString& language)
{
    // Goes into the links only; the titles are chosen by the panel's own language code.
    const QString serviceLanguage = language == QLatin1String("zh") ? QStringLiteral("zh_CN") : QStringLiteral("en_US");
    QJsonArray list;
    // Gives each article its own link: the twelve rows get 1001 to 1012.
    int id = 1001;
    for (const Article& article : articles) {
        list.append(QJsonObject {
            { QStringLiteral("title"), QString::fromUtf8(language == QLatin1String("zh") ? article.zh : article.en) },
            { QStringLiteral("urlLink"),
                QStringLiteral("%1/article/%2?lang=%3").arg(QLatin1String(kHelpSite)).arg(id++).arg(serviceLanguage) },
        });
    }
    return QJsonObject {
        { QStringLiteral("pageCount"), kPageCount },
        { QStringLiteral("list"), list },
        { QStringLiteral("seeMoreUrl"),
            QStringLiteral("%1/knowledge?lang=%2").arg(QLatin1String(kHelpSite), serviceLanguage) },
    };
}

/// The one scripted reply that brings a new panel into @p state.
QJsonObject replyFor(PanelState state, const QString& language)
{
    switch (state) {
    case PanelState::Loading:
        // Without an answer the panel stays on its loading page for as long as the picture needs.
        return QJsonObject { { QStringLiteral("action"), QStringLiteral("never") } };
    case PanelState::List:
        return QJsonObject { { QStringLiteral("envelope"), envelopeOf(kOrdinaryArticles, language) } };
    case PanelState::LongTitles:
        return QJsonObject { { QStringLiteral("envelope"), envelopeOf(kLongArticles, language) } };
    case PanelState::Empty:
        break;
    }
    // This reply spells out code and content itself, where the list states hand over just an
    // envelope. Its list is empty, which leaves the panel with no titles to show.
    const QJsonObject emptyPage { { QStringLiteral("pageCount"), 1 }, { QStringLiteral("list"), QJsonArray() } };
    return QJsonObject {
        { QStringLiteral("json"),
            QJsonObject { { QStringLiteral("code"), 0 }, { QStringLiteral("content"), emptyPage } } },
    };
}

bool showsAnimation(const QWidget* panel)
{
    // On a high-DPI screen the panel shows the animation's frames as pictures rather than setting the movie.
    const auto* movie = panel->findChild<QMovie*>();
    // The movie may be missing altogether; then only a label that holds a movie itself can count.
    const bool running = movie && movie->state() == QMovie::Running;
    const auto labels = panel->findChildren<QLabel*>();
    for (const QLabel* label : labels) {
        // The second half is for the high-DPI case, where label->movie() is null: while the
        // panel's movie runs, a visible label of 16 by 16 logical pixels is taken for the
        // animation. If the panel changes that size, the loading shots at scale 2 would time out.
        if (label->isVisible() && (label->movie() || (running && label->size() == QSize(16, 16)))) {
            return true;
        }
    }
    return false;
}

bool showsEmptyPicture(const QWidget* panel)
{
    const auto labels = panel->findChildren<QLabel*>(QStringLiteral("KnowledgeImageLabel"));
    for (const QLabel* label : labels) {
        // isVisible() is false as long as any parent is hidden, so a picture on a page that is not
        // in front does not count.
        if (label->isVisible()) {
            return true;
        }
    }
    return false;
}

QList<QPushButton*> visibleEntries(const QWidget* panel)
{
    QList<QPushButton*> visible;
    const auto entries = panel->findChildren<QPushButton*>(QStringLiteral("KnowledgeListItemBtn"));
    for (QPushButton* entry : entries) {
        if (entry->isVisible()) {
            visible.append(entry);
        }
    }
    return visible;
}

/// True when the panel shows the whole scripted page: every title once, as the full title of its row.
bool showsPage(const QWidget* panel, const Article (&articles)[kPageSize], const QString& language)
{
    const auto* list = panel->findChild<QListWidget*>(QStringLiteral("KnowledgeListWidget"));
    // All three are needed: the rows can already be filled while another page is in front, and a
    // list with old or missing rows has to be told from the scripted one.
    if (!list || !list->isVisible() || list->count() != kPageSize) {
        return false;
    }
    QStringList shown;
    for (const QPushButton* entry : visibleEntries(panel)) {
        // The tool tip is the title as rich text; the accessible name is the full title itself.
        shown.append(entry->accessibleName());
    }
    for (const Article& article : articles) {
        if (!shown.contains(QString::fromUtf8(language == QLatin1String("zh") ? article.zh : article.en))) {
            return false;
        }
    }
    // Together with the loop above this means each title exactly once, since the titles in a table
    // all differ: twelve different titles found among twelve rows leave no room for a stranger or
    // a repeat.
    return shown.size() == kPageSize;
}

bool showsElidedTitles(const QWidget* panel)
{
    const QList<QPushButton*> entries = visibleEntries(panel);
    for (const QPushButton* entry : entries) {
        // The button's text is what the row draws, the accessible name the full title. A shortened
        // title differs from it and ends in U+2026, the single ellipsis character, not three dots.
        if (entry->text() == entry->accessibleName() || !entry->text().endsWith(QChar(0x2026))) {
            return false;
        }
    }
    // Without any entry the loop has nothing to reject, so an empty list must be turned down here.
    return !entries.isEmpty();
}

bool reachedState(const QWidget* panel, PanelState state, const QString& language)
{
    switch (state) {
    case PanelState::Loading:
        return showsAnimation(panel);
    case PanelState::List:
        return showsPage(panel, kOrdinaryArticles, language);
    case PanelState::LongTitles:
        return showsPage(panel, kLongArticles, language) && showsElidedTitles(panel);
    case PanelState::Empty:
        // The picture alone is not enough: while an animation is still visible, the panel counts
        // as loading.
        return showsEmptyPicture(panel) && !showsAnimation(panel);
    }
    return false;
}

/// Gives the keyboard focus to the title in @p row, as Tab would; the focus shows only in the active window.
bool focusTitle(QWidget* host, const QWidget* panel, int row)
{
    const auto* list = panel->findChild<QListWidget*>(QStringLiteral("KnowledgeListWidget"));
    // Only the upper bound is checked here; renderShot() calls this for rows from 0 up.
    QWidget* entry = list && row < list->count() ? list->itemWidget(list->item(row)) : nullptr;
    QWidget* title = entry ? entry->findChild<QPushButton*>(QStringLiteral("KnowledgeListItemBtn")) : nullptr;
    if (!title) {
        return false;
    }
    // Only asks for activation. The window system grants it later, through events, hence the wait;
    // where it never does, the shot fails instead of showing a title without its focus frame.
    host->activateWindow();
    if (!waitFor([&] { return QApplication::activeWindow() == host; }, kStateTimeoutMs)) {
        return false;
    }
    title->setFocus(Qt::TabFocusReason);
    return waitFor([&] { return title->hasFocus(); }, kStateTimeoutMs);
}

/// Renders one panel in @p shot's state to @p fileName; false, with @p error, when it did not get there.
bool renderShot(
    StandinService& standin, const Shot& shot, const QString& language, const QString& fileName, QString* error)
{
    // The order matters. Clearing comes first because the check below wants exactly one recorded
    // request, and the script has to be in place before the panel exists, as a new panel asks for
    // its first page without being told to.
    const QJsonObject reply = replyFor(shot.state, language);
    if (standin.command(QJsonObject { { QStringLiteral("cmd"), QStringLiteral("clear") } }, error).isEmpty()
        || standin
               .command(QJsonObject { { QStringLiteral("cmd"), QStringLiteral("script") },
                            { QStringLiteral("replies"), QJsonArray { reply } } },
                   error)
               .isEmpty()) {
        return false;
    }

    auto host = std::make_unique<QWidget>();
    host->setObjectName(QStringLiteral("ScreenshotHost"));
    // The selector names this one widget. A plain "background" rule would be inherited by the
    // panel's widgets and tint them too.
    host->setStyleSheet(
        QStringLiteral("QWidget#ScreenshotHost { background: %1; }").arg(QLatin1String(kHostBackground)));
    host->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(kHostMargin, kHostMargin, kHostMargin, kHostMargin);
    QWidget* panel = konwledgetWidget(host.get(), language, QStringLiteral("screenshot-device"), QString(),
        QLatin1String(kTenant), QStringLiteral("screenshot.user"), QStringLiteral("lum_screenshots"));
    // Keeps the layout from stretching or squeezing the panel; its width is left to the layout.
    panel->setFixedHeight(kPanelHeight);
    layout->addWidget(panel);
    host->show();

    if (!waitFor([&] { return reachedState(panel, shot.state, language); }, kStateTimeoutMs)) {
        *error = QStringLiteral("the %1 panel did not reach its %2 state within %3 ms")
                     .arg(language, QLatin1String(shot.name))
                     .arg(kStateTimeoutMs);
        return false;
    }
    // The picture must come from a real exchange: the stand-in got the panel's request, correctly signed. While
    // loading, the request may still be on its way.
    const auto receivedSignedRequest = [&] {
        // A command that fails returns an empty object, so there are no requests in it and the
        // check simply counts as not yet met.
        QString ignored;
        const QJsonObject answer
            = standin.command(QJsonObject { { QStringLiteral("cmd"), QStringLiteral("requests") } }, &ignored);
        const QJsonArray requests = answer.value(QLatin1String("requests")).toArray();
        // Exactly one: a second request would mean that the panel asked again and the picture may
        // not show the scripted reply.
        return requests.size() == 1 && requests.at(0).toObject().value(QLatin1String("signature_valid")).toBool();
    };
    // In the other states the panel already shows the outcome of its request, so a single check is
    // enough. The animation can start before the request has arrived, so there the wait is real.
    const int requestTimeoutMs = shot.state == PanelState::Loading ? kStateTimeoutMs : 0;
    if (!waitFor(receivedSignedRequest, requestTimeoutMs)) {
        *error = QStringLiteral("the stand-in service did not get one correctly signed request from the %1 panel "
                                "for its %2 state")
                     .arg(language, QLatin1String(shot.name));
        return false;
    }
    if (shot.state == PanelState::Loading) {
        spinEventLoop(kLoadingSettleMs);
    }
    if (shot.focusedTitle >= 0 && !focusTitle(host.get(), panel, shot.focusedTitle)) {
        *error = QStringLiteral("title %1 of the %2 panel did not get the keyboard focus within %3 ms")
                     .arg(shot.focusedTitle)
                     .arg(language)
                     .arg(kStateTimeoutMs);
        return false;
    }

    // grab() draws the widget tree into a pixmap at the screen's device pixel ratio, so the width
    // and height printed below are in real pixels, not logical ones.
    const QPixmap picture = host->grab();
    if (!picture.save(fileName, "PNG")) {
        *error = QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(fileName));
        return false;
    }
    std::printf("%s (%dx%d px)\n", qPrintable(QDir::toNativeSeparators(fileName)), picture.width(), picture.height());
    // Shows each file as soon as it is written, and in order with the errors on stderr, even when
    // stdout is a buffered pipe.
    std::fflush(stdout);
    return true;
}

QStringList standinArguments(const QString& script, const QString& certFile, const QString& keyFile)
{
    QStringList arguments { script, QStringLiteral("--control"), QStringLiteral("--quiet"), QStringLiteral("--cert"),
        certFile, QStringLiteral("--key"), keyFile };
    // The stand-in checks each request's signature with the keys this build's library signs with.
    const std::pair<const char*, const char*> keys[] = {
        { "CN.NORR.GROUP", LUM_SCREENSHOT_SIGNING_KEY_CN },
        { "TH.NORR.GROUP", LUM_SCREENSHOT_SIGNING_KEY_TH },
        { "ID.NORR.GROUP", LUM_SCREENSHOT_SIGNING_KEY_ID },
    };
    for (const auto& key : keys) {
        // An empty key in the build's settings means no option for that tenant.
        if (*key.second) {
            // The + binds tighter than <<, so tenant, equals sign and key become one argument
            // after the option.
            arguments << QStringLiteral("--signing-key")
                      << QLatin1String(key.first) + QLatin1Char('=') + QLatin1String(key.second);
        }
    }
    return arguments;
}

} // namespace

int main(int argc, char* argv[])
{
    // Qt reads the variable while the application object is built, so it has to be set before
    // that; a value from the caller's environment wins.
    if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
        qputenv("QT_SCALE_FACTOR", kDefaultScaleFactor);
    }
    useHighDpiPixmaps();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumknowledge-screenshots"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Renders the knowledge panel in each state and language to PNG files, "
                       "against the stand-in service."));
    parser.addHelpOption();
    const QCommandLineOption certOption(
        QStringLiteral("cert"), QStringLiteral("The stand-in's certificate (PEM)."), QStringLiteral("pem"));
    const QCommandLineOption keyOption(
        QStringLiteral("key"), QStringLiteral("The stand-in's private key (PEM)."), QStringLiteral("pem"));
    const QCommandLineOption caOption(QStringLiteral("ca-file"),
        QStringLiteral("CA certificates the panel trusts (default: the certificate)."), QStringLiteral("pem"));
    const QCommandLineOption outputOption(QStringLiteral("output-dir"), QStringLiteral("Where the PNG files go."),
        QStringLiteral("dir"), QStringLiteral(LUM_SCREENSHOT_OUTPUT_DIR));
    const QCommandLineOption standinOption(QStringLiteral("standin"), QStringLiteral("The stand-in service script."),
        QStringLiteral("path"), QStringLiteral(LUM_SCREENSHOT_STANDIN));
    const QCommandLineOption pythonOption(QStringLiteral("python"), QStringLiteral("The Python 3 interpreter."),
        QStringLiteral("path"), QStringLiteral(LUM_SCREENSHOT_PYTHON));
    parser.addOptions({ certOption, keyOption, caOption, outputOption, standinOption, pythonOption });
    // Ends the program by itself for --help and for unknown options.
    parser.process(app);

    if (!parser.isSet(certOption) || !parser.isSet(keyOption)) {
        printError(QStringLiteral("--cert and --key are required"));
        return 2;
    }
    const QString certFile = QFileInfo(parser.value(certOption)).absoluteFilePath();
    const QString keyFile = QFileInfo(parser.value(keyOption)).absoluteFilePath();
    // By default the certificate vouches for itself, which fits a self-signed one; a certificate
    // issued by a separate CA needs --ca-file.
    const QString caFile = parser.isSet(caOption) ? QFileInfo(parser.value(caOption)).absoluteFilePath() : certFile;
    const QDir outputDir(parser.value(outputOption));
    // Creates the directory with any missing parents, and also succeeds when it already exists.
    if (!outputDir.mkpath(QStringLiteral("."))) {
        printError(QStringLiteral("cannot create %1").arg(QDir::toNativeSeparators(outputDir.path())));
        return 1;
    }

    StandinService standin;
    QString error;
    if (!standin.start(
            parser.value(pythonOption), standinArguments(parser.value(standinOption), certFile, keyFile), &error)) {
        printError(error);
        return 1;
    }
    // Read by the panel for each exchange, so it is set before the first panel exists.
    qputenv("LUM_KNOWLEDGE_BASE_URL", QStringLiteral("https://127.0.0.1:%1/").arg(standin.port()).toUtf8());
    // encodeName() gives the path in the encoding the file system uses, which need not be UTF-8.
    qputenv("LUM_KNOWLEDGE_CA_FILE", QFile::encodeName(caFile));

    int failures = 0;
    for (const char* language : kLanguages) {
        for (const Shot& shot : kShots) {
            const QString fileName = outputDir.filePath(
                QStringLiteral("panel-%1-%2.png").arg(QLatin1String(language), QLatin1String(shot.name)));
            // A failed shot does not end the run: its error is printed at once, before the next
            // one can overwrite it, and the remaining pictures are still made.
            if (!renderShot(standin, shot, QLatin1String(language), fileName, &error)) {
                printError(error);
                ++failures;
            }
        }
    }
    standin.stop();
    return failures == 0 ? 0 : 1;
}
