// Resource directories below the executable, the style sheet, and the translations, each laid out by the test
// itself in this test's own application directory.
#include "env/apppaths.h"
#include "env/stylesheet.h"
#include "env/translatorregistry.h"
#include "lumknowledge.h"
#include "panelprobe.h"
#include "service/lumknowledgehttp.h"
#include "standinservice.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTranslator>
#include <QtTest/QtTest>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

struct PanelTexts
{
    QString title, change, more, loading, lost, refresh;
};

PanelTexts textsOf(QWidget* panel)
{
    PanelProbe probe(panel);
    const QString name = QStringLiteral("KnowledgeLabel12");
    const auto loading = probe.stack()->widget(0)->findChildren<QLabel*>(name);
    const auto empty = probe.stack()->widget(2)->findChildren<QLabel*>(name);
    if (loading.size() != 1 || empty.size() != 2) {
        const QString broken = QStringLiteral("<unexpected page labels>");
        return { broken, broken, broken, broken, broken, broken };
    }
    return { probe.titleLabel()->text(), probe.changeButton()->text(), probe.moreButton()->text(),
        loading.first()->text(), empty.at(0)->text(), empty.at(1)->text() };
}

// Whether "Resources" and "resources" are two names in @p dir: not on Windows' file systems.
bool caseSensitiveFileNames(const QString& dir)
{
    const QString probe = dir + QStringLiteral("/CaseProbe");
    if (!writeFile(probe, "x")) {
        return true;
    }
    const bool sensitive = !QFile::exists(dir + QStringLiteral("/caseprobe"));
    QFile::remove(probe);
    return sensitive;
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void pathsBelowExecutable();
    void nativeSeparators_data();
    void nativeSeparators();
    void resourcesFoundThroughNativePath();
    void missingResourcesLeaveFeaturesOut();
    void lowerCaseResourcesIsNotFound();
    void styleSheetText_data();
    void styleSheetText();
    void panelTakesStyleSheet();
    void panelPaintsItsBackground();
    void panelTexts_data();
    void panelTexts();
    void earlierPanelKeepsItsTexts();
    void loadTranslator_data();
    void loadTranslator();

private:
    LumKnowledge* newPanel(const QString& language);

    QString m_appDir;
    StandinService m_service;
};

void TestResources::initTestCase()
{
    QString error;
    QVERIFY2(m_service.start(&error), qPrintable(error));
    m_appDir = QCoreApplication::applicationDirPath();
    // This executable has a directory of its own; whatever an earlier run left there goes first.
    QDir(m_appDir + QStringLiteral("/Resources")).removeRecursively();
    QDir(m_appDir + QStringLiteral("/resources")).removeRecursively();
}

void TestResources::cleanupTestCase()
{
    QDir(m_appDir + QStringLiteral("/Resources")).removeRecursively();
    QDir(m_appDir + QStringLiteral("/resources")).removeRecursively();
}

LumKnowledge* TestResources::newPanel(const QString& language)
{
    return new LumKnowledge(nullptr, language, QStringLiteral("dev"), QString(), QStringLiteral("CN.NORR.GROUP"),
        QStringLiteral("erp"), QStringLiteral("app"));
}

void TestResources::pathsBelowExecutable()
{
    const AppPaths paths(QStringLiteral("/opt/host/bin"));
    QCOMPARE(paths.languageDir(), QStringLiteral("/opt/host/bin/Resources/language"));
    QCOMPARE(paths.skinDir(), QStringLiteral("/opt/host/bin/Resources/skin"));

    QCOMPARE(appPaths().skinDir(), m_appDir + QStringLiteral("/Resources/skin"));
    QCOMPARE(&appPaths(), &appPaths());
}

void TestResources::missingResourcesLeaveFeaturesOut()
{
    QScopedPointer<LumKnowledge> panel(newPanel(QStringLiteral("en")));
    PanelProbe probe(panel.data());
    QCOMPARE(panel->styleSheet(), QString());
    QVERIFY(probe.changeButton()->icon().pixmap(16, 16).isNull());
    QVERIFY(probe.moreButton()->icon().pixmap(16, 16).isNull());
    QVERIFY(!panel->findChild<QMovie*>()->isValid());
    const PanelTexts texts = textsOf(panel.data());
    QCOMPARE(texts.title, QString());
    QCOMPARE(texts.change, QString());
    QCOMPARE(texts.refresh, QString());
    QVERIFY(!translatorRegistry().translator(QStringLiteral("zh")));
    QVERIFY(!translatorRegistry().translator(QStringLiteral("en")));
    QCOMPARE(probe.stack()->count(), 3);
}

