// The panel as a screen reader meets it: the accessibility tree from the host's window, and the page changes it
// is told of.
#include "accessibilityon.h"
#include "panelfixture.h"
#include "panelprobe.h"

#include <QtCore/QJsonObject>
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
void recordAccessibleEvent(QAccessibleEvent* event)
{
    if (event->type() == QAccessible::NameChanged) {
        if (const auto* label = qobject_cast<QLabel*>(event->object())) {
            g_renamedLabels << label->text();
        }
    }
}

} // namespace

class TestPanelAccessibility : public PanelFixture
{
    Q_OBJECT

private Q_SLOTS:
    void accessibilityTree();
    void pageChangesAnnounced();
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

    // Every title once, by its full name, as a link or button, with a press that opens it as a click does; the
    // list holds nothing else.
    for (int row = 0; row < list.size(); ++row) {
        QList<QAccessibleInterface*> found;
        for (const AccessibleNode& node : tree) {
            if (node.iface->text(QAccessible::Name) == list.at(row).title) {
                found << node.iface;
            }
        }
        QVERIFY2(found.size() == 1, qPrintable(list.at(row).title + QLatin1Char('\n') + dump));
        QAccessibleInterface* title = found.first();
        QVERIFY(title->role() == QAccessible::Link || title->role() == QAccessible::Button);
        QVERIFY2(accessibleActions(title).contains(QAccessibleActionInterface::pressAction()), qPrintable(dump));
        QCOMPARE(title->object(), probe.entryButton(row));
        QCOMPARE(title->parent()->object(), probe.list());
        m_recorder.urls.clear();
        title->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(m_recorder.urls, (QList<QUrl> { QUrl(list.at(row).urlLink) }));
    }
    QAccessibleInterface* listIface = QAccessible::queryAccessibleInterface(probe.list());
    QCOMPARE(listIface->childCount(), list.size());
    for (int index = 0; index < listIface->childCount(); ++index) {
        QCOMPARE(listIface->indexOfChild(listIface->child(index)), index);
    }
    for (const AccessibleNode& node : tree) {
        const bool namedOrActing
            = !node.iface->text(QAccessible::Name).isEmpty() || !accessibleActions(node.iface).isEmpty();
        QVERIFY2(namedOrActing || node.iface->role() != QAccessible::ListItem, qPrintable(dump));
    }
    // Each title is found where it is drawn.
    const QRect second = listIface->child(1)->rect();
    QCOMPARE(listIface->childAt(second.center().x(), second.center().y())->object(), probe.entryButton(1));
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

QTEST_MAIN(TestPanelAccessibility)
#include "tst_panelaccessibility.moc"
