// The panel as a screen reader meets it: the accessibility tree from the host's window, and the page changes it
// is told of.
#include "accessibilityon.h"
#include "panel/lumuianotification_testing.h"
#include "panelfixture.h"
#include "panelprobe.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QScopeGuard>
#include <QtGui/QAccessible>
#include <QtTest/QtTest>

namespace {

// One node of the accessibility tree as a screen reader walks it from the host's window.
struct AccessibleNode
{
    QAccessibleInterface* iface;
    int depth;
};

QList<AccessibleNode> accessibleTree(QAccessibleInterface* root, int depth = 0)
{
    QList<AccessibleNode> nodes { { root, depth } };
    for (int index = 0; index < root->childCount(); ++index) {
        if (QAccessibleInterface* child = root->child(index)) {
            nodes << accessibleTree(child, depth + 1);
        }
    }
    return nodes;
}

QStringList accessibleActions(QAccessibleInterface* iface)
{
    QAccessibleActionInterface* actions = iface->actionInterface();
    return actions ? actions->actionNames() : QStringList();
}

// The tree as text, one node a line, for a failure message (and for reading what a screen reader gets).
QString dumpTree(const QList<AccessibleNode>& nodes)
{
    QString dump;
    for (const AccessibleNode& node : nodes) {
        const QAccessible::State state = node.iface->state();
        dump += QStringLiteral("%1%2 \"%3\" [%4]%5%6\n")
                    .arg(QString(2 * node.depth, QLatin1Char(' ')), QString::number(int(node.iface->role()), 16),
                        node.iface->text(QAccessible::Name), accessibleActions(node.iface).join(QLatin1Char(',')),
                        state.invisible ? QStringLiteral(" invisible") : QString(),
                        state.focusable ? QStringLiteral(" focusable") : QString());
    }
    return dump;
}

// The name changes that reach a screen reader, by the label's text at that moment.
QStringList g_renamedLabels;
// The notifications shown, by their name at that moment: what Orca speaks whatever has the focus.
QStringList g_shownNotifications;
#ifdef Q_OS_WIN
// The texts Windows' notification event was asked for, and those it took.
QStringList g_askedUiaTexts;
QStringList g_raisedUiaTexts;
#endif
void recordAccessibleEvent(QAccessibleEvent* event)
{
    if (event->type() == QAccessible::NameChanged) {
        if (const auto* label = qobject_cast<QLabel*>(event->object())) {
            g_renamedLabels << label->text();
        }
    }
    if (event->type() == QAccessible::ObjectShow && event->object()) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(event->object());
        if (iface && iface->role() == QAccessible::Notification) {
            g_shownNotifications << iface->text(QAccessible::Name);
        }
    }
}

QJsonObject normalReply()
{
    return QJsonObject { { QStringLiteral("action"), QStringLiteral("normal") } };
}

QJsonObject failedReply()
{
    return QJsonObject { { QStringLiteral("body"), QStringLiteral("Internal Server Error") },
        { QStringLiteral("status"), 500 }, { QStringLiteral("content_type"), QStringLiteral("text/plain") } };
}

QJsonObject emptyReply()
{
    return QJsonObject { { QStringLiteral("envelope"),
        QJsonObject { { QStringLiteral("pageCount"), 1 }, { QStringLiteral("seeMoreUrl"), QString() },
            { QStringLiteral("list"), QJsonArray() } } } };
}

} // namespace

class TestPanelAccessibility : public PanelFixture
{
    Q_OBJECT

private Q_SLOTS:
    void accessibilityTree();
    void pageChangesAnnounced();
    void panelIsNamedRegion_data();
    void panelIsNamedRegion();
    void statusMessagesShown_data();
    void statusMessagesShown();
    void focusThroughChange_data();
    void focusThroughChange();
    void headerTitleElided_data();
    void headerTitleElided();
};

