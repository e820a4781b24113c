// The panel as it is made: its widget tree, texts and pictures, and the geometry that it keeps on every page.
#include "lumknowledge.h"
#include "panelfixture.h"
#include "panelprobe.h"

#include <QtCore/QJsonObject>
#include <QtTest/QtTest>
#include <QtWidgets/QLayout>
#include <QtWidgets/QScrollBar>

namespace {

bool layoutContains(const QLayout* layout, const QWidget* widget)
{
    for (int i = 0; layout && i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget || layoutContains(item->layout(), widget)) {
            return true;
        }
        if (item->widget() && layoutContains(item->widget()->layout(), widget)) {
            return true;
        }
    }
    return false;
}

} // namespace

class TestPanelConstruction : public PanelFixture
{
    Q_OBJECT

private Q_SLOTS:
    void treeAfterConstruction();
    void customerServiceButtonStaysPut();
    void minimumSizeHoldsCustomerService_data();
    void minimumSizeHoldsCustomerService();
    void listHeight_data();
    void listHeight();
    void fullPageInShortPanel_data();
    void fullPageInShortPanel();
};

void TestPanelConstruction::treeAfterConstruction()
{
    QVERIFY(m_service.script({ QJsonObject { { QStringLiteral("action"), QStringLiteral("never") } } }));
    LumKnowledge panel(nullptr, QStringLiteral("en"), QStringLiteral("dev"), QString(), QStringLiteral("CN.NORR.GROUP"),
        QStringLiteral("erp"), QStringLiteral("app"));
    PanelProbe probe(&panel);

    QCOMPARE(panel.objectName(), QStringLiteral("KnowledgeWidget"));
    QCOMPARE(panel.minimumWidth(), 182);
    QCOMPARE(panel.maximumWidth(), 182);
    QCOMPARE(probe.stack()->count(), 3);
    QCOMPARE(probe.page(), 0);
    QVERIFY(!probe.changeButton()->isEnabled());
    QVERIFY(probe.stack()->widget(1)->isAncestorOf(probe.list()));
    QCOMPARE(probe.list()->size(), QSize(180, 336));
    QCOMPARE(probe.list()->count(), 0);

    QCOMPARE(panel.findChildren<QPushButton*>(QStringLiteral("KnowledgeChangeBtn")).size(), 2);
    QCOMPARE(panel.findChildren<QLabel*>(QStringLiteral("KnowledgeImageLabel")).size(), 2);
    QCOMPARE(panel.findChildren<QLabel*>(QStringLiteral("KnowledgeLabel12")).size(), 3);
    QCOMPARE(panel.findChildren<QLabel*>(QStringLiteral("KnowledgeChangeLabel")).size(), 1);

    QCOMPARE(probe.changeButton()->layoutDirection(), Qt::LeftToRight);
    QCOMPARE(probe.moreButton()->layoutDirection(), Qt::RightToLeft);
    QVERIFY(!probe.changeButton()->icon().isNull());
    QVERIFY(!probe.moreButton()->icon().isNull());
    for (QPushButton* button : panel.findChildren<QPushButton*>()) {
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
    }

    QCOMPARE(probe.titleLabel()->text(), QStringLiteral("Knowledge Base"));
    QCOMPARE(probe.changeButton()->accessibleName(), QStringLiteral("Change"));
    QCOMPARE(probe.moreButton()->accessibleName(), QStringLiteral("More"));
    QCOMPARE(probe.guaranteeButton()->accessibleName(), QStringLiteral("Customer service"));

    // The request is on its way, the animation runs.
    QTRY_COMPARE_WITH_TIMEOUT(m_service.requests().size(), 1, kAnswerTimeoutMs);
    QCOMPARE(panel.findChild<QMovie*>()->state(), QMovie::Running);
}

void TestPanelConstruction::customerServiceButtonStaysPut()
{
    makeAnsweredPanel();
    PanelProbe probe(m_panel.get());
    QPushButton* button = probe.guaranteeButton();
    QCOMPARE(button->parentWidget(), m_panel.get());
    QVERIFY(!layoutContains(m_panel->layout(), button));

    const QRect expected(118, 406, 74, 74);
    QCOMPARE(button->geometry(), expected);
    feed({});
    QCOMPARE(probe.page(), 2);
    QCOMPARE(button->geometry(), expected);
    feed(articles(15));
    QCOMPARE(probe.page(), 1);
    m_panel->resize(182, 900);
    QTRY_COMPARE(m_panel->height(), 900);
    QCOMPARE(button->geometry(), expected);
    probe.changeButton()->click();
    QCOMPARE(probe.page(), 0);
    QCOMPARE(button->geometry(), expected);
    QTRY_VERIFY_WITH_TIMEOUT(probe.changeButton()->isEnabled(), kAnswerTimeoutMs);
}

void TestPanelConstruction::minimumSizeHoldsCustomerService_data()
{
    QTest::addColumn<int>("titles");
    QTest::newRow("new, not yet shown") << -2;
    QTest::newRow("loading") << -1;
    QTest::newRow("one title") << 1;
    QTest::newRow("a full page") << 12;
    QTest::newRow("15 titles") << 15;
    QTest::newRow("empty page") << 0;
}

