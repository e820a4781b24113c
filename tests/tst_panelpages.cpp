// The panel's pages as results come: a second result replaces the entries of the first, an empty one hides them.
#include "panel/lumlistitem.h"
#include "panelfixture.h"
#include "panelprobe.h"
#include "testlog.h"

#include <QtGui/QTextDocument>
#include <QtTest/QtTest>
#include <QtWidgets/QScrollBar>

// The tests feed one panel several results in a row and check what is left of the earlier ones:
// texts, tooltips, links, scroll position, focus order and the row widgets themselves. Rows of the
// first and the second result carry different titles and URLs, so anything stale shows up as a
// mismatch. Feeding comes from the fixture, and reading goes through the probe.
class TestPanelPages : public PanelFixture
{
    Q_OBJECT

private Q_SLOTS:
    void secondResultReplacesEntries_data();
    void secondResultReplacesEntries();
    void emptyResultKeepsEntriesHidden();
};

void TestPanelPages::secondResultReplacesEntries_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    // Fewer, equal and more rows cover removing, reusing and adding entries, whichever way the
    // list does it.
    QTest::newRow("fewer rows") << 12 << 3;
    QTest::newRow("as many rows") << 5 << 5;
    QTest::newRow("more rows") << 3 << 12;
    QTest::newRow("a long list scrolled down, then another") << 40 << 30;
}

void TestPanelPages::secondResultReplacesEntries()
{
    QFETCH(int, first);
    QFETCH(int, second);

    makeHostedPanel();
    PanelProbe probe(m_panel.get());
    QList<MSG_INFO> firstPage = articles(first, QStringLiteral("First"));
    // Row 0 starts with a title far longer than its successor, so a leftover in the text,
    // accessible name or tooltip fails the comparisons below.
    firstPage[0].title
        = QStringLiteral("How to reconnect the label printer after a driver update on a shared workstation");
    feed(firstPage);
    QTRY_VERIFY(probe.entryButton(first - 1)->isVisible());
    probe.entryButton(first - 1)->setFocus(Qt::TabFocusReason);
    // Focus on the last row has to scroll it into view. Twelve rows still fit, so of the data rows
    // only the one with 40 entries leaves the top.
    QCOMPARE(probe.list()->verticalScrollBar()->value() > 0, first > 12);
    QList<MSG_INFO> secondPage;
    for (int row = 0; row < second; ++row) {
        secondPage.append(
            { QStringLiteral("Second %1").arg(row), QStringLiteral("https://help.example.com/b/%1").arg(row) });
    }
    feed(secondPage);

    QCOMPARE(probe.list()->count(), second);
    // The second result starts at the top, even after the 40-row list was scrolled down.
    QCOMPARE(probe.list()->verticalScrollBar()->value(), 0);
    for (int row = 0; row < second; ++row) {
        QPushButton* button = probe.entryButton(row);
        const QString title = QStringLiteral("Second %1").arg(row);
        QCOMPARE(button->text(), title);
        QCOMPARE(button->accessibleName(), title);
        // The tooltip is read as HTML and compared as plain text, so markup around the title or
        // escaped characters do not matter.
        QTextDocument tip;
        tip.setHtml(button->toolTip());
        QCOMPARE(tip.toPlainText(), title);
    }
    // Every row opens its new article, and Tab walks them in order after Change.
    m_recorder.urls.clear();
    QTest::mouseClick(probe.entryButton(0), Qt::LeftButton);
    QCOMPARE(m_recorder.urls, (QList<QUrl> { QUrl(QStringLiteral("https://help.example.com/b/0")) }));
    QWidget* next = probe.changeButton()->nextInFocusChain();
    for (int row = 0; row < second; ++row) {
        // The focus chain also holds widgets that take no focus, which Tab passes over. A
        // focusable row left over from the first result would turn up here in place of the
        // expected one.
        while (next->focusPolicy() == Qt::NoFocus) {
            next = next->nextInFocusChain();
        }
        QCOMPARE(next, probe.entryButton(row));
        next = next->nextInFocusChain();
    }
    // The list hands the entries of removed rows to the event loop for deletion.
    QTRY_COMPARE(probe.panel->findChildren<LumListItem*>().size(), second);
}

void TestPanelPages::emptyResultKeepsEntriesHidden()
{
    makeAnsweredPanel();
    PanelProbe probe(m_panel.get());
    feed(articles(4), QStringLiteral("https://help.example.com/more"));
    probe.moreButton()->click();
    QCOMPARE(m_recorder.urls, (QList<QUrl> { QUrl(QStringLiteral("https://help.example.com/more")) }));

    feed({});
    QCOMPARE(probe.page(), 2);
    QVERIFY(probe.changeButton()->isEnabled());
    // The empty page hides the old rows but does not remove them: four entries stay, at 4 * 28 =
    // 112 pixels.
    QCOMPARE(probe.list()->count(), 4);
    QCOMPARE(probe.list()->height(), 4 * 28);

    // The empty result replaced the see-more link too: More opens nothing now.
    LogCapture log;
    feed(articles(2));
    probe.moreButton()->click();
    // The recorder was not cleared, so the one URL is that of the first click on More; the second
    // click adds only a warning.
    QCOMPARE(m_recorder.urls.size(), 1);
    QCOMPARE(log.matching(QStringLiteral("only http and https links are opened")).size(), 1);
}

QTEST_MAIN(TestPanelPages)
#include "tst_panelpages.moc"