void TestResources::nativeSeparators_data()
{
    QTest::addColumn<QString>("appDir");
    QTest::addColumn<QString>("skinDir");

    QTest::newRow("directory with a space and Chinese")
        << QStringLiteral("/opt/知识 host/bin") << QStringLiteral("/opt/知识 host/bin/Resources/skin");
#ifdef Q_OS_WIN
    QTest::newRow("drive letter, forward slashes")
        << QStringLiteral("C:/Program Files/Host") << QStringLiteral("C:/Program Files/Host/Resources/skin");
    QTest::newRow("drive letter, backslashes")
        << QStringLiteral("C:\\Program Files\\Host") << QStringLiteral("C:/Program Files/Host/Resources/skin");
    QTest::newRow("network share") << QStringLiteral("\\\\server\\apps\\Host")
                                   << QStringLiteral("//server/apps/Host/Resources/skin");
#endif
}

void TestResources::nativeSeparators()
{
    QFETCH(QString, appDir);
    QFETCH(QString, skinDir);

    const AppPaths paths(appDir);
    QCOMPARE(paths.skinDir(), skinDir);
    QCOMPARE(paths.languageDir(), skinDir.chopped(4) + QStringLiteral("language"));
}

void TestResources::resourcesFoundThroughNativePath()
{
    // The executable's directory as the platform writes it (backslashes on Windows) still finds the files, and
    // the style sheet's placeholder becomes a path with forward slashes.
    const AppPaths paths(QDir::toNativeSeparators(m_appDir));
    QVERIFY(writeFile(m_appDir + QStringLiteral("/Resources/skin/style_k.css"), "a{image:url($StyleName$/x.png)}"));
    QString styleSheet;
    QVERIFY(loadStyleSheet(paths.skinDir(), styleSheet));
    QCOMPARE(styleSheet, QStringLiteral("a{image:url(%1/Resources/skin/x.png)}").arg(m_appDir));
    QVERIFY(!styleSheet.contains(QLatin1Char('\\')));
    QVERIFY(QFile::remove(m_appDir + QStringLiteral("/Resources/skin/style_k.css")));
}

void TestResources::lowerCaseResourcesIsNotFound()
{
    if (!caseSensitiveFileNames(m_appDir)) {
        QSKIP("Resources and resources are one directory on this file system");
    }
    QVERIFY(writeFile(m_appDir + QStringLiteral("/resources/skin/style_k.css"), "#KnowledgeWidget { color: red; }"));
    QScopedPointer<LumKnowledge> panel(newPanel(QStringLiteral("en")));
    QCOMPARE(panel->styleSheet(), QString());
    QDir(m_appDir + QStringLiteral("/resources")).removeRecursively();
}

void TestResources::styleSheetText_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("text");

    QTest::newRow("placeholder three times")
        << QByteArray("a{image:url($StyleName$/images/x.png)} b{image:url($StyleName$/y.png)} c{x:$StyleName$}")
        << QStringLiteral("a{image:url(SKIN/images/x.png)} b{image:url(SKIN/y.png)} c{x:SKIN}");
    QTest::newRow("other letter case stays")
        << QByteArray("$stylename$ $STYLENAME$ $StyleName$") << QStringLiteral("$stylename$ $STYLENAME$ SKIN");
    QByteArray withNul(99, 'a');
    withNul.append('\0').append("#KnowledgeWidget{}");
    QTest::newRow("NUL as 100th byte") << withNul << QString(99, QLatin1Char('a'));
    QTest::newRow("line endings kept") << QByteArray("a{}\r\nb{}\r\n") << QStringLiteral("a{}\r\nb{}\r\n");
    QTest::newRow("UTF-8") << QByteArray("/* 知识库 */") << QStringLiteral("/* 知识库 */");
    QTest::newRow("empty file") << QByteArray() << QString();
}

void TestResources::styleSheetText()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, text);

    QTemporaryDir skin;
    QVERIFY(writeFile(skin.path() + QStringLiteral("/style_k.css"), file));
    QString styleSheet = QStringLiteral("untouched");
    QVERIFY(loadStyleSheet(skin.path(), styleSheet));
    QCOMPARE(styleSheet, QString(text).replace(QStringLiteral("SKIN"), skin.path()));

    QTemporaryDir empty;
    styleSheet = QStringLiteral("untouched");
    QVERIFY(!loadStyleSheet(empty.path(), styleSheet));
    QCOMPARE(styleSheet, QStringLiteral("untouched"));
}

void TestResources::panelTakesStyleSheet()
{
    const QString file = m_appDir + QStringLiteral("/Resources/skin/style_k.css");
    QVERIFY(writeFile(file, "QLabel#KnowledgeImageLabel { image: url($StyleName$/images/x.png); }"));
    QScopedPointer<LumKnowledge> first(newPanel(QStringLiteral("en")));
    QScopedPointer<LumKnowledge> second(newPanel(QStringLiteral("en")));
    const QString expected
        = QStringLiteral("QLabel#KnowledgeImageLabel { image: url(%1/Resources/skin/images/x.png); }").arg(m_appDir);
    QCOMPARE(first->styleSheet(), expected);
    QCOMPARE(second->styleSheet(), expected);

    // Every panel reads the file again.
    QVERIFY(writeFile(file, "#KnowledgeWidget { border: none; }"));
    QScopedPointer<LumKnowledge> third(newPanel(QStringLiteral("en")));
    QCOMPARE(third->styleSheet(), QStringLiteral("#KnowledgeWidget { border: none; }"));
    QVERIFY(QFile::remove(file));
}

