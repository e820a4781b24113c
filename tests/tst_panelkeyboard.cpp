// The panel for a keyboard user in a host window: the tab chain through it, the keys that activate its controls,
// and where the focus stays while a page loads.
#include "lumknowledgeconfig.h"
#include "panel/lumlistitem.h"
#include "panelfixture.h"
#include "panelprobe.h"

#include <QtCore/QJsonObject>
#include <QtGui/QTextDocument>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>

class TestPanelKeyboard : public PanelFixture
{
    Q_OBJECT

private Q_SLOTS:
    void longListReachableByKeyboard_data();
    void longListReachableByKeyboard();
    void tabOrder_data();
    void tabOrder();
    void onlyControlsTakeFocus();
    void clickLeavesHostFocus_data();
    void clickLeavesHostFocus();
    void keyActivates_data();
    void keyActivates();
    void changeByKeyKeepsFocusInPanel_data();
    void changeByKeyKeepsFocusInPanel();
    void cutTitleShownOnFocus();
};

void TestPanelKeyboard::longListReachableByKeyboard_data()
{
    QTest::addColumn<int>("titles");
    QTest::newRow("15 records") << 15;
    QTest::newRow("50 records") << 50;
}

void TestPanelKeyboard::longListReachableByKeyboard()
{
    QFETCH(int, titles);

    makeHostedPanel();
    feed(articles(titles));
    PanelProbe probe(m_panel.get());
    QVERIFY2(tabTo(QStringLiteral("Change")), qPrintable(focusName()));
    const QRect panelRect = m_panel->rect();
    for (int row = 0; row < titles; ++row) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("title %1").arg(row));
        QPushButton* title = probe.entryButton(row);
        // Whole inside the panel and inside the list's view, where it is drawn.
        const QRect inPanel(title->mapTo(m_panel.get(), QPoint()), title->size());
        QVERIFY2(panelRect.contains(inPanel), qPrintable(QStringLiteral("row %1 at y %2").arg(row).arg(inPanel.y())));
        const QRect inView(title->mapTo(probe.list()->viewport(), QPoint()), title->size());
        QVERIFY2(probe.list()->viewport()->rect().contains(inView), qPrintable(QString::number(row)));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(focusName(), QStringLiteral("More"));
    QVERIFY(panelRect.contains(QRect(probe.moreButton()->mapTo(m_panel.get(), QPoint()), probe.moreButton()->size())));
    QVERIFY(!probe.list()->verticalScrollBar()->isVisible());
}

void TestPanelKeyboard::tabOrder_data()
{
    QTest::addColumn<int>("placement");
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("titles");
    QTest::addColumn<bool>("madeInHost");

    const struct
    {
        const char* name;
        Placement placement;
    } placements[] = {
        { "panel first", Placement::First },
        { "panel in the middle", Placement::Middle },
        { "panel last", Placement::Last },
    };
    const struct
    {
        const char* name;
        int titles;
    } pages[] = { { "three titles", 3 }, { "a full page", 12 }, { "empty page", 0 }, { "loading page", -1 } };
    for (const auto& placement : placements) {
        for (const auto& page : pages) {
            QTest::addRow("%s, %s", placement.name, page.name)
                << int(placement.placement) << QString::fromLatin1(page.name) << page.titles << true;
        }
    }
    QTest::newRow("panel in the middle, three titles, panel made before it joins the host")
        << int(Placement::Middle) << QStringLiteral("three titles") << 3 << false;
    QTest::newRow("panel first, three titles, panel made before it joins the host")
        << int(Placement::First) << QStringLiteral("three titles") << 3 << false;
}

void TestPanelKeyboard::tabOrder()
{
    QFETCH(int, placement);
    QFETCH(int, titles);
    QFETCH(bool, madeInHost);

    makeHostedPanel(madeInHost, Placement(placement));
    PanelProbe probe(m_panel.get());
    QStringList panelStops;
    if (titles < 0) {
        // Change waits for an answer that does not come: the page has no control but customer service.
        QVERIFY(m_service.script({ QJsonObject { { QStringLiteral("action"), QStringLiteral("never") } } }));
        probe.changeButton()->click();
        QCOMPARE(probe.page(), 0);
    } else {
        feed(articles(titles));
        panelStops << QStringLiteral("Change");
        for (int row = 0; row < titles; ++row) {
            panelStops << QStringLiteral("title %1").arg(row);
        }
        if (titles > 0) {
            panelStops << QStringLiteral("More");
        }
    }
    panelStops << QStringLiteral("customer service");

    // The whole window's ring, in the order the host made its widgets.
    QStringList ring;
    switch (Placement(placement)) {
    case Placement::First:
        ring << panelStops << QStringLiteral("host after") << QStringLiteral("host OK");
        break;
    case Placement::Middle:
        ring << QStringLiteral("host before") << panelStops << QStringLiteral("host after")
             << QStringLiteral("host OK");
        break;
    case Placement::Last:
        ring << QStringLiteral("host before") << QStringLiteral("host OK") << panelStops;
        break;
    }
    QWidget* start = m_before ? static_cast<QWidget*>(m_before) : m_after;
    start->setFocus(Qt::TabFocusReason);
    const QString startName = focusName();
    const int startIndex = ring.indexOf(startName);
    QVERIFY2(startIndex >= 0, qPrintable(startName));

    // Two laps each way: a chain that is not one ring shows only on the second lap.
    QStringList expected;
    QStringList forward;
    for (int press = 1; press <= 2 * ring.size(); ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward << focusName();
        expected << ring.at((startIndex + press) % ring.size());
    }
    QCOMPARE(forward, expected);

    expected.clear();
    QStringList backward;
    for (int press = 1; press <= 2 * ring.size(); ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        backward << focusName();
        expected << ring.at(((startIndex - press) % ring.size() + ring.size()) % ring.size());
    }
    QCOMPARE(backward, expected);
}

