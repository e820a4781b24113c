// The knowledge list query: its request body, the decoder of the reply's content, and one real page query.
#include "service/lumknowledgelist.h"
#include "service/lumserviceparams.h"
#include "standinservice.h"

#include "testtext.h"
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <QtTest/QtTest>

namespace {

QStringList records(const QList<MSG_INFO>& list)
{
    QStringList result;
    for (const MSG_INFO& info : list) {
        result.append(info.title + QLatin1Char('|') + info.urlLink);
    }
    return result;
}

} // namespace

// QtTest runs the slots in the order declared here and calls a slot named with the suffix _data
// before its partner to fill the table, so the two names must change together.
class TestKnowledgeList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decode_data();
    void decode();
    void manyRecordsAreAllKept_data();
    void manyRecordsAreAllKept();
    void titlesArePlain_data();
    void titlesArePlain();
    void body_data();
    void body();
    void queryAgainstService();
    void failedQueryLeavesOutputsAlone();
};

void TestKnowledgeList::decode_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<QString>("moreUrl");
    QTest::addColumn<QStringList>("records");

    // Outputs start as pageCount -7 and moreUrl "old", so that "untouched" is visible.
    const QString old = QStringLiteral("old");
    QTest::newRow("not JSON") << QStringLiteral("pageCount: 3") << false << -7 << old << QStringList();
    QTest::newRow("array at top level") << js(R"([{"title":"a","urlLink":"b"}])") << false << -7 << old
                                        << QStringList();
    // Both pageCount and list must be present before any output is written; this row and the next
    // drop one of them each, and the old values survive.
    QTest::newRow("list without pageCount")
        << js(R"({"list":[{"title":"a","urlLink":"https://x/a"}],"seeMoreUrl":"https://x"})") << false << -7 << old
        << QStringList();
    QTest::newRow("pageCount without list") << js(R"({"pageCount":3})") << false << -7 << old << QStringList();
    // An incomplete element costs only itself: of three, the first and third are kept in order,
    // and the unknown key "extra" does no harm. The content has no seeMoreUrl, so moreUrl is
    // cleared rather than left at "old".
    QTest::newRow("element without urlLink is skipped")
        << js(R"({"pageCount":5,"list":[{"title":"One","urlLink":"https://x/1"},{"title":"Two"},)"
              R"({"title":"Three","urlLink":"https://x/3","extra":1}]})")
        << true << 5 << QString()
        << QStringList { QStringLiteral("One|https://x/1"), QStringLiteral("Three|https://x/3") };
    QTest::newRow("see-more link") << js(R"({"pageCount":1,"seeMoreUrl":"https://help/more",)"
                                         R"("list":[{"title":"T","urlLink":"u"}]})")
                                   << true << 1 << QStringLiteral("https://help/more")
                                   << QStringList { QStringLiteral("T|u") };
    // A title of the wrong type differs from a missing key: the record stays, with an empty title.
    QTest::newRow("number as title gives an empty title")
        << js(R"({"pageCount":1,"list":[{"title":12,"urlLink":"u"}]})") << true << 1 << QString()
        << QStringList { QStringLiteral("|u") };
    QTest::newRow("pageCount as string counts as 0") << js(R"({"pageCount":"3","list":[{"title":"T","urlLink":"u"}]})")
                                                     << true << 0 << QString() << QStringList { QStringLiteral("T|u") };
    QTest::newRow("fractional pageCount counts as 0")
        << js(R"({"pageCount":2.5,"list":[{"title":"T","urlLink":"u"}]})") << true << 0 << QString()
        << QStringList { QStringLiteral("T|u") };
    // A false result doesn't mean untouched outputs. Both keys exist here, so pageCount and
    // moreUrl are already taken over when the list turns out to hold nothing.
    QTest::newRow("list as object sets the counts, no records")
        << js(R"({"pageCount":4,"seeMoreUrl":"https://m","list":{"title":"T","urlLink":"u"}})") << false << 4
        << QStringLiteral("https://m") << QStringList();
    // Each of the three elements fails for its own reason: a number, a string, and an object
    // without urlLink. With no record left the result is false, yet pageCount is 2 and moreUrl is
    // empty.
    QTest::newRow("no usable element") << js(R"({"pageCount":2,"list":[1,"x",{"title":"T"}]})") << false << 2
                                       << QString() << QStringList();
    // "PageCount" counts as a missing pageCount, hence the same outcome as a list without one.
    QTest::newRow("keys are case-sensitive")
        << js(R"({"PageCount":2,"list":[{"title":"T","urlLink":"u"}]})") << false << -7 << old << QStringList();
    QTest::newRow("indented content as the exchange hands it over")
        << QStringLiteral("{\n    \"list\": [\n        {\n            \"title\": \"知识\",\n            \"urlLink\": "
                          "\"https://x/zh\"\n        }\n    ],\n    \"pageCount\": 3\n}\n")
        << true << 3 << QString() << QStringList { QStringLiteral("知识|https://x/zh") };
}

void TestKnowledgeList::decode()
{
    // QFETCH finds a column by the variable's name and type, so both must match the addColumn
    // calls.
    QFETCH(QString, content);
    QFETCH(bool, result);
    QFETCH(int, pageCount);
    QFETCH(QString, moreUrl);
    QFETCH(QStringList, records);

    QList<MSG_INFO> list;
    int actualPageCount = -7;
    QString actualMoreUrl = QStringLiteral("old");
    QCOMPARE(parseKnowledgeList(content, list, actualPageCount, actualMoreUrl), result);
    QCOMPARE(actualPageCount, pageCount);
    QCOMPARE(actualMoreUrl, moreUrl);
    // The leading :: is needed because the fetched column named records hides the helper function
    // in this scope.
    QCOMPARE(::records(list), records);
}

void TestKnowledgeList::manyRecordsAreAllKept_data()
{
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("kept");

    // Page size in the request body is 12, so 15 shows that the decoder doesn't cut a reply to one
    // page.
    QTest::newRow("15, more than a page") << 15 << 15;
    QTest::newRow("at the bound") << kMaxArticles << kMaxArticles;
    QTest::newRow("30000, far past the bound") << 30000 << kMaxArticles;
}

void TestKnowledgeList::manyRecordsAreAllKept()
{
    QFETCH(int, sent);
    QFETCH(int, kept);

    QJsonArray articles;
    for (int i = 0; i < sent; ++i) {
        // All titles are equal and only the links differ, so merging records by title would show
        // as a wrong size. The link carries the index, which tells later which records were kept.
        articles.append(QJsonObject { { QStringLiteral("title"), QStringLiteral("Same") },
            { QStringLiteral("urlLink"), QStringLiteral("https://x/%1").arg(i) } });
    }
    const QJsonObject content { { QStringLiteral("pageCount"), 1 }, { QStringLiteral("list"), articles } };
    QList<MSG_INFO> list;
    int pageCount = 0;
    QString moreUrl;
    QVERIFY(parseKnowledgeList(QString::fromUtf8(QJsonDocument(content).toJson()), list, pageCount, moreUrl));
    QCOMPARE(list.size(), kept);
    QCOMPARE(list.last().urlLink, QStringLiteral("https://x/%1").arg(kept - 1));
}

void TestKnowledgeList::titlesArePlain_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shown");

    QTest::newRow("ordinary") << QStringLiteral("Print an invoice") << QStringLiteral("Print an invoice");
    QTest::newRow("markup and ampersand stay text")
        << QStringLiteral("<b>Q&A</b> &amp;") << QStringLiteral("<b>Q&A</b> &amp;");
    // Each control character becomes one blank, so \r\n gives two and the escape gives one; the
    // printable "[31m" after it stays.
    QTest::newRow("line breaks and escape become blanks")
        << QStringLiteral("one\r\ntwo\x1b[31m") << QStringLiteral("one  two [31m");
    // Unlike control characters, direction controls vanish without a blank in their place.
    QTest::newRow("bidirectional override dropped")
        << QString::fromUtf16(u"abc\u202Egnp.exe\u202C") << QStringLiteral("abcgnp.exe");
    QTest::newRow("isolates and marks dropped") << QString::fromUtf16(u"\u2066a\u2069\u200Fb") << QStringLiteral("ab");
    QTest::newRow("at the bound") << QString(kMaxTitleLength, QLatin1Char('x'))
                                  << QString(kMaxTitleLength, QLatin1Char('x'));
    // The ellipsis comes on top of the bound: kMaxTitleLength characters are kept and U+2026
    // follows, whereas a title exactly at the bound gets none.
    QTest::newRow("past the bound") << QString(kMaxTitleLength * 1000, QLatin1Char('x'))
                                    << QString(kMaxTitleLength, QLatin1Char('x')) + QChar(0x2026);
    // U+1F4A1 is two UTF-16 units; cut between them, it would show as a broken character.
    const QString pair = QString::fromUtf16(u"\U0001F4A1");
    // The pair's first half would be the last unit within the bound, so the cut moves back by one
    // and kMaxTitleLength - 1 letters remain before the ellipsis.
    QTest::newRow("a pair at the cut stays whole") << QString(kMaxTitleLength - 1, QLatin1Char('x')) + pair
            + QStringLiteral("tail") << QString(kMaxTitleLength - 1, QLatin1Char('x')) + QChar(0x2026);
}

void TestKnowledgeList::titlesArePlain()
{
    QFETCH(QString, title);
    QFETCH(QString, shown);

    // Building the content through QJsonDocument escapes quotes and control characters, so the
    // decoder receives exactly the row's title.
    const QJsonObject content { { QStringLiteral("pageCount"), 1 },
        { QStringLiteral("list"),
            QJsonArray { QJsonObject {
                { QStringLiteral("title"), title }, { QStringLiteral("urlLink"), QStringLiteral("u") } } } } };
    QList<MSG_INFO> list;
    int pageCount = 0;
    QString moreUrl;
    QVERIFY(parseKnowledgeList(
        QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)), list, pageCount, moreUrl));
    QCOMPARE(list.first().title, shown);
}

