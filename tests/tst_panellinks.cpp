// The links the panel opens: an article's, More's and customer service's, and only http and https ones.
#include "lumknowledgeconfig.h"
#include "panelfixture.h"
#include "panelprobe.h"
#include "testlog.h"
#include "testpasswords.h"

#include <QtTest/QtTest>

// Each test builds an answered panel through the fixture, feeds it rows and at times a see-more
// link, clicks, and then compares the URLs that reached m_recorder with the expected list. The
// recorder keeps adding up, so a test that clicks more than once clears it before each click or
// compares the total. One test clicks at panel coordinates to see which widget lies on top, while
// the others go straight to the buttons the probe hands out.
class TestPanelLinks : public PanelFixture
{
    Q_OBJECT

private Q_SLOTS:
    void customerServiceTakesItsClicks();
    void serviceLinks_data();
    void serviceLinks();
    void chatPageOpens();
};

void TestPanelLinks::customerServiceTakesItsClicks()
{
    makeAnsweredPanel();
    PanelProbe probe(m_panel.get());
    feed(articles(15), QStringLiteral("https://help.example.com/more"));
    // QRect::bottom() is top + height - 1, so the + 1 gives the first pixel below the list and the
    // 10 is the gap above More. The layout settles in the event loop, hence the retry.
    QTRY_COMPARE(probe.moreButton()->geometry().top(), probe.list()->geometry().bottom() + 1 + 10);
    const QRect badge = probe.guaranteeButton()->geometry();
    // The badge spans x 118 to 191 and y 406 to 479, so both points clicked below, (150, 443) and
    // (150, 470), are inside it.
    QCOMPARE(badge, QRect(118, 406, 74, 74));

    // Clicked where the panel draws it, over the last rows and More: its centre and near its bottom.
    const auto clickPanelAt = [this](QPoint point) {
        // childAt() gives the topmost child at the point. If a row or More were stacked above the
        // badge it would take the click, and the URL comparison would fail; clicking
        // guaranteeButton() directly could not show that.
        QWidget* target = m_panel->childAt(point);
        QVERIFY(target);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(m_panel.get(), point));
    };
    for (const QPoint point : { QPoint(150, 443), QPoint(150, 470) }) {
        m_recorder.urls.clear();
        clickPanelAt(point);
        QCOMPARE(m_recorder.urls, (QList<QUrl> { QUrl(QStringLiteral(LUM_CHAT_URL)) }));
    }
    // A row it covers still opens left of it.
    const QPoint row14 = probe.entryButton(14)->mapTo(m_panel.get(), QPoint(40, 14));
    // Without this the row could end above the badge, and the click would say nothing about rows
    // beside it.
    QVERIFY(row14.y() >= badge.top());
    m_recorder.urls.clear();
    clickPanelAt(row14);
    QCOMPARE(m_recorder.urls, (QList<QUrl> { QUrl(QStringLiteral("https://help.example.com/a/14")) }));
}

void TestPanelLinks::serviceLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opened");

    QTest::newRow("https") << QStringLiteral("https://help.example.com/a/1?lang=en") << true;
    QTest::newRow("http") << QStringLiteral("http://help.example.com/a/1") << true;
    // QUrl lowercases the scheme when it parses, so the comparison in serviceLinks() holds for
    // this row as well.
    QTest::newRow("upper-case scheme") << QStringLiteral("HTTPS://help.example.com/a/1") << true;
    QTest::newRow("file") << QStringLiteral("file:///C:/Windows/System32/calc.exe") << false;
    QTest::newRow("UNC path") << QStringLiteral("\\\\server\\share\\setup.exe") << false;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
    QTest::newRow("mailto") << QStringLiteral("mailto:someone@example.com") << false;
    QTest::newRow("relative") << QStringLiteral("/a/1") << false;
    QTest::newRow("empty") << QString() << false;
    // Refused, and quoted in the warning without its user information.
    QTest::newRow("ftp with a user and a password")
        << QStringLiteral("ftp://staff:%1@files.example.com/a/1").arg(QLatin1String(TestPasswords::kPasswordInLink))
        << false;
}

void TestPanelLinks::serviceLinks()
{
    QFETCH(QString, link);
    QFETCH(bool, opened);

    makeAnsweredPanel();
    PanelProbe probe(m_panel.get());
    // The same link serves as the entry's and as More's, so the two clicks below take both ways of
    // opening it.
    feed({ { QStringLiteral("Entry"), link } }, link);

    LogCapture log;
    probe.entryButton(0)->click();
    probe.moreButton()->click();
    // Two clicks give either two opened URLs and no warning, or no URL and two warnings.
    const QList<QUrl> expected = opened ? QList<QUrl> { QUrl(link), QUrl(link) } : QList<QUrl>();
    QCOMPARE(m_recorder.urls, expected);
    const auto refusals = log.matching(QStringLiteral("only http and https links are opened"));
    QCOMPARE(refusals.size(), opened ? 0 : 2);
    for (const LogCapture::Line& line : refusals) {
        QCOMPARE(line.type, QtWarningMsg);
    }
}

void TestPanelLinks::chatPageOpens()
{
    makeAnsweredPanel();
    PanelProbe probe(m_panel.get());
    QTest::mouseClick(probe.guaranteeButton(), Qt::LeftButton);
    QCOMPARE(m_recorder.urls, (QList<QUrl> { QUrl(QStringLiteral(LUM_CHAT_URL)) }));
    QCOMPARE(m_recorder.urls.first().path(), QStringLiteral("/bot"));
    // Opening the chat leaves the panel on its list page.
    QCOMPARE(probe.page(), 1);
}

QTEST_MAIN(TestPanelLinks)
#include "tst_panellinks.moc"
