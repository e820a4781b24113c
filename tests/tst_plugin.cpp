// The library as a host uses it: loaded at run time, the panel made through the exported factory.
#include "standinservice.h"

#include <QtCore/QLibrary>
#include <QtTest/QtTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

namespace {

using Factory = QWidget* (*)(QWidget*, const QString&, const QString&, const QString&, const QString&, const QString&,
    const QString&);

// The factory has C++ linkage, so its symbol carries its parameter types; this is its name in the Itanium
// C++ ABI (GCC, Clang, MinGW).
constexpr char kFactorySymbol[] = "_Z16konwledgetWidgetP7QWidgetRK7QStringS3_S3_S3_S3_S3_";

} // namespace

class TestPlugin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void factoryBuildsPanel();
    void parentOwnsPanel();

private:
    StandinService m_service;
    QLibrary m_library { QStringLiteral(LUM_PLUGIN_FILE) };
    Factory m_factory = nullptr;
};

void TestPlugin::initTestCase()
{
    QString error;
    QVERIFY2(m_service.start(&error), qPrintable(error));
    QVERIFY2(m_library.load(), qPrintable(m_library.errorString()));
    m_factory = reinterpret_cast<Factory>(m_library.resolve(kFactorySymbol));
    QVERIFY2(m_factory, qPrintable(m_library.errorString()));
    // Only the panel and the factory are exported; the worker and the helpers stay inside.
    QVERIFY(!m_library.resolve("_Z16setServiceParamsRK7QStringS1_S1_S1_S1_S1_"));
}

void TestPlugin::factoryBuildsPanel()
{
    QScopedPointer<QWidget> panel(m_factory(nullptr, QStringLiteral("en"), QStringLiteral("dev"), QString(),
        QStringLiteral("CN.NORR.GROUP"), QStringLiteral("erp"), QStringLiteral("app")));
    QVERIFY(panel);
    QCOMPARE(panel->metaObject()->className(), "LumKnowledge");
    QCOMPARE(panel->objectName(), QStringLiteral("KnowledgeWidget"));
    QCOMPARE(panel->maximumWidth(), 182);
    auto* stack = panel->findChild<QStackedWidget*>();
    QVERIFY(stack);
    QCOMPARE(stack->currentIndex(), 0);

    QPushButton* change = nullptr;
    for (QPushButton* button : panel->findChildren<QPushButton*>(QStringLiteral("KnowledgeChangeBtn"))) {
        if (!stack->isAncestorOf(button)) {
            change = button;
        }
    }
    QVERIFY(change);
    QVERIFY(!change->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(change->isEnabled(), 10000);
    QCOMPARE(stack->currentIndex(), 1);
    QCOMPARE(m_service.requests().size(), 1);
}

void TestPlugin::parentOwnsPanel()
{
    auto* host = new QWidget;
    QPointer<QWidget> panel = m_factory(host, QStringLiteral("zh"), QStringLiteral("dev"), QString(),
        QStringLiteral("CN.NORR.GROUP"), QStringLiteral("erp"), QStringLiteral("app"));
    QCOMPARE(panel->parentWidget(), host);
    delete host;
    QVERIFY(panel.isNull());
}

QTEST_MAIN(TestPlugin)
#include "tst_plugin.moc"