void TestPanelKeyboard::onlyControlsTakeFocus()
{
    makeHostedPanel();
    feed(articles(3));
    PanelProbe probe(m_panel.get());
    // The entries of the first answer's rows go with the event loop.
    QTRY_COMPARE(m_panel->findChildren<LumListItem*>().size(), 3);

    QStringList takingFocus;
    for (QWidget* widget : m_panel->findChildren<QWidget*>()) {
        if (widget->focusPolicy() != Qt::NoFocus) {
            QCOMPARE(widget->focusPolicy(), Qt::TabFocus);
            widget->setFocus(Qt::OtherFocusReason);
            takingFocus << focusName();
        }
    }
    takingFocus.sort();
    QCOMPARE(takingFocus,
        (QStringList { QStringLiteral("Change"), QStringLiteral("More"), QStringLiteral("customer service"),
            QStringLiteral("title 0"), QStringLiteral("title 1"), QStringLiteral("title 2") }));
    QCOMPARE(m_panel->focusPolicy(), Qt::NoFocus);
}

void TestPanelKeyboard::clickLeavesHostFocus_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("Change") << QStringLiteral("Change");
    QTest::newRow("title") << QStringLiteral("title 1");
    QTest::newRow("More") << QStringLiteral("More");
    QTest::newRow("customer service") << QStringLiteral("customer service");
}

void TestPanelKeyboard::clickLeavesHostFocus()
{
    QFETCH(QString, control);

    makeHostedPanel();
    feed(articles(3), QStringLiteral("https://help.example.com/more"));
    // Found the way a user finds it, then clicked from the host's field: the click works, the field keeps the focus.
    QVERIFY2(tabTo(control), qPrintable(focusName()));
    QWidget* target = QApplication::focusWidget();
    m_before->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(target, Qt::LeftButton);
    QCOMPARE(focusName(), QStringLiteral("host before"));
    const bool opensLink = control != QLatin1String("Change");
    QCOMPARE(m_recorder.urls.size(), opensLink ? 1 : 0);
    QCOMPARE(PanelProbe(m_panel.get()).page(), opensLink ? 1 : 0);
}

void TestPanelKeyboard::keyActivates_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("url");

    const struct
    {
        const char* name;
        int key;
        int modifiers;
    } keys[] = {
        { "Space", Qt::Key_Space, Qt::NoModifier },
        { "Return", Qt::Key_Return, Qt::NoModifier },
        { "keypad Enter", Qt::Key_Enter, Qt::KeypadModifier },
    };
    const struct
    {
        const char* control;
        const char* url;
    } controls[] = {
        { "title 0", "https://help.example.com/a/0" },
        { "title 2", "https://help.example.com/a/2" },
        { "More", "https://help.example.com/more" },
        { "customer service", LUM_CHAT_URL },
        { "Change", "" },
    };
    for (const auto& control : controls) {
        for (const auto& key : keys) {
            QTest::addRow("%s on %s", key.name, control.control)
                << QString::fromLatin1(control.control) << key.key << key.modifiers << QString::fromLatin1(control.url);
        }
    }
}

