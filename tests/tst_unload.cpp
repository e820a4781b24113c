// A host that loads the library and unloads it without making a panel: the library leaves the process, on Linux
// (where one GNU-unique symbol made the dynamic loader keep it for good) as on Windows. Once a panel was made, the
// library stays: the application's end runs its code.
#include <QtCore/QLibrary>
#include <QtTest/QtTest>
#include <QtWidgets/QWidget>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using Factory = QWidget* (*)(QWidget*, const QString&, const QString&, const QString&, const QString&, const QString&,
    const QString&);

constexpr char kFactorySymbol[] = "_Z16konwledgetWidgetP7QWidgetRK7QStringS3_S3_S3_S3_S3_";

// Whether the library at @p path is mapped in this process, asked without loading it.
bool isLoaded(const QString& path)
{
#ifdef Q_OS_WIN
    return GetModuleHandleW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16())) != nullptr;
#else
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) {
        return false;
    }
    // The reference that RTLD_NOLOAD took.
    dlclose(handle);
    return true;
#endif
}

} // namespace

class TestUnload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unloadedWithoutPanel_data();
    void unloadedWithoutPanel();
    // Last: the library stays in the process from then on.
    void staysLoadedOnceAPanelWasMade();
};

void TestUnload::unloadedWithoutPanel_data()
{
    QTest::addColumn<bool>("lookUpFactory");

    QTest::newRow("loaded only") << false;
    QTest::newRow("its factory looked up") << true;
    // Unloaded once, the library loads again and leaves again.
    QTest::newRow("loaded a second time, its factory looked up") << true;
}

void TestUnload::unloadedWithoutPanel()
{
    QFETCH(bool, lookUpFactory);

    const QString path = QStringLiteral(LUM_PLUGIN_FILE);
    QVERIFY(!isLoaded(path));
    QLibrary library(path);
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    QVERIFY(isLoaded(path));
    if (lookUpFactory) {
        QVERIFY2(reinterpret_cast<Factory>(library.resolve(kFactorySymbol)), qPrintable(library.errorString()));
    }
    QVERIFY2(library.unload(), qPrintable(library.errorString()));
    QVERIFY2(!isLoaded(path), "the library is still mapped after its last reference was let go");
}

void TestUnload::staysLoadedOnceAPanelWasMade()
{
    // A proxy of the environment: the system's proxy look-up, whose thread also keeps the library loaded, is never
    // asked, so only the panel's own hold on it is tested. Nothing answers at either address.
    qputenv("https_proxy", "http://127.0.0.1:1");
    qputenv("LUM_KNOWLEDGE_BASE_URL", "https://127.0.0.1:1/");
    const QString path = QStringLiteral(LUM_PLUGIN_FILE);
    QLibrary library(path);
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    const auto factory = reinterpret_cast<Factory>(library.resolve(kFactorySymbol));
    QVERIFY2(factory, qPrintable(library.errorString()));
    delete factory(nullptr, QStringLiteral("en"), QStringLiteral("dev"), QString(), QStringLiteral("CN.NORR.GROUP"),
        QStringLiteral("erp"), QStringLiteral("app"));
    library.unload();
    // Unmapped, the application's end would call into the library's freed pages as this test ends.
    QVERIFY2(isLoaded(path), "the library left the process though the application's end still runs its code");
}

QTEST_MAIN(TestUnload)
#include "tst_unload.moc"
