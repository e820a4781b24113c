// libFuzzer target: the whole path of a reply through the panel, from its bytes to the article rows it builds and
// the exchange's diagnostic line: envelope, list decoder, one LumListItem per record, and the line as it is logged.
#include "log/lumlog.h"
#include "log/lumlogtext.h"
#include "panel/lumlistitem.h"
#include "service/lumenvelope.h"
#include "service/lumknowledgehttp.h"
#include "service/lumknowledgelist.h"

#include <QtCore/QStringList>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFragment>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

// One logged field: kMaxLoggedTextLength characters, each at most a six-character escape (\u202e), and the note
// of the cut with the full length.
constexpr int kMaxLoggedFieldLength = 6 * kMaxLoggedTextLength + 64;
// The exchange's line: the thread id, its tag and function name, four fields and their names.
constexpr int kMaxExchangeLineLength = 4 * kMaxLoggedFieldLength + 256;
constexpr char16_t kEllipsis = 0x2026;
constexpr char16_t kZeroWidthJoiner = 0x200d;
constexpr char16_t kNoBreakSpace = 0x00a0;

QStringList s_messages; // what the logger wrote while an input ran; the fuzzer runs on one thread

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    s_messages.append(text);
}

[[noreturn]] void fail(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "fuzz_page: %s: %s\n", what, detail.left(400).toUtf8().constData());
    __builtin_trap();
}

// What would break a line of the log or reorder it on screen: controls, line and paragraph separators and the
// bidirectional embeddings, overrides, isolates and marks.
bool breaksLine(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f
        || (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

bool hasLineBreaker(const QString& text)
{
    for (const QChar c : text) {
        if (breaksLine(c.unicode())) {
            return true;
        }
    }
    return false;
}

// The text a button shows for @p text, where a single '&' would be a mnemonic; false when one is.
bool undoubleAmpersands(const QString& text, QString* shown)
{
    shown->clear();
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            if (i + 1 == text.size() || text.at(i + 1) != QLatin1Char('&')) {
                return false;
            }
            ++i;
        }
        shown->append(text.at(i));
    }
    return true;
}

// The title itself, or a start of it with an ellipsis, as eliding to the row makes it. Qt joins the ellipsis to a
// last letter of a joining script (Arabic, N'Ko) with a zero-width joiner.
bool isElisionOf(const QString& shown, const QString& title)
{
    if (shown == title) {
        return true;
    }
    QString start;
    if (shown.endsWith(QChar(kEllipsis))) {
        start = shown.left(shown.size() - 1);
    } else if (shown.endsWith(QLatin1String("..."))) {
        start = shown.left(shown.size() - 3);
    } else {
        return false;
    }
    if (start.endsWith(QChar(kZeroWidthJoiner))) {
        start.chop(1);
    }
    return title.startsWith(start);
}

QString comparable(QString text)
{
    return text.replace(QChar(kNoBreakSpace), QLatin1Char(' ')).simplified();
}

// The tool tip as Qt shows it: rich text, which must hold the title's text and nothing that loads or links.
void checkToolTip(const QString& toolTip, const QString& title)
{
    if (title.isEmpty()) {
        if (!toolTip.isEmpty()) {
            fail("an empty title has a tool tip", toolTip);
        }
        return;
    }
    QTextDocument document;
    document.setHtml(toolTip);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat() || format.isAnchor()) {
                fail("the tool tip holds a picture or a link", toolTip);
            }
        }
    }
    if (comparable(document.toPlainText()) != comparable(title)) {
        fail("the tool tip does not show the title as it is", toolTip);
    }
}

void checkRow(const MSG_INFO& record, QWidget* rows)
{
    if (record.title.size() > kMaxTitleLength + 1) {
        fail("a title is longer than the bound", QString::number(record.title.size()));
    }
    if (hasLineBreaker(record.title)) {
        fail("a title holds a control or bidirectional character", record.title);
    }
    // Owned by the rows, as the panel's list owns its entries.
    const auto* row = new LumListItem(record.title, record.urlLink, rows);
    const auto* button = row->findChild<QPushButton*>(QStringLiteral("KnowledgeListItemBtn"));
    if (!button) {
        fail("a row has no button");
    }
    QString shown;
    if (!undoubleAmpersands(button->text(), &shown)) {
        fail("a button text has a single '&', a mnemonic", button->text());
    }
    if (!isElisionOf(shown, record.title)) {
        fail("a button text is not the title or its elision", button->text());
    }
    checkToolTip(button->toolTip(), record.title);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // libFuzzer's own arguments are not the application's.
    static int argc = 1;
    static char name[] = "fuzz_page";
    static char* argv[] = { name, nullptr };
    qInstallMessageHandler(&captureMessage);
    static QApplication application(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // As the exchange reads the reply bytes, and with the request it would have sent.
    const QString reply = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const QString url = QStringLiteral("https://knowledge.example.com/rest/v1/knowledgeStore/getListKnowledgeStore");
    const QString params = knowledgeListBody(1, QStringLiteral("CN.NORR.GROUP"), QStringLiteral("app-7"));

    QString receive;
    QList<MSG_INFO> list;
    int pageCount = 0;
    QString moreUrl;
    if (parseHttpResult(reply, receive) == 1) {
        parseKnowledgeList(receive, list, pageCount, moreUrl);
    }
    if (list.size() > kMaxArticles) {
        fail("more records than the bound", QString::number(list.size()));
    }
    {
        QWidget rows;
        for (const MSG_INFO& record : qAsConst(list)) {
            checkRow(record, &rows);
        }
    }

    s_messages.clear();
    writeLog(1, exchangeLogText(url, params, receive, QStringLiteral("No error")));
    if (s_messages.size() != 1) {
        fail("the exchange wrote other than one message", QString::number(s_messages.size()));
    }
    const QString& line = s_messages.constFirst();
    if (hasLineBreaker(line)) {
        fail("the exchange's line holds a control or bidirectional character", line);
    }
    if (line.size() > kMaxExchangeLineLength) {
        fail("the exchange's line is longer than the bound", QString::number(line.size()));
    }
    return 0;
}