void TestPanelKeyboard::keyActivates()
{
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, url);

    makeHostedPanel();
    feed(articles(3), QStringLiteral("https://help.example.com/more"));
    const int requestsBefore = m_service.requests().size();
    QVERIFY2(tabTo(control), qPrintable(focusName()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    PanelProbe probe(m_panel.get());
    if (url.isEmpty()) {
        // Change: the next page is on its way.
        QCOMPARE(probe.page(), 0);
        QVERIFY(!probe.changeButton()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(m_service.requests().size(), requestsBefore + 1, kAnswerTimeoutMs);
        QVERIFY(m_recorder.urls.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(probe.changeButton()->isEnabled(), kAnswerTimeoutMs);
    } else {
        QCOMPARE(m_recorder.urls, (QList<QUrl> { QUrl(url) }));
        QCOMPARE(probe.page(), 1);
        QCOMPARE(focusName(), control);
    }
}

void TestPanelKeyboard::changeByKeyKeepsFocusInPanel_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("whileLoading");
    QTest::addColumn<QString>("afterAnswer");

    QTest::newRow("no key: back on Change") << 0 << 0 << QStringLiteral("panel") << QStringLiteral("Change");
    QTest::newRow("Space again does nothing")
        << int(Qt::Key_Space) << 0 << QStringLiteral("panel") << QStringLiteral("Change");
    QTest::newRow("Return again does nothing")
        << int(Qt::Key_Return) << 0 << QStringLiteral("panel") << QStringLiteral("Change");
    QTest::newRow("Tab goes on from Change")
        << int(Qt::Key_Tab) << 0 << QStringLiteral("customer service") << QStringLiteral("customer service");
    QTest::newRow("Shift+Tab goes back from Change")
        << int(Qt::Key_Tab) << int(Qt::ShiftModifier) << QStringLiteral("host before") << QStringLiteral("host before");
}

void TestPanelKeyboard::changeByKeyKeepsFocusInPanel()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, whileLoading);
    QFETCH(QString, afterAnswer);

    makeHostedPanel();
    feed(articles(3));
    // The answer comes through the event loop, which nothing below runs until the wait for it: every key meets
    // the loading page.
    PanelProbe probe(m_panel.get());
    QVERIFY2(tabTo(QStringLiteral("Change")), qPrintable(focusName()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(probe.page(), 0);
    QVERIFY(!probe.changeButton()->isEnabled());
    // Held by the panel in Change's place: not lost, not in the host, not on the customer-service button.
    QCOMPARE(focusName(), QStringLiteral("panel"));
    // And seen there: a ring in the highlight colour around Change.
    const QImage held = m_panel->grab(probe.changeButton()->geometry()).toImage();
    const QRgb ring = m_panel->palette().color(QPalette::Highlight).rgb();
    int ringPixels = 0;
    for (int x = 0; x < held.width(); ++x) {
        ringPixels += held.pixel(x, 0) == ring;
        ringPixels += held.pixel(x, held.height() - 1) == ring;
    }
    QVERIFY2(ringPixels > held.width(), qPrintable(QString::number(ringPixels)));

    if (key != 0) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    }
    QCOMPARE(focusName(), whileLoading);
    // A second Space or Enter went nowhere: not to the host, not to its default button. (Shift, pressed on its own
    // before Tab, may reach the host, as it does from any control that has no use for it.)
    for (int activating : { Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter }) {
        QVERIFY(!m_host->keys.contains(activating));
    }
    QCOMPARE(m_host->defaultPresses, 0);
    QTRY_VERIFY_WITH_TIMEOUT(probe.changeButton()->isEnabled(), kAnswerTimeoutMs);
    QCOMPARE(probe.page(), 1);
    QCOMPARE(focusName(), afterAnswer);
    QVERIFY(m_recorder.urls.isEmpty());
    QCOMPARE(m_service.requests().size(), 2);
    if (afterAnswer == QLatin1String("Change")) {
        // The new page's titles follow Change, not the ones it replaced.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("title 0"));
        QCOMPARE(probe.entryButton(0)->isVisible(), true);
    }
}

void TestPanelKeyboard::cutTitleShownOnFocus()
{
    makeHostedPanel();
    const QString longTitle = QStringLiteral("How to reconnect the label printer after a driver update on a shared "
                                             "workstation");
    feed({ { longTitle, QStringLiteral("https://help.example.com/long") },
        { QStringLiteral("Print an invoice"), QStringLiteral("https://help.example.com/short") } });
    QVERIFY2(tabTo(QStringLiteral("Change")), qPrintable(focusName()));
    // Pressed and let go as a user does: the release reaches the control that has the focus by then.
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(focusName(), QStringLiteral("title 0"));
    QTRY_VERIFY(shownToolTip());
    // Still there after Qt's own time to hide a tip that a key ended.
    QTest::qWait(400);
    QVERIFY(shownToolTip());
    QTextDocument tip;
    tip.setHtml(qobject_cast<QLabel*>(shownToolTip())->text());
    QCOMPARE(tip.toPlainText(), longTitle);
    // A title shown whole needs none.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(focusName(), QStringLiteral("title 1"));
    QTRY_VERIFY(!shownToolTip());

    // The focus mark is seen and keeps clear of the title's letters: no pixel of it touches one.
    PanelProbe probe(m_panel.get());
    QPushButton* title = probe.entryButton(1);
    const QImage row = m_panel->grab(QRect(title->mapTo(m_panel.get(), QPoint()), title->size()))
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
    const QRgb accent = qRgb(0x17, 0x66, 0xdb);
    int markPixels = 0;
    for (int y = 0; y < row.height(); ++y) {
        for (int x = 0; x < row.width(); ++x) {
            if (row.pixel(x, y) != accent) {
                continue;
            }
            ++markPixels;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const QPoint next(x + dx, y + dy);
                    const bool letter
                        = row.rect().contains(next) && row.pixel(next) != accent && qGray(row.pixel(next)) < 160;
                    QVERIFY2(!letter, qPrintable(QStringLiteral("mark at %1,%2").arg(x).arg(y)));
                }
            }
        }
    }
    QVERIFY(markPixels >= row.width());
}

QTEST_MAIN(TestPanelKeyboard)
#include "tst_panelkeyboard.moc"
