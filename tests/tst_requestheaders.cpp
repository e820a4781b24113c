// The process-wide request parameters, the ten signed header lines, and what the service receives of them.
#include "service/lumknowledgelist.h"
#include "service/lumserviceparams_testing.h"
#include "standinservice.h"

#include "testtext.h"
#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

#include <atomic>
#include <thread>

namespace {

QString headerValue(const QStringList& headers, const QString& name)
{
    // The colon and blank belong to the prefix, so a name matches only as a whole: "X-OS" finds
    // "X-OS: windows" and gives "windows", but would not match a longer name that begins the same
    // way.
    const QString prefix = name + QStringLiteral(": ");
    for (const QString& header : headers) {
        if (header.startsWith(prefix)) {
            return header.mid(prefix.size());
        }
    }
    // A visible marker instead of an empty string keeps a header that is absent apart from one
    // whose value is empty, and shows up as such in a failed comparison.
    return QStringLiteral("<missing>");
}

// Computed here, apart from the code under test, from the signature's definition.
QString expectedSignature(
    const QString& deviceId, const QString& appId, const QString& erp, const QString& key, const QString& timestamp)
{
    // The parts are joined without separators and in this order, for example "dev-42" + "app-7" +
    // "zhang.san" + key + timestamp. An empty part, such as the key of an unknown tenant, adds
    // nothing.
    const QByteArray text = (deviceId + appId + erp + key + timestamp).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

// Fixes every parameter but the two that the tests vary. The argument order here (language,
// device, an unused text, tenant, erp, app) differs from the order in which the signature joins
// its parts.
void setTestParams(const QString& language, const QString& tenant)
{
    setServiceParams(language, QStringLiteral("dev-42"), QStringLiteral("not used"), tenant,
        QStringLiteral("zhang.san"), QStringLiteral("app-7"));
}

} // namespace

// Qt Test runs the private slots in the order declared, and runs a slot once for each row that the
// slot of the same name with "_data" adds.
class TestRequestHeaders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void headerLanguage_data();
    void headerLanguage();
    void signingKey_data();
    void signingKey();
    void md5Hex_data();
    void md5Hex();
    void headerLines();
    void timestampIsOneReadingOfTheClock();
    void lineBreaksNeverReachTheWire();
    void serviceReceivesSignedRequest();
    void emptyValueLeavesHeaderOut();
    void readersSeeOneConsistentCopy();
};

// Only the exact code "zh" gives zh_CN. The other rows, among them "ZH" and even "zh_CN" itself,
// have to end at en_US.
void TestRequestHeaders::headerLanguage_data()
{
    QTest::addColumn<QString>("languageCode");
    QTest::addColumn<QString>("headerLanguage");

    QTest::newRow("zh") << QStringLiteral("zh") << QStringLiteral("zh_CN");
    QTest::newRow("zh_CN is not mapped") << QStringLiteral("zh_CN") << QStringLiteral("en_US");
    QTest::newRow("ZH in capitals") << QStringLiteral("ZH") << QStringLiteral("en_US");
    QTest::newRow("en") << QStringLiteral("en") << QStringLiteral("en_US");
    QTest::newRow("fr") << QStringLiteral("fr") << QStringLiteral("en_US");
    QTest::newRow("empty") << QString() << QStringLiteral("en_US");
}

void TestRequestHeaders::headerLanguage()
{
    QFETCH(QString, languageCode);
    QFETCH(QString, headerLanguage);

    setTestParams(languageCode, QStringLiteral("CN.NORR.GROUP"));
    QCOMPARE(serviceParams().language, headerLanguage);
    QCOMPARE(headerValue(buildRequestHeaders(), QStringLiteral("X-Language")), headerLanguage);
}