void TestPanelAccessibility::accessibilityTree()
{
    makeHostedPanel();
    const QString longTitle = QStringLiteral("How to reconnect the label printer after a driver update on a shared "
                                             "workstation");
    QList<MSG_INFO> list = articles(3);
    list.insert(1, { longTitle, QStringLiteral("https://help.example.com/long") });
    feed(list, QStringLiteral("https://help.example.com/more"));
    PanelProbe probe(m_panel.get());
    QVERIFY(probe.entryButton(1)->text() != longTitle);

    const QList<AccessibleNode> tree = accessibleTree(QAccessible::queryAccessibleInterface(m_host.get()));
    const QString dump = dumpTree(tree);
    if (qEnvironmentVariableIsSet("LUM_DUMP_ACCESSIBILITY")) {
        qInfo().noquote() << dump;
    }

    // The panel is named as its header reads; its children come in reading order.
    QAccessibleInterface* panel = nullptr;
    for (const AccessibleNode& node : tree) {
        if (node.iface->object() == m_panel.get()) {
            panel = node.iface;
        }
    }
    QVERIFY2(panel, qPrintable(dump));
    QCOMPARE(panel->text(QAccessible::Name), QStringLiteral("Knowledge Base"));
    QList<QObject*> children;
    for (int index = 0; index < panel->childCount(); ++index) {
        children << panel->child(index)->object();
    }
    const QList<QObject*> readingOrder { probe.titleLabel(), probe.changeButton(), probe.stack(),
        probe.guaranteeButton() };
    int previous = -1;
    for (QObject* object : readingOrder) {
        const int at = children.indexOf(object);
        QVERIFY2(at > previous, qPrintable(dump));
        previous = at;
    }

    // The panel is a region that screen readers name on entering it, not a layout-only container.
    QCOMPARE(panel->role(), QAccessible::Grouping);

    // Every title once, by its full name, as a link or button, with a press that opens it as a click does, inside
    // a list item of the same name; the list holds nothing else.
    for (int row = 0; row < list.size(); ++row) {
        QList<QAccessibleInterface*> found;
        QList<QAccessibleInterface*> items;
        for (const AccessibleNode& node : tree) {
            if (node.iface->text(QAccessible::Name) == list.at(row).title) {
                (node.iface->role() == QAccessible::ListItem ? items : found) << node.iface;
            }
        }
        QVERIFY2(found.size() == 1, qPrintable(list.at(row).title + QLatin1Char('\n') + dump));
        QVERIFY2(items.size() == 1, qPrintable(list.at(row).title + QLatin1Char('\n') + dump));
        QAccessibleInterface* title = found.first();
        QVERIFY(title->role() == QAccessible::Link || title->role() == QAccessible::Button);
        QVERIFY2(accessibleActions(title).contains(QAccessibleActionInterface::pressAction()), qPrintable(dump));
        QCOMPARE(title->object(), probe.entryButton(row));
        QCOMPARE(title->parent()->object(), items.first()->object());
        QCOMPARE(items.first()->parent()->object(), probe.list());
        QCOMPARE(items.first()->childCount(), 1);
        QCOMPARE(items.first()->child(0)->object(), probe.entryButton(row));
        m_recorder.urls.clear();
        title->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(m_recorder.urls, (QList<QUrl> { QUrl(list.at(row).urlLink) }));
    }
    // Counted as a screen reader counts a list: its children with the role list item.
    QAccessibleInterface* listIface = QAccessible::queryAccessibleInterface(probe.list());
    QCOMPARE(listIface->childCount(), list.size());
    for (int index = 0; index < listIface->childCount(); ++index) {
        QCOMPARE(listIface->child(index)->role(), QAccessible::ListItem);
        QCOMPARE(listIface->child(index)->text(QAccessible::Name), list.at(index).title);
        QCOMPARE(listIface->indexOfChild(listIface->child(index)), index);
    }
    for (const AccessibleNode& node : tree) {
        const bool namedOrActing
            = !node.iface->text(QAccessible::Name).isEmpty() || !accessibleActions(node.iface).isEmpty();
        QVERIFY2(namedOrActing || node.iface->role() != QAccessible::ListItem, qPrintable(dump));
    }
    // Each title is found where it is drawn.
    const QRect second = listIface->child(1)->rect();
    QAccessibleInterface* hit = listIface->childAt(second.center().x(), second.center().y());
    QVERIFY(hit);
    QCOMPARE(hit->child(0)->object(), probe.entryButton(1));
}