void TestPanelConstruction::minimumSizeHoldsCustomerService()
{
    QFETCH(int, titles);

    if (titles == -2) {
        // What a host's layout asks of the panel it has just made, before any event.
        LumKnowledge panel(nullptr, QStringLiteral("en"), QStringLiteral("dev"), QString(),
            QStringLiteral("CN.NORR.GROUP"), QStringLiteral("erp"), QStringLiteral("app"));
        QVERIFY2(
            panel.minimumSizeHint().height() >= 480, qPrintable(QString::number(panel.minimumSizeHint().height())));
        return;
    }
    makeAnsweredPanel();
    PanelProbe probe(m_panel.get());
    if (titles >= 0) {
        feed(articles(titles));
    } else {
        QVERIFY(m_service.script({ QJsonObject { { QStringLiteral("action"), QStringLiteral("never") } } }));
        probe.changeButton()->click();
    }
    // Once the pages have laid themselves out again.
    QTest::qWait(0);
    QTRY_VERIFY2(
        m_panel->minimumSizeHint().height() >= 480, qPrintable(QString::number(m_panel->minimumSizeHint().height())));
    // At that size every control is inside the panel. Resized again until it holds: a window's minimum size follows
    // its layout only once the layout has been activated, and a resize below a minimum that is out of date is cut.
    const auto fitsItsHint = [this] {
        m_panel->resize(182, m_panel->minimumSizeHint().height());
        return m_panel->height() == m_panel->minimumSizeHint().height();
    };
    QTRY_VERIFY(fitsItsHint());
    QVERIFY(m_panel->rect().contains(probe.guaranteeButton()->geometry().adjusted(0, 0, -10, 0)));
    if (titles > 0) {
        QTRY_VERIFY(m_panel->rect().contains(
            QRect(probe.moreButton()->mapTo(m_panel.get(), QPoint()), probe.moreButton()->size())));
    }
}

void TestPanelConstruction::listHeight_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("1 record") << 1;
    QTest::newRow("12 records") << 12;
    QTest::newRow("15 records") << 15;
}

void TestPanelConstruction::listHeight()
{
    QFETCH(int, count);

    makeAnsweredPanel();
    PanelProbe probe(m_panel.get());
    m_panel->resize(182, 700);
    feed(articles(count));
    QCOMPARE(probe.page(), 1);
    QListWidget* list = probe.list();
    QCOMPARE(list->height(), 28 * count);
    QCOMPARE(list->count(), count);

    QTRY_COMPARE(list->geometry().height(), 28 * count);
    for (int row = 0; row < count; ++row) {
        const QRect rect = list->visualItemRect(list->item(row));
        QCOMPARE(rect.top(), 28 * row);
        QCOMPARE(rect.height(), 28);
        QCOMPARE(probe.entryButton(row)->size(), QSize(180, 28));
    }
    // More sits 10 pixels below the last entry, once the page has laid itself out again.
    QTRY_COMPARE(probe.moreButton()->geometry().top(), list->geometry().bottom() + 1 + 10);
    QVERIFY(!list->verticalScrollBar()->isVisible());
    QVERIFY(!list->horizontalScrollBar()->isVisible());
}

void TestPanelConstruction::fullPageInShortPanel_data()
{
    // A host that gives the panel less than the 480 pixels it is designed for: a page of 12 still shows all its
    // rows, with nothing to scroll; only a longer answer scrolls, within a full page's height.
    QTest::addColumn<int>("panelHeight");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("shownRows");

    QTest::newRow("12 records, 400 pixels") << 400 << 12 << 12;
    QTest::newRow("12 records, 300 pixels") << 300 << 12 << 12;
    QTest::newRow("15 records, 400 pixels") << 400 << 15 << 12;
}

void TestPanelConstruction::fullPageInShortPanel()
{
    QFETCH(int, panelHeight);
    QFETCH(int, count);
    QFETCH(int, shownRows);

    // Inside a host window that sizes the panel itself, below the panel's own minimum; cleanup() destroys the panel,
    // then its host.
    m_host = std::make_unique<HostDialog>();
    m_host->resize(182, panelHeight);
    m_panel = std::make_unique<LumKnowledge>(m_host.get(), QStringLiteral("en"), QStringLiteral("dev"), QString(),
        QStringLiteral("CN.NORR.GROUP"), QStringLiteral("erp"), QStringLiteral("app"));
    m_panel->setGeometry(0, 0, 182, panelHeight);
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
    PanelProbe probe(m_panel.get());
    QTRY_VERIFY_WITH_TIMEOUT(probe.changeButton()->isEnabled(), kAnswerTimeoutMs);
    QCOMPARE(m_panel->height(), panelHeight);
    feed(articles(count));
    QCOMPARE(probe.page(), 1);
    QListWidget* list = probe.list();
    QTRY_COMPARE(list->geometry().height(), 28 * shownRows);
    QCOMPARE(list->viewport()->height(), 28 * shownRows);
    for (int row = 0; row < shownRows; ++row) {
        QVERIFY2(
            list->viewport()->rect().contains(list->visualItemRect(list->item(row))), qPrintable(QString::number(row)));
    }
    QCOMPARE(list->verticalScrollBar()->maximum() > 0, count > shownRows);
}

QTEST_MAIN(TestPanelConstruction)
#include "tst_panelconstruction.moc"