// The tenant code is matched in full and by letter case: three codes have a key, and the remaining
// rows expect an empty one.
void TestRequestHeaders::signingKey_data()
{
    QTest::addColumn<QString>("tenant");
    QTest::addColumn<QString>("key");

    QTest::newRow("CN") << QStringLiteral("CN.NORR.GROUP") << QStringLiteral(LUM_TEST_SIGNING_KEY_CN);
    QTest::newRow("TH") << QStringLiteral("TH.NORR.GROUP") << QStringLiteral(LUM_TEST_SIGNING_KEY_TH);
    QTest::newRow("ID") << QStringLiteral("ID.NORR.GROUP") << QStringLiteral(LUM_TEST_SIGNING_KEY_ID);
    QTest::newRow("lower case") << QStringLiteral("cn.norr.group") << QString();
    QTest::newRow("other tenant") << QStringLiteral("US.NORR.GROUP") << QString();
    QTest::newRow("empty") << QString() << QString();
}

// Checks the key twice, from the look-up itself and as setServiceParams() stores it, so that a
// fault in either step shows.
void TestRequestHeaders::signingKey()
{
    QFETCH(QString, tenant);
    QFETCH(QString, key);

    QCOMPARE(signingKeyForTenant(tenant), key);
    setTestParams(QStringLiteral("en"), tenant);
    QCOMPARE(serviceParams().signingKey, key);
}

void TestRequestHeaders::md5Hex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digest");

    QTest::newRow("empty") << QString() << QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
    QTest::newRow("abc") << QStringLiteral("abc") << QStringLiteral("900150983cd24fb0d6963f7d28e17f72");
    // Three characters that become nine bytes in UTF-8; a digest taken over another encoding of
    // the text would differ.
    QTest::newRow("UTF-8") << QStringLiteral("知识库") << QStringLiteral("7e433388e035bd9bc82d0d3262528f7d");
}

void TestRequestHeaders::md5Hex()
{
    QFETCH(QString, text);
    QFETCH(QString, digest);

    // The leading :: is needed: inside this class the plain name finds the test slot, which takes
    // no arguments and hides the function under test.
    QCOMPARE(::md5Hex(text), digest);
}

void TestRequestHeaders::timestampIsOneReadingOfTheClock()
{
    // Seconds and milliseconds from two readings are a second behind when a second begins between them; only
    // calls right at a second's start show it, so the loop runs across a few of them.
    constexpr int kSecondsToCross = 3;
    // A monotonic limit beside the wall clock: should the system time be set back during the run,
    // the loop still ends after five seconds.
    QElapsedTimer running;
    running.start();
    const qint64 firstSecond = QDateTime::currentMSecsSinceEpoch() / 1000;
    // Started at second 100.7, the loop runs until 104.0 and so passes the starts of seconds 101,
    // 102 and 103.
    while (QDateTime::currentMSecsSinceEpoch() / 1000 < firstSecond + kSecondsToCross + 1
        && !running.hasExpired((kSecondsToCross + 2) * 1000)) {
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const qint64 stamp = currentMSecs();
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        // Second 100 joined with millisecond 0 of the next second would give 100000, below a
        // "before" of 100999, and fail here.
        if (stamp < before || stamp > after) {
            QFAIL(qPrintable(QStringLiteral("%1 is outside [%2, %3]").arg(stamp).arg(before).arg(after)));
        }
    }
}