void TestPanelAccessibility::pageChangesAnnounced()
{
    // Listening from the start, as a screen reader does: interfaces are made while the panel is built.
    g_renamedLabels.clear();
    const AccessibilityOn accessibility(recordAccessibleEvent);
    QVERIFY(accessibility.isOn());
    makeHostedPanel();
    PanelProbe probe(m_panel.get());
    QAccessibleInterface* listIface = QAccessible::queryAccessibleInterface(probe.list());
    feed(articles(2));
    QCOMPARE(listIface->childCount(), 2);
    QCOMPARE(listIface->child(0)->text(QAccessible::Name), QStringLiteral("Article 0"));

    const auto announced = [](const char* text) { return g_renamedLabels.contains(QLatin1String(text)); };
    g_renamedLabels.clear();
    QVERIFY(m_service.script({ QJsonObject { { QStringLiteral("action"), QStringLiteral("never") } } }));
    probe.changeButton()->click();
    QVERIFY(announced("Loading, please wait"));
    QVERIFY(!announced("Guide article is lost"));
    feed({});
    QCOMPARE(probe.page(), 2);
    QVERIFY(announced("Guide article is lost"));
}

void TestPanelAccessibility::panelIsNamedRegion_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("name");

    QTest::addColumn<QString>("otherLanguage");
    QTest::addColumn<QString>("pageCount");

    QTest::newRow("English") << QStringLiteral("en") << QStringLiteral("Knowledge Base") << QStringLiteral("zh")
                             << QStringLiteral("Articles on this page: 2");
    QTest::newRow("Chinese") << QStringLiteral("zh") << QStringLiteral("知识库") << QStringLiteral("en")
                             << QStringLiteral("本页文章：2 篇");
}

void TestPanelAccessibility::panelIsNamedRegion()
{
    QFETCH(QString, language);
    QFETCH(QString, name);
    QFETCH(QString, otherLanguage);
    QFETCH(QString, pageCount);

    m_panel = std::make_unique<LumKnowledge>(nullptr, language, QStringLiteral("dev"), QString(),
        QStringLiteral("CN.NORR.GROUP"), QStringLiteral("erp"), QStringLiteral("app"));
    QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(m_panel.get());
    QVERIFY(panel);
    QCOMPARE(panel->role(), QAccessible::Grouping);
    QCOMPARE(panel->text(QAccessible::Name), name);
    // The header's title reads the same, and its accessible name too.
    QCOMPARE(
        QAccessible::queryAccessibleInterface(PanelProbe(m_panel.get()).titleLabel())->text(QAccessible::Name), name);

    // A new page is told in the panel's language, also after a panel of another language was made.
    const LumKnowledge other(nullptr, otherLanguage, QStringLiteral("dev"), QString(), QStringLiteral("CN.NORR.GROUP"),
        QStringLiteral("erp"), QStringLiteral("app"));
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
    QTRY_VERIFY_WITH_TIMEOUT(PanelProbe(m_panel.get()).changeButton()->isEnabled(), kAnswerTimeoutMs);
    feed(articles(2));
    QStringList notifications;
    for (int index = 0; index < panel->childCount(); ++index) {
        if (panel->child(index)->role() == QAccessible::Notification) {
            notifications << panel->child(index)->text(QAccessible::Name);
        }
    }
    QCOMPARE(notifications, QStringList { pageCount });
}

void TestPanelAccessibility::statusMessagesShown_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QString>("focusBefore");
    QTest::addColumn<QString>("result");

    // A click leaves the focus where it was: the notifications say it all.
    QTest::newRow("a new page, clicked from the host")
        << normalReply() << QStringLiteral("host before") << QStringLiteral("articles");
    // The panel shows its empty page on a failure, and says its text. (The failure's warning comes once an hour per
    // kind: one row of it in this process.)
    QTest::newRow("a failure (HTTP 500), clicked from the host")
        << failedReply() << QStringLiteral("host before") << QStringLiteral("lost");
    QTest::newRow("an answer without articles, clicked from the host")
        << emptyReply() << QStringLiteral("host before") << QStringLiteral("lost");
    // The panel takes the focus from Change while it loads, and gives it back.
    QTest::newRow("a new page, Space on Change")
        << normalReply() << QStringLiteral("Change") << QStringLiteral("articles");
    // The new page's first title takes the focus and says itself.
    QTest::newRow("a new page, clicked from a title") << normalReply() << QStringLiteral("title 1") << QString();
}