void TestResources::panelPaintsItsBackground()
{
    const QString file = m_appDir + QStringLiteral("/Resources/skin/style_k.css");
    QVERIFY(writeFile(file, "#KnowledgeWidget { background-color: rgb(10, 120, 200); }"));
    QScopedPointer<LumKnowledge> panel(newPanel(QStringLiteral("en")));
    panel->resize(182, 500);
    const QImage image = panel->grab().toImage();
    QCOMPARE(image.pixelColor(5, 200), QColor(10, 120, 200));
    QVERIFY(QFile::remove(file));
}

void TestResources::panelTexts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("headerLanguage");

    QTest::newRow("zh") << QStringLiteral("zh")
                        << QStringList { QStringLiteral("知识库"), QStringLiteral("换一换"), QStringLiteral("更多"),
                               QStringLiteral("加载中，请稍候"), QStringLiteral("指南文章走丢了"),
                               QStringLiteral("点击换一换按钮刷新") }
                        << QStringLiteral("zh_CN");
    QTest::newRow("en") << QStringLiteral("en")
                        << QStringList { QStringLiteral("Knowledge Base"), QStringLiteral("Change"),
                               QStringLiteral("More"), QStringLiteral("Loading, please wait"),
                               QStringLiteral("Guide article is lost"),
                               QStringLiteral("Click change button to refresh") }
                        << QStringLiteral("en_US");
    const QStringList empty = QVector<QString>(6).toList();
    QTest::newRow("fr") << QStringLiteral("fr") << empty << QStringLiteral("en_US");
    QTest::newRow("ZH") << QStringLiteral("ZH") << empty << QStringLiteral("en_US");
    QTest::newRow("zh_CN") << QStringLiteral("zh_CN") << empty << QStringLiteral("en_US");
    QTest::newRow("empty code") << QString() << empty << QStringLiteral("en_US");
}

void TestResources::panelTexts()
{
    QFETCH(QString, language);
    QFETCH(QStringList, texts);
    QFETCH(QString, headerLanguage);

    for (const char* name : { "lumknowledge_zh.qm", "lumknowledge_en.qm" }) {
        const QString target = m_appDir + QStringLiteral("/Resources/language/") + QLatin1String(name);
        if (!QFile::exists(target)) {
            QDir().mkpath(QFileInfo(target).absolutePath());
            QVERIFY(QFile::copy(QStringLiteral(LUM_BUILT_RESOURCES_DIR "/language/") + QLatin1String(name), target));
        }
    }
    QScopedPointer<LumKnowledge> panel(newPanel(language));
    const PanelTexts actual = textsOf(panel.data());
    QCOMPARE(
        (QStringList { actual.title, actual.change, actual.more, actual.loading, actual.lost, actual.refresh }), texts);
    QCOMPARE(serviceParams().language, headerLanguage);
    // Icons stay whatever the texts are.
    QCOMPARE(PanelProbe(panel.data()).stack()->count(), 3);
}

void TestResources::earlierPanelKeepsItsTexts()
{
    QScopedPointer<LumKnowledge> chinese(newPanel(QStringLiteral("zh")));
    QScopedPointer<LumKnowledge> english(newPanel(QStringLiteral("en")));
    QCOMPARE(textsOf(chinese.data()).title, QStringLiteral("知识库"));
    QCOMPARE(textsOf(english.data()).title, QStringLiteral("Knowledge Base"));
    QCOMPARE(translatorRegistry().translateText("LumKnowledge", "More"), QStringLiteral("More"));
    QCOMPARE(translatorRegistry().currentLanguage(), QStringLiteral("en"));
}

void TestResources::loadTranslator_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("stored");

    const QString valid = QStringLiteral(LUM_BUILT_RESOURCES_DIR "/language/lumknowledge_zh.qm");
    QTest::newRow("empty key") << QString() << valid << -1 << false;
    QTest::newRow("no file") << QStringLiteral("xy") << QStringLiteral("/nonexistent/x.qm") << -1 << false;
    QTest::newRow("new key with a valid file") << QStringLiteral("xx") << valid << 0 << true;
    QTest::newRow("file that is no translation") << QStringLiteral("xz") << QStringLiteral("GARBAGE") << 0 << false;
}

void TestResources::loadTranslator()
{
    QFETCH(QString, key);
    QFETCH(QString, file);
    QFETCH(int, result);
    QFETCH(bool, stored);

    QTemporaryDir dir;
    if (file == QLatin1String("GARBAGE")) {
        file = dir.path() + QStringLiteral("/broken.qm");
        QVERIFY(writeFile(file, "this is not a translation file"));
    }
    TranslatorRegistry registry;
    QCOMPARE(registry.loadTranslator(key, file), result);
    QCOMPARE(registry.translator(key) != nullptr, stored);
    registry.setCurrentLanguage(key);
    QCOMPARE(registry.translateText("LumKnowledge", "More"), stored ? QStringLiteral("更多") : QString());
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