void TestRequestHeaders::headerLines()
{
    setTestParams(QStringLiteral("zh"), QStringLiteral("CN.NORR.GROUP"));
    const QStringList headers = buildRequestHeaders();

    QCOMPARE(headers.size(), 10);
    const QString timestamp = headerValue(headers, QStringLiteral("X-Timestamp"));
    // Thirteen digits without a leading zero are milliseconds; a time in seconds would have ten.
    QVERIFY2(QRegularExpression(QStringLiteral("^[1-9][0-9]{12}$")).match(timestamp).hasMatch(), qPrintable(timestamp));
    QVERIFY(qAbs(timestamp.toLongLong() - QDateTime::currentMSecsSinceEpoch()) < 60 * 1000);

    const QStringList expected = {
        QStringLiteral("Content-Type: application/json"),
        QStringLiteral("X-DeviceUuid: dev-42"),
        QStringLiteral("X-Timestamp: ") + timestamp,
        QStringLiteral("X-TenantCode: CN.NORR.GROUP"),
        QStringLiteral("X-OS: windows"),
        QStringLiteral("X-Language: zh_CN"),
        QStringLiteral("X-thirdAppId: app-7"),
        QStringLiteral("X-AppCode: lum_plugin_knowledge"),
        QStringLiteral("X-erp: zhang.san"),
        QStringLiteral("X-SecHashCode: ")
            + expectedSignature(QStringLiteral("dev-42"), QStringLiteral("app-7"), QStringLiteral("zhang.san"),
                QStringLiteral(LUM_TEST_SIGNING_KEY_CN), timestamp),
    };
    // Comparing whole lists checks the order of the lines as well as their text.
    QCOMPARE(headers, expected);
}

void TestRequestHeaders::lineBreaksNeverReachTheWire()
{
    // Between them the four values hold "\r\n", "\n" and "\r" alone, so each form of line break is
    // tried.
    setServiceParams(QStringLiteral("en"), QStringLiteral("dev\r\nX-Injected: 1"), QString(),
        QStringLiteral("CN.NORR\n.GROUP"), QStringLiteral("li\rsi"), QStringLiteral("app\n7"));
    const QStringList headers = buildRequestHeaders();
    for (const QString& header : headers) {
        QVERIFY2(!header.contains(QLatin1Char('\r')) && !header.contains(QLatin1Char('\n')), qPrintable(header));
    }
    // Only the break is removed and the rest closes up, so the would-be second header stays part
    // of the device's value.
    QCOMPARE(headerValue(headers, QStringLiteral("X-DeviceUuid")), QStringLiteral("devX-Injected: 1"));
    QCOMPARE(headerValue(headers, QStringLiteral("X-TenantCode")), QStringLiteral("CN.NORR.GROUP"));
    QCOMPARE(headerValue(headers, QStringLiteral("X-erp")), QStringLiteral("lisi"));
    QCOMPARE(headerValue(headers, QStringLiteral("X-thirdAppId")), QStringLiteral("app7"));
    // The signature covers what is sent; the tenant code as received selects no key.
    QCOMPARE(headerValue(headers, QStringLiteral("X-SecHashCode")),
        expectedSignature(QStringLiteral("devX-Injected: 1"), QStringLiteral("app7"), QStringLiteral("lisi"), QString(),
            headerValue(headers, QStringLiteral("X-Timestamp"))));
}

void TestRequestHeaders::serviceReceivesSignedRequest()
{
    StandinService service;
    QString error;
    // The service has to be running before the request is made.
    QVERIFY2(service.start(&error), qPrintable(error));
    setTestParams(QStringLiteral("en"), QStringLiteral("CN.NORR.GROUP"));

    QList<MSG_INFO> list;
    int pageCount = 0;
    QString moreUrl;
    QVERIFY(getListKnowledgeStore(list, 1, pageCount, moreUrl));

    const QJsonArray requests = service.requests();
    QCOMPARE(requests.size(), 1);
    const QJsonObject request = requests.first().toObject();
    QCOMPARE(request.value(QStringLiteral("path")).toString(),
        QStringLiteral("/rest/v1/knowledgeStore/getListKnowledgeStore"));
    // The body is compared as text, so the order of its keys and the lack of blanks count too. The
    // app id travels as categoryCode, and pageNum is the 1 passed above.
    QCOMPARE(request.value(QStringLiteral("body")).toString(),
        js(R"({"categoryCode":"app-7","pageNum":1,"pageSize":12,"tenantCode":"CN.NORR.GROUP"})"));
    QVERIFY(request.value(QStringLiteral("signature_valid")).toBool());

    // The ten lines arrive in their order, after the ones libcurl adds itself.
    QStringList names;
    const QJsonArray headers = request.value(QStringLiteral("headers")).toArray();
    for (const QJsonValue& header : headers) {
        const QString name = header.toArray().at(0).toString();
        // Leaves out what libcurl adds on its own, such as Host and Accept, whose presence is no
        // concern of this test.
        if (name.startsWith(QLatin1String("X-")) || name == QLatin1String("Content-Type")) {
            names.append(name);
        }
    }
    QCOMPARE(names,
        (QStringList { QStringLiteral("Content-Type"), QStringLiteral("X-DeviceUuid"), QStringLiteral("X-Timestamp"),
            QStringLiteral("X-TenantCode"), QStringLiteral("X-OS"), QStringLiteral("X-Language"),
            QStringLiteral("X-thirdAppId"), QStringLiteral("X-AppCode"), QStringLiteral("X-erp"),
            QStringLiteral("X-SecHashCode") }));
    const QString timestamp = QString::fromLatin1(StandinService::header(request, "X-Timestamp"));
    QCOMPARE(QString::fromLatin1(StandinService::header(request, "X-SecHashCode")),
        expectedSignature(QStringLiteral("dev-42"), QStringLiteral("app-7"), QStringLiteral("zhang.san"),
            QStringLiteral(LUM_TEST_SIGNING_KEY_CN), timestamp));
    QCOMPARE(StandinService::header(request, "Content-Type"), QByteArray("application/json"));
}