void TestKnowledgeList::body_data()
{
    QTest::addColumn<int>("pageNum");
    QTest::addColumn<QString>("tenant");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("body");

    // The comparison is on text, not on parsed JSON, so key order and the absence of blanks are
    // part of what is expected.
    QTest::newRow("first page")
        << 1 << QStringLiteral("CN.NORR.GROUP") << QStringLiteral("app-7")
        << js(R"({"categoryCode":"app-7","pageNum":1,"pageSize":12,"tenantCode":"CN.NORR.GROUP"})");
    QTest::newRow("empty strings") << 3 << QString() << QString()
                                   << js(R"({"categoryCode":"","pageNum":3,"pageSize":12,"tenantCode":""})");
    // The category holds a real line break, while the raw string expects the two characters \n,
    // its JSON escape.
    QTest::newRow("quotes are escaped")
        << 2 << QStringLiteral("a\"b") << QStringLiteral("c\nd")
        << js(R"({"categoryCode":"c\nd","pageNum":2,"pageSize":12,"tenantCode":"a\"b"})");
}

void TestKnowledgeList::body()
{
    QFETCH(int, pageNum);
    QFETCH(QString, tenant);
    QFETCH(QString, category);
    QFETCH(QString, body);

    // Tenant comes before category here though the body lists categoryCode first; both are
    // QStrings, so swapping them would still compile.
    QCOMPARE(knowledgeListBody(pageNum, tenant, category), body);
}

