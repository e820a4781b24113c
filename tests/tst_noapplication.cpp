// A process whose Qt has no application object, as a host of the other Qt major version is to this library: the
// factory must say so and return no panel instead of aborting the host in QWidget's constructor.
#include "testlog.h"

#include <QtCore/QLibrary>
#include <QtTest/QtTest>
#include <QtWidgets/QWidget>

namespace {

using Factory = QWidget* (*)(QWidget*, const QString&, const QString&, const QString&, const QString&, const QString&,
    const QString&);

constexpr char kFactorySymbol[] = "_Z16konwledgetWidgetP7QWidgetRK7QStringS3_S3_S3_S3_S3_";

} // namespace

class TestNoApplication : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void factoryRefusesWithoutApplication();
};

void TestNoApplication::factoryRefusesWithoutApplication()
{
    QVERIFY(!QCoreApplication::instance());
    QLibrary library(QStringLiteral(LUM_PLUGIN_FILE));
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    const auto factory = reinterpret_cast<Factory>(library.resolve(kFactorySymbol));
    QVERIFY2(factory, qPrintable(library.errorString()));

    LogCapture log;
    QWidget* panel = factory(nullptr, QStringLiteral("en"), QStringLiteral("dev"), QString(),
        QStringLiteral("CN.NORR.GROUP"), QStringLiteral("erp"), QStringLiteral("app"));
    QCOMPARE(panel, nullptr);

    const QVector<LogCapture::Line> lines = log.taken();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().type, QtCriticalMsg);
    QVERIFY2(lines.first().text.contains(QLatin1String("no QApplication of Qt " QT_VERSION_STR)),
        qPrintable(lines.first().text));
    QVERIFY2(lines.first().text.contains(QLatin1String("built for its own Qt")), qPrintable(lines.first().text));
}

// No application object at all, as the library's Qt sees a host of the other Qt.
QTEST_APPLESS_MAIN(TestNoApplication)
#include "tst_noapplication.moc"
