// A host that loads the library and unloads it without making a panel: the library leaves the process, on Linux
// (where one GNU-unique symbol made the dynamic loader keep it for good) as on Windows.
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

QTEST_MAIN(TestUnload)
#include "tst_unload.moc"