void TestKnowledgeList::queryAgainstService()
{
    StandinService service;
    QString error;
    QVERIFY2(service.start(&error), qPrintable(error));
    // With 12 articles to a page, 30 make three pages; the third starts after 24 articles, so it
    // holds six and begins with "Article 25".
    QVERIFY(service.setArticleCount(30));
    setServiceParams(QStringLiteral("en"), QStringLiteral("dev"), QString(), QStringLiteral("CN.NORR.GROUP"),
        QStringLiteral("erp"), QStringLiteral("app"));

    QList<MSG_INFO> list;
    int pageCount = 0;
    QString moreUrl;
    QVERIFY(getListKnowledgeStore(list, 3, pageCount, moreUrl));
    QCOMPARE(pageCount, 3);
    QCOMPARE(list.size(), 6);
    QCOMPARE(list.first().title, QStringLiteral("Article 25"));
    QVERIFY(!moreUrl.isEmpty());
    QCOMPARE(service.requests().first().toObject().value(QStringLiteral("path")).toString(),
        QStringLiteral("/rest/v1/knowledgeStore/getListKnowledgeStore"));
}

void TestKnowledgeList::failedQueryLeavesOutputsAlone()
{
    StandinService service;
    QString error;
    QVERIFY2(service.start(&error), qPrintable(error));
    QVERIFY(service.script({ QJsonObject { { QStringLiteral("json"),
        QJsonObject { { QStringLiteral("code"), 500 }, { QStringLiteral("message"), QStringLiteral("busy") } } } } }));
    // Must be set before the query that logs the warning. It also makes the test fail if no such
    // warning arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("the service answered code 500: busy")));
    QList<MSG_INFO> list;
    // Neither 9 nor "kept" is a value the failed reply supplies, so a reset to 0 or to an empty
    // string would be noticed too.
    int pageCount = 9;
    QString moreUrl = QStringLiteral("kept");
    QVERIFY(!getListKnowledgeStore(list, 1, pageCount, moreUrl));
    QVERIFY(list.isEmpty());
    QCOMPARE(pageCount, 9);
    QCOMPARE(moreUrl, QStringLiteral("kept"));
}

// Runs the tests under a QCoreApplication, as nothing here needs widgets or a display.
QTEST_GUILESS_MAIN(TestKnowledgeList)
#include "tst_knowledgelist.moc"