void TestPanelAccessibility::statusMessagesShown()
{
    QFETCH(QJsonObject, reply);
    QFETCH(QString, focusBefore);
    QFETCH(QString, result);

    const AccessibilityOn accessibility(recordAccessibleEvent);
    QVERIFY(accessibility.isOn());
    makeHostedPanel();
    PanelProbe probe(m_panel.get());
    QTRY_COMPARE_WITH_TIMEOUT(probe.page(), 1, kAnswerTimeoutMs);
    QAccessibleInterface* notification = nullptr;
    QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(m_panel.get());
    for (int index = 0; index < panel->childCount(); ++index) {
        if (panel->child(index)->role() == QAccessible::Notification) {
            QVERIFY2(!notification, "more than one notification");
            notification = panel->child(index);
        }
    }
    QVERIFY(notification);
    QVERIFY(!notification->state().focusable);
    // The loading text labels the notification: a screen reader that reads the texts of the panel as it takes the
    // focus passes over it, and hears it once, from the notification.
    QLabel* loadingText = probe.stack()->widget(0)->findChild<QLabel*>(QStringLiteral("KnowledgeLabel12"));
    const auto labelled = QAccessible::queryAccessibleInterface(loadingText)->relations(QAccessible::AllRelations);
    QCOMPARE(labelled.size(), 1);
    QCOMPARE(labelled.first().first->object(), notification->object());

    g_shownNotifications.clear();
    QVERIFY(m_service.script({ reply }));
    if (reply.contains(QStringLiteral("status"))) {
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("the knowledge list request failed, the panel shows its empty page")));
    }
    QVERIFY2(tabTo(focusBefore), qPrintable(focusName()));
#ifdef Q_OS_WIN
    LumUiaNotification::setObserverForTesting([](const QString& text, bool raised) {
        g_askedUiaTexts << text;
        if (raised) {
            g_raisedUiaTexts << text;
        }
    });
    auto noObserver = qScopeGuard([] { LumUiaNotification::setObserverForTesting(nullptr); });
    const int askedBefore = g_askedUiaTexts.size();
#endif
    if (focusBefore == QLatin1String("Change")) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    } else {
        QTest::mouseClick(probe.changeButton(), Qt::LeftButton);
    }
    QCOMPARE(probe.page(), 0);
    // Its name is the loading text in every case, for a screen reader that walks the panel.
    QCOMPARE(notification->text(QAccessible::Name), QStringLiteral("Loading, please wait"));
    QStringList expected { QStringLiteral("Loading, please wait") };
    QCOMPARE(g_shownNotifications, expected);
    QTRY_VERIFY_WITH_TIMEOUT(probe.changeButton()->isEnabled(), kAnswerTimeoutMs);
    // Once per change, never once per row.
    QString message;
    if (result == QLatin1String("lost")) {
        QCOMPARE(probe.page(), 2);
        message = QStringLiteral("Guide article is lost");
        expected << message;
    } else {
        QCOMPARE(probe.page(), 1);
        QVERIFY(probe.list()->count() > 0);
        message = QStringLiteral("Articles on this page: %1").arg(probe.list()->count());
        if (!result.isEmpty()) {
            expected << message;
        }
    }
    QCOMPARE(g_shownNotifications, expected);
    QCOMPARE(notification->text(QAccessible::Name), message);
#ifdef Q_OS_WIN
    // Windows' notification event is asked for each message, also the one a title says as it takes the focus:
    // NVDA and Narrator may say less of the focus than Orca does. Those Windows raised are among them.
    const QStringList asked = g_askedUiaTexts;
    QCOMPARE(asked.mid(askedBefore), (QStringList { QStringLiteral("Loading, please wait"), message }));
    for (const QString& raised : qAsConst(g_raisedUiaTexts)) {
        QVERIFY2(asked.contains(raised), qPrintable(raised));
    }