void TestRequestHeaders::emptyValueLeavesHeaderOut()
{
    StandinService service;
    QString error;
    QVERIFY2(service.start(&error), qPrintable(error));
    setServiceParams(QStringLiteral("en"), QStringLiteral("dev-42"), QString(), QStringLiteral("TH.NORR.GROUP"),
        QString(), QStringLiteral("app-7"));

    QList<MSG_INFO> list;
    int pageCount = 0;
    QString moreUrl;
    QVERIFY(getListKnowledgeStore(list, 1, pageCount, moreUrl));
    const QJsonObject request = service.requests().first().toObject();
    // isNull() rather than isEmpty(): the header must not arrive at all, and an empty value would
    // not be enough.
    QVERIFY(StandinService::header(request, "X-erp").isNull());
    QVERIFY(request.value(QStringLiteral("signature_valid")).toBool());
}

void TestRequestHeaders::readersSeeOneConsistentCopy()
{
    // Set before the writer starts: values left by an earlier test, such as "dev-42" beside
    // "TH.NORR.GROUP", begin with different letters and would be counted as mixed.
    setServiceParams(QStringLiteral("en"), QStringLiteral("B-device"), QString(), QStringLiteral("B-tenant"),
        QStringLiteral("B-erp"), QStringLiteral("B-app"));
    std::atomic<bool> done { false };
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            // All four values of one write begin with the same letter, so a copy holding both A
            // and B comes from two writes.
            const QString tag = (i % 2) ? QStringLiteral("A") : QStringLiteral("B");
            setServiceParams(QStringLiteral("en"), tag + QStringLiteral("-device"), QString(),
                tag + QStringLiteral("-tenant"), tag + QStringLiteral("-erp"), tag + QStringLiteral("-app"));
        }
        done = true;
    });
    int mixed = 0;
    int reads = 0;
    while (!done) {
        // One copy is taken and all its fields compared; a separate call for each field could meet
        // different writes and report a mix that no single copy had.
        const ServiceParams params = serviceParams();
        const QString tag = params.deviceId.left(1);
        if (params.tenantCode.left(1) != tag || params.erp.left(1) != tag || params.thirdAppId.left(1) != tag) {
            ++mixed;
        }
        ++reads;
    }
    // Joined before the checks, because a failing check returns at once and destroying a thread
    // that is still joinable ends the process. For the same reason the loop only counts.
    writer.join();
    // Without a single read, a count of zero mixed copies would prove nothing.
    QVERIFY(reads > 0);
    QCOMPARE(mixed, 0);
}

QTEST_GUILESS_MAIN(TestRequestHeaders)
#include "tst_requestheaders.moc"