#endif
    // Nothing more comes later.
    QTest::qWait(50);
    QCOMPARE(g_shownNotifications, expected);
}

void TestPanelAccessibility::focusThroughChange_data()
{
    QTest::addColumn<QString>("focusBefore");
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<QString>("focusAfter");

    QTest::newRow("Space on Change: back on Change") << QStringLiteral("Change") << true << QStringLiteral("Change");
    // The row the focus was in now holds another article: the new page's first title takes the focus.
    QTest::newRow("a click on Change from a title: the first title")
        << QStringLiteral("title 2") << false << QStringLiteral("title 0");
    QTest::newRow("a click on Change from More: back on Change")
        << QStringLiteral("More") << false << QStringLiteral("Change");
}

void TestPanelAccessibility::focusThroughChange()
{
    QFETCH(QString, focusBefore);
    QFETCH(bool, byKey);
    QFETCH(QString, focusAfter);

    makeHostedPanel();
    PanelProbe probe(m_panel.get());
    QTRY_COMPARE_WITH_TIMEOUT(probe.page(), 1, kAnswerTimeoutMs);
    QVERIFY(m_service.script({ normalReply() }));
    QVERIFY2(tabTo(focusBefore), qPrintable(focusName()));
    if (byKey) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    } else {
        QTest::mouseClick(probe.changeButton(), Qt::LeftButton);
    }
    QCOMPARE(probe.page(), 0);
    QVERIFY(!probe.changeButton()->isEnabled());
    // While the page loads, the focus is on something a screen reader can name and a user can see.
    QWidget* holder = QApplication::focusWidget();
    QVERIFY(holder);
    QVERIFY2(holder->isVisible(), qPrintable(focusName()));
    QVERIFY2(
        !QAccessible::queryAccessibleInterface(holder)->text(QAccessible::Name).isEmpty(), qPrintable(focusName()));
    QTRY_VERIFY_WITH_TIMEOUT(probe.changeButton()->isEnabled(), kAnswerTimeoutMs);
    QCOMPARE(focusName(), focusAfter);
}

void TestPanelAccessibility::headerTitleElided_data()
{
    QTest::addColumn<int>("fontPixels");
    QTest::addColumn<bool>("cut");

    QTest::newRow("a small font: whole") << 8 << false;
    QTest::newRow("a large font: ends in an ellipsis") << 40 << true;
}

void TestPanelAccessibility::headerTitleElided()
{
    QFETCH(int, fontPixels);
    QFETCH(bool, cut);

    makeHostedPanel();
    QLabel* title = PanelProbe(m_panel.get()).titleLabel();
    const QString full = QStringLiteral("Knowledge Base");
    const QString skin = m_panel->styleSheet();
    const auto setFontPixels = [this, &skin](int pixels) {
        m_panel->setStyleSheet(skin + QStringLiteral("\nQLabel#KnowledgeLabel14_2 { font-size: %1px; }").arg(pixels));
    };
    setFontPixels(fontPixels);
    QTRY_VERIFY(title->fontMetrics().horizontalAdvance(title->text()) <= title->contentsRect().width());
    const QString shown = title->text();
    const QChar ellipsis(0x2026);
    QCOMPARE(shown.endsWith(ellipsis), cut);
    if (cut) {
        // What is shown is the title's start, then the ellipsis: never a cut word without it.
        QVERIFY2(shown.size() > 1 && full.startsWith(shown.chopped(1)), qPrintable(shown));
        QVERIFY(title->fontMetrics().horizontalAdvance(full) > title->contentsRect().width());
    } else {
        QCOMPARE(shown, full);
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(title)->text(QAccessible::Name), full);

    // Elided anew as the font changes: a small one shows the whole title again.
    if (cut) {
        setFontPixels(8);
        QTRY_COMPARE(title->text(), full);
    }
}

QTEST_MAIN(TestPanelAccessibility)
#include "tst_panelaccessibility.moc"
