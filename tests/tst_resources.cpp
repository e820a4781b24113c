// Resource directories below the executable, the style sheet, and the translations, each laid out by the test
// itself in this test's own application directory.
#include "env/lumapppaths.h"
#include "env/lumpicturebounds.h"
#include "env/lumresourcefile.h"
#include "env/lumskinpictures.h"
#include "env/lumstylesheet.h"
#include "env/lumstylesheetpictures.h"
#include "env/lumstylesheettokens.h"
#include "env/lumtranslationfile.h"
#include "env/lumtranslatorregistry.h"
#include "lumknowledge.h"
#include "panel/lumhighcontrast.h"
#include "panelprobe.h"
#include "service/lumserviceparams.h"
#include "standinservice.h"
#include "testlog.h"
#include "testpictures.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTranslator>
#include <QtTest/QtTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Replaces a file as a whole, making its missing parent directories first, so a test can name a
// path in a directory that is not there yet. False means the file did not open or took fewer bytes
// than given. The QFile closes on return, so code that runs afterwards reads the full content.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    // The result of mkpath() is not looked at: when the directory could not be made, the open()
    // below fails and reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Like tinyPng(), but with a chosen size: the limit tests need pictures that lie exactly on a
// limit or one pixel over it.
QByteArray pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// What a style sheet names its checked pictures by: a file of an in-memory resource, ":/lumknowledge/...".
const QRegularExpression& pictureInMemory()
{
    static const QRegularExpression url(QStringLiteral("url\\(\"(:/lumknowledge/[^\"]*/([^/\"]+))\"\\)"));
    return url;
}

// @p sheet with each url of a picture in memory written "url(MEM/<its file name>)".
QString inMemoryNamed(const QString& sheet)
{
    return QString(sheet).replace(pictureInMemory(), QStringLiteral("url(MEM/\\2)"));
}

// What Qt reads at each in-memory file that @p sheet names, by the file's name (empty where it finds nothing).
QMap<QString, QByteArray> picturesInMemory(const QString& sheet)
{
    QMap<QString, QByteArray> pictures;
    for (auto urls = pictureInMemory().globalMatch(sheet); urls.hasNext();) {
        const QRegularExpressionMatch url = urls.next();
        QFile file(url.captured(1));
        pictures.insert(url.captured(2), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return pictures;
}

// The texts a panel shows, read by textsOf(). The tests list the members in this order and compare
// them with kEnglishTexts and kChineseTexts entry by entry, so a new text needs the same place in
// all of them.
struct PanelTexts
{
    QString title, change, more, loading, lost, refresh;
};

// In the order of the PanelTexts members: title, change, more, loading, lost, refresh.
const QStringList kEnglishTexts { QStringLiteral("Knowledge Base"), QStringLiteral("Change"), QStringLiteral("More"),
    QStringLiteral("Loading, please wait"), QStringLiteral("Guide article is lost"),
    QStringLiteral("Click change button to refresh") };
const QStringList kChineseTexts { QStringLiteral("知识库"), QStringLiteral("换一换"), QStringLiteral("更多"),
    QStringLiteral("加载中，请稍候"), QStringLiteral("指南文章走丢了"), QStringLiteral("点击换一换按钮刷新") };

/// A host widget that counts the language changes it is sent, as every widget of a host is.
class LanguageChangeCounter : public QWidget
{
public:
    int changes = 0;

protected:
    void changeEvent(QEvent* event) override
    {
        // Qt posts this event to top-level windows when a translator is installed or removed, so a
        // test has to call sendPostedEvents() before it reads the count or sets it back to 0.
        if (event->type() == QEvent::LanguageChange) {
            ++changes;
        }
        QWidget::changeEvent(event);
    }
};

// Relative luminance and contrast ratio as WCAG 2.1 defines them.
double relativeLuminance(const QColor& colour)
{
    // Undoes the sRGB curve for one channel in the range 0 to 1. Example: 0x76 is 118 / 255 =
    // 0.463, which is above the threshold and gives ((0.463 + 0.055) / 1.055) ^ 2.4 = 0.181. The
    // three weights add up to 1, so a grey has this same value as its luminance.
    const auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double contrastOf(const QColor& a, const QColor& b)
{
    // The brighter colour always goes on top of the fraction, so the order of the arguments does
    // not matter and the ratio is never below 1. Black and white give 1.05 / 0.05 = 21; the 0.05
    // also keeps black from being a division by zero.
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// One rule of a style sheet for one selector: "QPushButton#KnowledgeChangeBtn:hover" gives the object
/// "KnowledgeChangeBtn" and the states ":hover"; a subcontrol stays with its object ("KnowledgeListWidget::item").
struct SkinRule
{
    QString object;
    QString states;
    QMap<QString, QString> declarations;
};

// Reads just as much of a style sheet as the contrast check needs. A block with a selector list
// becomes one rule per selector, each with a copy of all declarations, in the order of the sheet.
// Selectors that are not a single named object, such as those with a descendant part, give no
// rule. The sheet is passed by value because the comments are cut out of it.
QList<SkinRule> skinRules(QString sheet)
{
    // Comments go first, since a brace, comma or semicolon inside one would split blocks and lists
    // in the wrong place. The match is lazy, so it ends at the first closing mark, and the dot
    // takes line breaks, so a comment may span lines.
    sheet.remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption));
    static const QRegularExpression block(QStringLiteral("([^{}]+)\\{([^{}]*)\\}"));
    // Takes an optional type name, the object with an optional "::subcontrol", then any number of
    // ":state" parts. "KnowledgeListWidget::item:hover" after a "#" gives the object
    // "KnowledgeListWidget::item" and the states ":hover". The double colon has to be tried first,
    // or the subcontrol could not stay with its object.
    static const QRegularExpression simpleSelector(QStringLiteral("^\\w*#(\\w+(?:::[\\w-]+)?)((?::[\\w-]+)*)$"));
    QList<SkinRule> rules;
    for (auto blocks = block.globalMatch(sheet); blocks.hasNext();) {
        const QRegularExpressionMatch match = blocks.next();
        QMap<QString, QString> declarations;
        for (const QString& declaration : match.captured(2).split(QLatin1Char(';'))) {
            // Only the first colon separates name and value, so a value may hold colons of its
            // own. The blank piece after the last semicolon has no colon and is skipped by the
            // test below.
            const int colon = declaration.indexOf(QLatin1Char(':'));
            if (colon > 0) {
                // A property given twice in one block keeps its last value, as in a style sheet.
                declarations.insert(declaration.left(colon).trimmed(), declaration.mid(colon + 1).trimmed());
            }
        }
        for (const QString& selector : match.captured(1).split(QLatin1Char(','))) {
            const QRegularExpressionMatch parts = simpleSelector.match(selector.trimmed());
            if (parts.hasMatch()) {
                rules.append({ parts.captured(1), parts.captured(2), declarations });
            }
        }
    }
    return rules;
}

/// An object that a style sheet's selector names: "QLabel#KnowledgeLabel12" gives the type "QLabel" and the name
/// "KnowledgeLabel12", "#KnowledgeWidget QLabel" the name "KnowledgeWidget" alone.
struct SelectedObject
{
    QString type;
    QString name;
};

QList<SelectedObject> selectedObjects(QString sheet)
{
    sheet.remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption));
    static const QRegularExpression block(QStringLiteral("([^{}]+)\\{[^{}]*\\}"));
    static const QRegularExpression byName(QStringLiteral("^(\\w*)#(\\w+)"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QList<SelectedObject> objects;
    for (auto blocks = block.globalMatch(sheet); blocks.hasNext();) {
        for (const QString& selector : blocks.next().captured(1).split(QLatin1Char(','))) {
            for (const QString& part : selector.split(blanks, Qt::SkipEmptyParts)) {
                const QRegularExpressionMatch named = byName.match(part);
                if (named.hasMatch()) {
                    objects.append({ named.captured(1), named.captured(2) });
                }
            }
        }
    }
    return objects;
}

/// The colour of a declaration's value; "transparent" and a missing value give @p fallback.
QColor skinColour(const QString& value, const QColor& fallback)
{
    if (value.isEmpty() || value == QLatin1String("transparent")) {
        return fallback;
    }
    return QColor(value);
}

// Reads every text from the live widgets and not from the translators, so it shows what a user
// would see. The panel has to be built completely, as the pages are taken from its stack by index.
PanelTexts textsOf(QWidget* panel)
{
    PanelProbe probe(panel);
    const QString name = QStringLiteral("KnowledgeLabel12");
    // Page 0 has one label of this name and page 2 has two, so the name alone does not tell them
    // apart. The page does, and on page 2 the order of the children: first the "lost" line, then
    // the "refresh" line.
    const auto loading = probe.stack()->widget(0)->findChildren<QLabel*>(name);
    const auto empty = probe.stack()->widget(2)->findChildren<QLabel*>(name);
    // Checked before the labels are used, since first() and at() on a shorter list are out of
    // range. The marker text matches no expected text, so the comparison in the calling test fails
    // and prints it.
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
        // Nothing can be told when the probe cannot be written. With true, the calling test goes
        // on instead of being skipped, and its own writes are checked.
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
    void onlyChineseFile();
    void lowerCaseResourcesIsNotFound();
    void styleSheetText_data();
    void styleSheetText();
    void styleSheetCaps_data();
    void styleSheetCaps();
    void styleSheetTokens_data();
    void styleSheetTokens();
    void panelTakesStyleSheet();
    void panelPaintsItsBackground();
    void panelTexts_data();
    void panelTexts();
    void earlierPanelKeepsItsTexts();
    void mixedLanguagePanels();
    void furtherPanelsSendNoLanguageChange();
    void loadTranslator_data();
    void loadTranslator();
    void loadTranslatorOnce();
    void damagedTranslation_data();
    void damagedTranslation();
    void laterPanelNoticesChanges_data();
    void laterPanelNoticesChanges();
    void animationRunsOnItsPageOnly();
    void animationFrameLimit_data();
    void animationFrameLimit();
    void iconLimit_data();
    void iconLimit();
    void mirroredMoreIconFollowsInstall();
    void contrastRatio_data();
    void contrastRatio();
    void skinTextContrast_data();
    void skinTextContrast();
    void sheetsSelectPanelWidgets_data();
    void sheetsSelectPanelWidgets();
    void translationBlocksFillTheFile_data();
    void translationBlocksFillTheFile();
    void translationCheckAtTheCap_data();
    void translationCheckAtTheCap();
    void gifCanvasCounts_data();
    void gifCanvasCounts();
    void animationOfALargeCanvasLeftOut();

private:
    // The caller owns the panel. When a parent is given as well, the panel has to be deleted
    // before the parent, or the parent deletes it a second time.
    LumKnowledge* newPanel(const QString& language, QWidget* parent = nullptr);
    /// Copies the built translation files named into this executable's language directory.
    bool installTranslationFiles(
        const QStringList& names = { QStringLiteral("lumknowledge_zh.qm"), QStringLiteral("lumknowledge_en.qm") });

    // Set in initTestCase(). All resource paths in the tests start with it.
    QString m_appDir;
    StandinService m_service;
    // Takes the warnings about the resources each test leaves out on purpose (tst_skinpaths checks those lines);
    // made in initTestCase(), after the test framework has installed its own message handler.
    QScopedPointer<LogCapture> m_log;
};

// Runs once before the tests. The capture comes first, so that lines written while the service
// starts are taken too; a failed start ends the run here, since a failing initTestCase() skips the
// tests.
void TestResources::initTestCase()
{
    m_log.reset(new LogCapture);
    QString error;
    QVERIFY2(m_service.start(&error), qPrintable(error));
    m_appDir = QCoreApplication::applicationDirPath();
    // This executable has a directory of its own; whatever an earlier run left there goes first.
    QDir(m_appDir + QStringLiteral("/Resources")).removeRecursively();
    // Both spellings are removed, as lowerCaseResourcesIsNotFound() writes the second one. Where
    // the file system treats them as one directory, the second call finds nothing left and does no
    // harm.
    QDir(m_appDir + QStringLiteral("/resources")).removeRecursively();
}

void TestResources::cleanupTestCase()
{
    // Ends the capture while the test framework is still active. Left to the destructor of the
    // test object, it would end only after the framework has finished.
    m_log.reset();
    QDir(m_appDir + QStringLiteral("/Resources")).removeRecursively();
    QDir(m_appDir + QStringLiteral("/resources")).removeRecursively();
}

// Builds a panel from the resources that lie in the application directory at this moment. Only
// language and parent differ between the tests, so the fixed values of the other arguments cannot
// explain a difference in a result.
LumKnowledge* TestResources::newPanel(const QString& language, QWidget* parent)
{
    return new LumKnowledge(parent, language, QStringLiteral("dev"), QString(), QStringLiteral("CN.NORR.GROUP"),
        QStringLiteral("erp"), QStringLiteral("app"));
}

// May be called by any number of tests: a file that is already there is kept, also because
// QFile::copy() fails on an existing target. It stops at the first file that cannot be copied,
// which leaves the ones before it in place.
bool TestResources::installTranslationFiles(const QStringList& names)
{
    for (const QString& name : names) {
        const QString target = m_appDir + QStringLiteral("/Resources/language/") + name;
        if (!QFile::exists(target)) {
            QDir().mkpath(QFileInfo(target).absolutePath());
            if (!QFile::copy(QStringLiteral(LUM_BUILT_RESOURCES_DIR "/language/") + name, target)) {
                return false;
            }
        }
    }
    return true;
}

void TestResources::pathsBelowExecutable()
{
    // The paths are put together from the text of the directory alone; this one need not exist.
    const AppPaths paths(QStringLiteral("/opt/host/bin"));
    QCOMPARE(paths.languageDir(), QStringLiteral("/opt/host/bin/Resources/language"));
    QCOMPARE(paths.skinDir(), QStringLiteral("/opt/host/bin/Resources/skin"));

    QCOMPARE(appPaths().skinDir(), m_appDir + QStringLiteral("/Resources/skin"));
    // Both calls give the same object, so a reference to it can be compared and kept.
    QCOMPARE(&appPaths(), &appPaths());
}

// Builds a panel with no style sheet, picture or translation on disk. Each feature that needs a
// file is absent, yet the panel and its pages are made.
void TestResources::missingResourcesLeaveFeaturesOut()
{
    QScopedPointer<LumKnowledge> panel(newPanel(QStringLiteral("en")));
    PanelProbe probe(panel.data());
    QCOMPARE(panel->styleSheet(), QString());
    QVERIFY(probe.changeButton()->icon().pixmap(16, 16).isNull());
    QVERIFY(probe.moreButton()->icon().pixmap(16, 16).isNull());
    // The movie object exists even without its file and is only invalid, which is why findChild()
    // can be used here without a null check.
    QVERIFY(!panel->findChild<QMovie*>()->isValid());
    const PanelTexts texts = textsOf(panel.data());
    QCOMPARE(texts.title, QString());
    QCOMPARE(texts.change, QString());
    QCOMPARE(texts.refresh, QString());
    // The English panel above has asked for its file by now. A missing file leaves no entry
    // behind, so a later panel can still load it.
    QVERIFY(!translatorRegistry().translator(QStringLiteral("zh")));
    QVERIFY(!translatorRegistry().translator(QStringLiteral("en")));
    // The stack still has its three pages, so code that picks a page by its index works without
    // any resources.
    QCOMPARE(probe.stack()->count(), 3);
}

void TestResources::nativeSeparators_data()
{
    QTest::addColumn<QString>("appDir");
    QTest::addColumn<QString>("skinDir");

    // The expected path equals the given one plus the fixed tail: neither the blank nor the
    // Chinese characters are escaped.
    QTest::newRow("directory with a space and Chinese")
        << QStringLiteral("/opt/知识 host/bin") << QStringLiteral("/opt/知识 host/bin/Resources/skin");
#ifdef Q_OS_WIN
    QTest::newRow("drive letter, forward slashes")
        << QStringLiteral("C:/Program Files/Host") << QStringLiteral("C:/Program Files/Host/Resources/skin");
    // A backslash is a separator on Windows only; elsewhere it is a legal character in a file
    // name, so these rows would be wrong there.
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
    // The last four characters are "skin". Cutting them leaves ".../Resources/", to which
    // "language" is added, so one column serves for both directories.
    QCOMPARE(paths.languageDir(), skinDir.chopped(4) + QStringLiteral("language"));
}

void TestResources::resourcesFoundThroughNativePath()
{
    // The executable's directory as the platform writes it (backslashes on Windows) still finds the files, and
    // the style sheet's placeholder becomes a path with forward slashes.
    const AppPaths paths(QDir::toNativeSeparators(m_appDir));
    QVERIFY(writeFile(
        m_appDir + QStringLiteral("/Resources/skin/style_k.css"), "/* $StyleName$ */ a{image:url($StyleName$/x.png)}"));
    QVERIFY(writeFile(m_appDir + QStringLiteral("/Resources/skin/x.png"), TestPictures::tinyPng()));
    QString styleSheet;
    QVERIFY(loadStyleSheet(paths.skinDir(), styleSheet));
    QCOMPARE(
        inMemoryNamed(styleSheet), QStringLiteral("/* %1/Resources/skin */ a{image:url(MEM/x.png)}").arg(m_appDir));
    QCOMPARE(picturesInMemory(styleSheet).value(QStringLiteral("x.png")), TestPictures::tinyPng());
    QVERIFY(!styleSheet.contains(QLatin1Char('\\')));
    QVERIFY(QFile::remove(m_appDir + QStringLiteral("/Resources/skin/style_k.css")));
    QVERIFY(QFile::remove(m_appDir + QStringLiteral("/Resources/skin/x.png")));
}

// Covers a half-complete installation: Chinese is there and English is not. The three panels are
// alive together, so the failed English load is also shown not to disturb the Chinese texts.
void TestResources::onlyChineseFile()
{
    QVERIFY(installTranslationFiles({ QStringLiteral("lumknowledge_zh.qm") }));
    QScopedPointer<LumKnowledge> chinese(newPanel(QStringLiteral("zh")));
    QScopedPointer<LumKnowledge> english(newPanel(QStringLiteral("en")));
    QScopedPointer<LumKnowledge> french(newPanel(QStringLiteral("fr")));
    QCOMPARE(textsOf(chinese.data()).title, QStringLiteral("知识库"));
    // The missing English file leaves the English texts empty, also those of a code that falls back to English;
    // the panels are built all the same. The next panel looks for the file again (panelTexts finds it).
    QCOMPARE(textsOf(english.data()).title, QString());
    QCOMPARE(textsOf(french.data()).more, QString());
    QCOMPARE(PanelProbe(french.data()).stack()->count(), 3);
    // Two panels asked for English in vain, one directly and one through the fallback, and still
    // nothing is stored under "en".
    QVERIFY(!translatorRegistry().translator(QStringLiteral("en")));
}

void TestResources::lowerCaseResourcesIsNotFound()
{
    // Where both spellings name one directory, the sheet written below would rightly be found, and
    // the test would fail without cause.
    if (!caseSensitiveFileNames(m_appDir)) {
        QSKIP("Resources and resources are one directory on this file system");
    }
    // The sheet itself is valid, so an empty style sheet on the panel can only come from the
    // directory name.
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
        << QStringLiteral("a{image:url(MEM/x.png)} b{image:url(MEM/y.png)} c{x:SKIN}");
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
    // The pictures the sheets name are there: one that is not would be left out of the sheet.
    QVERIFY(writeFile(skin.path() + QStringLiteral("/images/x.png"), TestPictures::tinyPng()));
    QVERIFY(writeFile(skin.path() + QStringLiteral("/y.png"), pngOf(3, 3)));
    QString styleSheet = QStringLiteral("untouched");
    QVERIFY(loadStyleSheet(skin.path(), styleSheet));
    QCOMPARE(inMemoryNamed(styleSheet), QString(text).replace(QStringLiteral("SKIN"), skin.path()));
    // Each url names the bytes of its own file, as they were checked.
    const QMap<QString, QByteArray> pictures = picturesInMemory(styleSheet);
    if (text.contains(QLatin1String("MEM/"))) {
        QCOMPARE(pictures.value(QStringLiteral("x.png")), TestPictures::tinyPng());
        QCOMPARE(pictures.value(QStringLiteral("y.png")), pngOf(3, 3));
    }

    QTemporaryDir empty;
    styleSheet = QStringLiteral("untouched");
    QVERIFY(!loadStyleSheet(empty.path(), styleSheet));
    QCOMPARE(styleSheet, QStringLiteral("untouched"));
}

void TestResources::styleSheetCaps_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("pictures"); // distinct pictures the sheet names, each a file in the skin directory
    QTest::addColumn<int>("uses"); // how often the sheet names each of them
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("warning");

    const QByteArray rule("a{color:red}");
    const QByteArray atCap = rule.repeated(kMaxStyleSheetSelectors);
    QTest::newRow("rules at the selector cap") << atCap << 0 << 0 << true << QString();
    const QString overSelectors = QStringLiteral("%1 selectors, over the %2-selector cap for a style sheet")
                                      .arg(kMaxStyleSheetSelectors + 1)
                                      .arg(kMaxStyleSheetSelectors);
    QTest::newRow("one rule over the selector cap") << atCap + rule << 0 << 0 << false << overSelectors;
    const QByteArray list = rule.repeated(kMaxStyleSheetSelectors - 1) + "a,b{}";
    QTest::newRow("selectors of a list") << list << 0 << 0 << false << overSelectors;
    const QByteArray commas = rule.repeated(kMaxStyleSheetSelectors - 1) + "/* a, b */ c{font-family:\"a,b\"}";
    QTest::newRow("commas in comments and strings count for nothing") << commas << 0 << 0 << true << QString();
    const QByteArray overBytes(int(LumResourceFile::kMaxStyleSheetBytes) + 1, ' ');
    QTest::newRow("one byte over the byte cap") << overBytes << 0 << 0 << false
                                                << QStringLiteral("%1 bytes, over the %2-byte cap for a style sheet")
                                                       .arg(LumResourceFile::kMaxStyleSheetBytes + 1)
                                                       .arg(LumResourceFile::kMaxStyleSheetBytes);
    QTest::newRow("pictures at their cap") << QByteArray() << kMaxStyleSheetPictures << 2 << true << QString();
    QTest::newRow("one picture over their cap")
        << QByteArray() << kMaxStyleSheetPictures + 1 << 2 << true
        << QStringLiteral("over the style sheet's cap of %1 pictures: SKIN/p%1.png").arg(kMaxStyleSheetPictures);
    // Qt decodes an "image" declaration's picture for each declaration: one picture named again and again costs
    // as much as as many pictures.
    QTest::newRow("one picture named once more than the cap of uses")
        << QByteArray() << 1 << kMaxStyleSheetPictureUses + 1 << true
        << QStringLiteral("over the style sheet's cap of %1 uses of pictures: SKIN/p0.png")
               .arg(kMaxStyleSheetPictureUses);
}

void TestResources::styleSheetCaps()
{
    QFETCH(QByteArray, file);
    QFETCH(int, pictures);
    QFETCH(int, uses);
    QFETCH(bool, loaded);
    QFETCH(QString, warning);

    QTemporaryDir skin;
    for (int i = 0; i < pictures; ++i) {
        QVERIFY(writeFile(skin.path() + QStringLiteral("/p%1.png").arg(i), TestPictures::tinyPng()));
        // A picture named again is no new picture, but another use of one.
        for (int use = 0; use < uses; ++use) {
            file += QStringLiteral("#w%1_%2{image:url($StyleName$/p%1.png)}").arg(i).arg(use).toUtf8();
        }
    }
    QVERIFY(writeFile(skin.path() + QStringLiteral("/style_k.css"), file));
    m_log->clear();
    QString styleSheet;
    QCOMPARE(loadStyleSheet(skin.path(), styleSheet), loaded);
    if (pictures > 0) {
        const int keptUses
            = std::min(std::min(pictures, int(kMaxStyleSheetPictures)) * uses, int(kMaxStyleSheetPictureUses));
        QCOMPARE(styleSheet.count(QStringLiteral("url(")), keptUses);
        QCOMPARE(styleSheet.count(QStringLiteral("none")), pictures * uses - keptUses);
    }
    const QVector<LogCapture::Line> lines = m_log->matching(QStringLiteral("left out"));
    QCOMPARE(lines.size(), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty()) {
        QVERIFY2(lines.constFirst().text.contains(QString(warning).replace(QStringLiteral("SKIN"), skin.path())),
            qPrintable(lines.constFirst().text));
    }
}

namespace {
QStringList tokenList(std::initializer_list<const char*> tokens)
{
    QStringList list;
    for (const char* token : tokens) {
        list.append(QString::fromUtf8(token));
    }
    return list;
}
} // namespace

void TestResources::styleSheetTokens_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<bool>("urlTokens");
    QTest::addColumn<QStringList>("tokens"); // "<type>:<text>", a url with "-><file>" and whether it is closed

    QTest::newRow("selectors and declarations") << QStringLiteral(
        "a,b{c}") << true << tokenList({ "char:a", "comma:,", "char:b", "brace:{", "char:c", "char:}" });
    QTest::newRow("comment to its end, and one never closed") << QStringLiteral(
        "a/*x,{*/b/* c{") << true << tokenList({ "char:a", "comment:/*x,{*/", "char:b", "comment:/* c{" });
    QTest::newRow("string with an escaped quote and a comma")
        << QStringLiteral("'a\\'b,'c") << true << tokenList({ "string:'a\\'b,'", "char:c" });
    QTest::newRow("string cut short by the end of its line")
        << QStringLiteral("\"ab\ncd") << true << tokenList({ "string:\"ab", "char:\n", "char:c", "char:d" });
    QTest::newRow("quoted url with spaces around its argument")
        << QStringLiteral("url( 'x y.png' )") << true << tokenList({ "url:url( 'x y.png' )->x y.png closed" });
    QTest::newRow("unquoted url with an escape, in capitals")
        << QStringLiteral("URL( a\\41 b.png )") << true << tokenList({ "url:URL( a\\41 b.png )->aAb.png closed" });
    QTest::newRow("quoted url with an escaped quote")
        << QStringLiteral("url(\"a\\\"b\")") << true << tokenList({ "url:url(\"a\\\"b\")->a\"b closed" });
    QTest::newRow("url( inside a name is no url") << QStringLiteral(
        "-url(x)") << true << tokenList({ "char:-", "char:u", "char:r", "char:l", "char:(", "char:x", "char:)" });
    QTest::newRow("url never closed: its head, then its text as any other")
        << QStringLiteral("url( x{") << true << tokenList({ "url:url( ", "char:x", "brace:{" });
    QTest::newRow("quoted url without its parenthesis") << QStringLiteral(
        "url('x' y)") << true << tokenList({ "url:url(", "string:'x'", "char: ", "char:y", "char:)" });
    QTest::newRow("url as text: its comma and quote count as any other")
        << QStringLiteral("url(a,b'c)") << false
        << tokenList({ "char:u", "char:r", "char:l", "char:(", "char:a", "comma:,", "char:b", "string:'c)" });
}

void TestResources::styleSheetTokens()
{
    QFETCH(QString, sheet);
    QFETCH(bool, urlTokens);
    QFETCH(QStringList, tokens);

    const QMap<int, QString> names { { LumStyleSheetTokens::Token::Comment, QStringLiteral("comment") },
        { LumStyleSheetTokens::Token::String, QStringLiteral("string") },
        { LumStyleSheetTokens::Token::Url, QStringLiteral("url") },
        { LumStyleSheetTokens::Token::OpenBrace, QStringLiteral("brace") },
        { LumStyleSheetTokens::Token::Comma, QStringLiteral("comma") },
        { LumStyleSheetTokens::Token::Character, QStringLiteral("char") } };
    LumStyleSheetTokens scanner(
        sheet, urlTokens ? LumStyleSheetTokens::Urls::AsTokens : LumStyleSheetTokens::Urls::AsText);
    QStringList read;
    while (!scanner.atEnd()) {
        const LumStyleSheetTokens::Token token = scanner.next();
        QString text = names.value(token.type) + QLatin1Char(':') + sheet.mid(token.start, token.end - token.start);
        if (token.type == LumStyleSheetTokens::Token::Url && token.closed) {
            text += QStringLiteral("->") + scanner.urlFile(token) + QStringLiteral(" closed");
        }
        read.append(text);
        // A quoted url's argument is read again, as the string it is, where the url is not closed.
        if (token.type == LumStyleSheetTokens::Token::Url && token.quoted && !token.closed) {
            scanner.resumeAt(token.argumentStart);
        }
    }
    QCOMPARE(read, tokens);
    // The selector count reads a url as text: where no url token was read, it counts these braces and commas.
    if (read.filter(QRegularExpression(QStringLiteral("^url:"))).isEmpty()) {
        QCOMPARE(selectorCount(sheet), int(read.filter(QRegularExpression(QStringLiteral("^(brace|comma):"))).size()));
    }
}

void TestResources::panelTakesStyleSheet()
{
    const QString file = m_appDir + QStringLiteral("/Resources/skin/style_k.css");
    QVERIFY(writeFile(file, "QLabel#KnowledgeImageLabel { image: url($StyleName$/images/x.png); }"));
    const QString picture = m_appDir + QStringLiteral("/Resources/skin/images/x.png");
    QVERIFY(writeFile(picture, TestPictures::tinyPng()));
    QScopedPointer<LumKnowledge> first(newPanel(QStringLiteral("en")));
    QScopedPointer<LumKnowledge> second(newPanel(QStringLiteral("en")));
    const QString expected = QStringLiteral("QLabel#KnowledgeImageLabel { image: url(MEM/x.png); }");
    QCOMPARE(inMemoryNamed(first->styleSheet()), expected);
    QCOMPARE(inMemoryNamed(second->styleSheet()), expected);
    QCOMPARE(picturesInMemory(first->styleSheet()).value(QStringLiteral("x.png")), TestPictures::tinyPng());
    // One copy of the text for all panels, not one each (a sheet may be 32 KiB).
    QCOMPARE(second->styleSheet().constData(), first->styleSheet().constData());

    // Every panel reads the file again.
    QVERIFY(writeFile(file, "#KnowledgeWidget { border: none; }"));
    QScopedPointer<LumKnowledge> third(newPanel(QStringLiteral("en")));
    QCOMPARE(third->styleSheet(), QStringLiteral("#KnowledgeWidget { border: none; }"));
    QVERIFY(QFile::remove(file));
    QVERIFY(QFile::remove(picture));
}

// Checks a painted pixel, not just the text of the sheet: Qt does not paint a style sheet
// background for a subclass of QWidget unless the subclass asks for it by an attribute or in its
// paint event.
void TestResources::panelPaintsItsBackground()
{
    const QString file = m_appDir + QStringLiteral("/Resources/skin/style_k.css");
    QVERIFY(writeFile(file, "#KnowledgeWidget { background-color: rgb(10, 120, 200); }"));
    QScopedPointer<LumKnowledge> panel(newPanel(QStringLiteral("en")));
    // The size makes sure that the pixel read below lies inside the panel. grab() renders the
    // widget without showing it.
    panel->resize(182, 500);
    const QImage image = panel->grab().toImage();
    QCOMPARE(image.pixelColor(5, 200), QColor(10, 120, 200));
    QVERIFY(QFile::remove(file));
}

void TestResources::panelTexts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("texts");
    // The language the requests name after the panel is built. It has its own column because it
    // differs from the code given to the panel.
    QTest::addColumn<QString>("headerLanguage");

    QTest::newRow("zh") << QStringLiteral("zh") << kChineseTexts << QStringLiteral("zh_CN");
    QTest::newRow("en") << QStringLiteral("en") << kEnglishTexts << QStringLiteral("en_US");
    // A code without a file of its own reads English, as its requests ask the service for English.
    QTest::newRow("fr") << QStringLiteral("fr") << kEnglishTexts << QStringLiteral("en_US");
    QTest::newRow("th") << QStringLiteral("th") << kEnglishTexts << QStringLiteral("en_US");
    // Codes are compared as they are written: neither other letter case nor the longer "zh_CN" in
    // the next row counts as "zh", although "zh_CN" is what the requests of a "zh" panel carry.
    QTest::newRow("ZH") << QStringLiteral("ZH") << kEnglishTexts << QStringLiteral("en_US");
    QTest::newRow("zh_CN") << QStringLiteral("zh_CN") << kEnglishTexts << QStringLiteral("en_US");
    QTest::newRow("empty code") << QString() << kEnglishTexts << QStringLiteral("en_US");
}

void TestResources::panelTexts()
{
    QFETCH(QString, language);
    QFETCH(QStringList, texts);
    QFETCH(QString, headerLanguage);

    // Installed before the panel is built, since a panel looks for its translation while it is
    // constructed.
    QVERIFY(installTranslationFiles());
    QScopedPointer<LumKnowledge> panel(newPanel(language));
    const PanelTexts actual = textsOf(panel.data());
    // The extra parentheses keep the commas of the list from being read as separate arguments of
    // the macro.
    QCOMPARE(
        (QStringList { actual.title, actual.change, actual.more, actual.loading, actual.lost, actual.refresh }), texts);
    QCOMPARE(serviceParams().language, headerLanguage);
    // Icons stay whatever the texts are.
    QCOMPARE(PanelProbe(panel.data()).stack()->count(), 3);
}

// Builds the Chinese panel first and the English one second, with both alive. The second one
// switches the current language, and the texts of the first must not follow.
void TestResources::earlierPanelKeepsItsTexts()
{
    QScopedPointer<LumKnowledge> chinese(newPanel(QStringLiteral("zh")));
    QScopedPointer<LumKnowledge> english(newPanel(QStringLiteral("en")));
    QCOMPARE(textsOf(chinese.data()).title, QStringLiteral("知识库"));
    QCOMPARE(textsOf(english.data()).title, QStringLiteral("Knowledge Base"));
    // The registry itself translates for the current language, which is that of the panel built
    // last.
    QCOMPARE(translatorRegistry().translateText("LumKnowledge", "More"), QStringLiteral("More"));
    QCOMPARE(translatorRegistry().currentLanguage(), QStringLiteral("en"));
}

void TestResources::mixedLanguagePanels()
{
    QVERIFY(installTranslationFiles());
    const QStringList codes { QStringLiteral("zh"), QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("zh"),
        QStringLiteral("ZH"), QStringLiteral("en") };
    // All panels stay alive until the end, so that each later one has a chance to disturb the
    // texts of the earlier ones.
    std::vector<std::unique_ptr<LumKnowledge>> panels;
    for (const QString& code : codes) {
        panels.emplace_back(newPanel(code));
    }
    // Each keeps the texts of the language it was built with, whatever was built after it.
    for (size_t i = 0; i < panels.size(); ++i) {
        const PanelTexts texts = textsOf(panels[i].get());
        // Only the exact code "zh" expects Chinese, which makes the "ZH" entry an English panel.
        QCOMPARE((QStringList { texts.title, texts.change, texts.more, texts.loading, texts.lost, texts.refresh }),
            codes.at(int(i)) == QLatin1String("zh") ? kChineseTexts : kEnglishTexts);
    }
    QCOMPARE(translatorRegistry().currentLanguage(), QStringLiteral("en"));
}

// Installing a translator makes Qt send a language change through every window of the host, which
// can be costly there. Once the first panel exists, further panels in any language must cause none
// of that.
void TestResources::furtherPanelsSendNoLanguageChange()
{
    QVERIFY(installTranslationFiles());
    // Built before counting starts, so that the translators it brings into the application are not
    // counted.
    QScopedPointer<LumKnowledge> first(newPanel(QStringLiteral("zh")));

    // The host's window; the panels below are built inside it.
    LanguageChangeCounter host;
    host.resize(400, 600);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Language changes that are still queued are delivered now, and only then is the counter set
    // to 0. In the other order they would be counted later.
    QCoreApplication::sendPostedEvents();
    host.changes = 0;

    // The counter sees what one more translator in the application does to the host.
    {
        // Proves that the counter works: a count of 0 at the end would mean nothing if the host
        // could not receive the event at all.
        QTranslator extra;
        QVERIFY(extra.load(QStringLiteral(LUM_BUILT_RESOURCES_DIR "/language/lumknowledge_en.qm")));
        QCoreApplication::installTranslator(&extra);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(host.changes, 1);
        // Removing a translator sends a language change too, so that one is delivered and the
        // counter is set back before the panels are built.
        QCoreApplication::removeTranslator(&extra);
        QCoreApplication::sendPostedEvents();
        host.changes = 0;
    }

    // Declared after the host, so it is destroyed first. The panels are children of the host,
    // which would otherwise delete them before their owners do.
    std::vector<std::unique_ptr<LumKnowledge>> panels;
    // Covers both languages, the fallback for an unknown, an empty and a longer code, and a
    // repeated language.
    for (const char* code : { "en", "zh", "fr", "", "zh_CN", "en" }) {
        panels.emplace_back(newPanel(QLatin1String(code), &host));
    }
    QCoreApplication::sendPostedEvents();
    QCOMPARE(host.changes, 0);
    QCOMPARE(textsOf(panels.front().get()).title, QStringLiteral("Knowledge Base"));
    QCOMPARE(textsOf(panels.at(1).get()).title, QStringLiteral("知识库"));
}

// The result and the stored translator are separate columns because 0 does not mean that something
// was stored: a file that exists but is no translation gives 0 as well. An empty key and a missing
// file give -1.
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
    // The row can only carry a marker, because the temporary directory for the broken file is made
    // here.
    if (file == QLatin1String("GARBAGE")) {
        file = dir.path() + QStringLiteral("/broken.qm");
        QVERIFY(writeFile(file, "this is not a translation file"));
    }
    // A registry of its own, so no key is taken yet and the one used by the panels is not changed.
    TranslatorRegistry registry;
    QCOMPARE(registry.loadTranslator(key, file), result);
    QCOMPARE(registry.translator(key) != nullptr, stored);
    // The key is made current even when nothing is stored under it. A look-up then gives an empty
    // string and not the source text "More".
    registry.setCurrentLanguage(key);
    QCOMPARE(registry.translateText("LumKnowledge", "More"), stored ? QStringLiteral("更多") : QString());
}

// Counts the language changes at the host to see how often the registry really installs a
// translator: once for a key, however often it is asked. Then it checks that a failed load does
// not use up the key.
void TestResources::loadTranslatorOnce()
{
    LanguageChangeCounter host;
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCoreApplication::sendPostedEvents();
    host.changes = 0;

    const QString chinese = QStringLiteral(LUM_BUILT_RESOURCES_DIR "/language/lumknowledge_zh.qm");
    const QString english = QStringLiteral(LUM_BUILT_RESOURCES_DIR "/language/lumknowledge_en.qm");
    TranslatorRegistry registry;
    QCOMPARE(registry.loadTranslator(QStringLiteral("zh"), chinese), 0);
    const QTranslator* loaded = registry.translator(QStringLiteral("zh"));
    QVERIFY(loaded);
    QCoreApplication::sendPostedEvents();
    // One change for the one translator, so loading also installs it in the application.
    QCOMPARE(host.changes, 1);

    // Asked again, under the same key, the registry keeps what it has and installs nothing more.
    QCOMPARE(registry.loadTranslator(QStringLiteral("zh"), chinese), 0);
    // The second call names the English file under the key "zh". The key decides and not the path,
    // so the Chinese texts stay, as the look-up below shows.
    QCOMPARE(registry.loadTranslator(QStringLiteral("zh"), english), 0);
    // The same address: callers that hold the pointer can go on using it after a repeated load.
    QCOMPARE(registry.translator(QStringLiteral("zh")), loaded);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(host.changes, 1);
    registry.setCurrentLanguage(QStringLiteral("zh"));
    QCOMPARE(registry.translateText("LumKnowledge", "More"), QStringLiteral("更多"));

    // A file that did not load leaves the key free for one that does.
    QTemporaryDir dir;
    const QString broken = dir.path() + QStringLiteral("/broken.qm");
    QVERIFY(writeFile(broken, "this is not a translation file"));
    // The call returns 0 here too, so only translator() tells whether the file was usable.
    QCOMPARE(registry.loadTranslator(QStringLiteral("en"), broken), 0);
    QVERIFY(!registry.translator(QStringLiteral("en")));
    QCOMPARE(registry.loadTranslator(QStringLiteral("en"), english), 0);
    QVERIFY(registry.translator(QStringLiteral("en")));
}

void TestResources::damagedTranslation_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("stored");

    QFile file(QStringLiteral(LUM_BUILT_RESOURCES_DIR "/language/lumknowledge_en.qm"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray built = file.readAll();
    // Where the built English file holds what each row breaks; a change of the file's layout shows here first.
    QCOMPARE(built.size(), 805);
    QCOMPARE(built.mid(0x78, 8),
        QByteArray("\0\0\x06\0\0\0\x06"
                   "C",
            8));
    const auto mutated = [&built](int at, char value) {
        QByteArray bytes = built;
        bytes[at] = value;
        return bytes;
    };

    QTest::newRow("as built") << built << true;
    // One wrong byte of each of these sent QTranslator::translate() outside the file.
    QTest::newRow("source text length 0x20000006 (byte 123)") << mutated(123, 0x20) << false;
    QTest::newRow("comment length past the block (byte 118)") << mutated(118, 0x20) << false;
    QTest::newRow("a message's first field of an unknown kind (byte 101)") << mutated(101, char(0xff)) << false;
    QTest::newRow("translation length past the block (byte 152)") << mutated(152, char(0x80)) << false;
    QTest::newRow("context length of a later message (byte 521)") << mutated(521, 0x01) << false;
    // Damage that Qt's look-up would survive, but that no sound file holds.
    QTest::newRow("hash entry pointing into a message") << mutated(0x2e, 0x5a) << false;
    QTest::newRow("messages block longer than the file") << mutated(0x62, 0x03) << false;
    QTest::newRow("cut in its last block") << built.left(built.size() - 1) << false;
    QTest::newRow("a byte after the last block") << built + '\0' << false;
    // QTranslator would load the file this names from the working directory, unchecked.
    QTest::newRow("a dependency block") << built + QByteArray("\x96\0\0\0\x04\0\0\0\0", 9) << false;
    QTest::newRow("a letter of a translation changed") << mutated(0x6d, 'K') << true;
    // A context table of one bucket that holds "LumKnowledge". Without the zero length that ends its run, a look-up
    // of another context reads on past the table (as in files that "lrelease -compress" writes).
    const QByteArray bucket = QByteArray("\0\x01\0\x01\0\0\x0c"
                                         "LumKnowledge",
        19);
    QTest::newRow("a context table") << built + QByteArray("\x2f\0\0\0\x14", 5) + bucket + '\0' << true;
    QTest::newRow("a context table whose run has no end") << built + QByteArray("\x2f\0\0\0\x13", 5) + bucket << false;
}

void TestResources::damagedTranslation()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, stored);

    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/lumknowledge_en.qm");
    QVERIFY(writeFile(path, bytes));
    m_log->clear();
    TranslatorRegistry registry;
    // A damaged file still gives 0, like a good one. The third argument is what the warning below
    // calls the file's content.
    QCOMPARE(registry.loadTranslator(QStringLiteral("en"), path, QStringLiteral("the English texts")), 0);
    QCOMPARE(registry.translator(QStringLiteral("en")) != nullptr, stored);
    registry.setCurrentLanguage(QStringLiteral("en"));
    // The look-ups that crashed the host; what is stored answers them from within the file.
    QCOMPARE(registry.translateText("LumKnowledge", "Click change button to refresh").isEmpty(), !stored);
    // Either the whole file is used or nothing of it: a damaged file gives no text even for
    // messages that the damage did not touch.
    QCOMPARE(registry.translateText("LumKnowledge", "More"), stored ? QStringLiteral("More") : QString());
    const QString warning = QStringLiteral("left out the English texts; not a translation file: ") + path;
    // The path is in the searched text, so only the line about this row's file is counted.
    QCOMPARE(m_log->matching(warning).size(), stored ? 0 : 1);
}

void TestResources::laterPanelNoticesChanges_data()
{
    QTest::addColumn<bool>("pictureBefore");
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("pictureAfter");
    QTest::addColumn<QString>("warning"); // of the second panel, when it leaves the picture out

    // The test data carries these as plain numbers, and the switch in laterPanelNoticesChanges()
    // uses the numbers 0 to 4. A new value or another order has to be made in both places.
    enum
    {
        PutInPlace,
        Remove,
        OverLimitInPlace,
        SheetInPlace,
        Fifo
    };
    QTest::newRow("picture put in place") << false << int(PutInPlace) << true << QString();
    QTest::newRow("picture removed") << true << int(Remove) << false << QStringLiteral("missing");
    // 600 x 600 is 360000 pixels, well over the limit that the message names.
    QTest::newRow("picture rewritten in place, over the pixel limit")
        << true << int(OverLimitInPlace) << false << QStringLiteral("600 x 600 pixels, over the 147456-pixel limit");
    // The same number of bytes: only the time tells the new sheet from the old.
    QTest::newRow("style sheet rewritten in place, same size") << true << int(SheetInPlace) << true << QString();
#ifdef Q_OS_UNIX
    QTest::newRow("picture replaced by a FIFO") << true << int(Fifo) << false << QStringLiteral("not a regular file");
#endif
}

void TestResources::laterPanelNoticesChanges()
{
    QFETCH(bool, pictureBefore);
    QFETCH(int, change);
    QFETCH(bool, pictureAfter);
    QFETCH(QString, warning);

    const QString sheetFile = m_appDir + QStringLiteral("/Resources/skin/style_k.css");
    // A name of its own per row: each warning is given once per process.
    const QString name = QStringLiteral("changing-%1.png").arg(change);
    const QString picture = m_appDir + QStringLiteral("/Resources/skin/images/") + name;
    const QByteArray rule = "QLabel#KnowledgeImageLabel { image: url($StyleName$/images/" + name.toUtf8() + "); }";
    QVERIFY(writeFile(sheetFile, rule));
    QFile::remove(picture);
    QVERIFY(QDir().mkpath(QFileInfo(picture).absolutePath()));
    if (pictureBefore) {
        QVERIFY(writeFile(picture, TestPictures::tinyPng()));
    }
    const QString kept = QStringLiteral("url(MEM/%1)").arg(name);
    QScopedPointer<LumKnowledge> first(newPanel(QStringLiteral("en")));
    QCOMPARE(inMemoryNamed(first->styleSheet()).contains(kept), pictureBefore);

    QByteArray expectedSheet = rule;
    switch (change) {
    case 0:
        QVERIFY(writeFile(picture, TestPictures::tinyPng()));
        break;
    case 1:
        QVERIFY(QFile::remove(picture));
        break;
    case 2:
        QVERIFY(writeFile(picture, pngOf(600, 600)));
        break;
    case 3: {
        expectedSheet = QByteArray(rule).replace("Image", "Imago");
        QFile sheet(sheetFile);
        QVERIFY(sheet.open(QIODevice::ReadWrite));
        const QDateTime before = QFileInfo(sheetFile).lastModified();
        QVERIFY(sheet.write(expectedSheet) == expectedSheet.size());
        // A coarse file clock could give the rewrite the time the sheet had.
        QVERIFY(sheet.setFileTime(before.addSecs(10), QFileDevice::FileModificationTime));
        break;
    }
    case 4:
#ifdef Q_OS_UNIX
        QVERIFY(QFile::remove(picture));
        QVERIFY(::mkfifo(QFile::encodeName(picture).constData(), 0600) == 0);
#endif
        break;
    }
    m_log->clear();
    QScopedPointer<LumKnowledge> second(newPanel(QStringLiteral("en")));
    QCOMPARE(inMemoryNamed(second->styleSheet()).contains(kept), pictureAfter);
    QCOMPARE(second->styleSheet().contains(QLatin1String("Imago")), expectedSheet.contains("Imago"));
    // What the second panel named is what its check read; the first panel keeps the picture it was checked with,
    // whatever took the file's place.
    if (pictureAfter) {
        QCOMPARE(picturesInMemory(second->styleSheet()).value(name), TestPictures::tinyPng());
    }
    if (pictureBefore) {
        QCOMPARE(picturesInMemory(first->styleSheet()).value(name), TestPictures::tinyPng());
    }
    QCOMPARE(m_log->matching(picture).size(), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty()) {
        QVERIFY2(m_log->matching(picture).constFirst().text.contains(warning), qPrintable(m_log->joined()));
    }
    QVERIFY(QFile::remove(sheetFile));
    QFile::remove(picture);
}

// Switches the pages of the stack by hand and watches the movie, which should use no time while
// its page is hidden.
void TestResources::animationRunsOnItsPageOnly()
{
    const QString animation = m_appDir + QStringLiteral("/Resources/skin/images/loading.gif");
    QVERIFY(QDir().mkpath(QFileInfo(animation).absolutePath()));
    // QFile::copy() makes no directories and does not overwrite, so the directory is made first
    // and no other animation may be there.
    QVERIFY(QFile::copy(QStringLiteral(LUM_BUILT_RESOURCES_DIR "/skin/images/loading.gif"), animation));
    QScopedPointer<LumKnowledge> panel(newPanel(QStringLiteral("en")));
    PanelProbe probe(panel.data());
    QMovie* movie = panel->findChild<QMovie*>();
    QVERIFY(movie && movie->isValid());
    QCOMPARE(probe.stack()->currentIndex(), 0);
    QCOMPARE(movie->state(), QMovie::Running);
    probe.stack()->setCurrentIndex(2);
    // Paused and not stopped, so the movie keeps its place and can go on from the same frame.
    QCOMPARE(movie->state(), QMovie::Paused);
    const int frame = movie->currentFrameNumber();
    // Lets the event loop run, in which a movie that still ran could move on. Without the wait the
    // frame number could not change and the check would always pass.
    QTest::qWait(300);
    QCOMPARE(movie->currentFrameNumber(), frame);
    probe.stack()->setCurrentIndex(0);
    QCOMPARE(movie->state(), QMovie::Running);
    // The next frame needs the event loop and some time, so the check is repeated for up to two
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(movie->currentFrameNumber() != frame, 2000);
    // The panel goes first, so that its movie cannot still hold the file open; Windows refuses to
    // remove an open file.
    panel.reset();
    QVERIFY(QFile::remove(animation));
}

void TestResources::iconLimit_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("shown");

    const int side = LumSkinPictures::kMaxIconSide;
    QTest::newRow("2x picture of the largest side") << QStringLiteral("change@2x.png") << side << side << true;
    QTest::newRow("2x picture one pixel wider") << QStringLiteral("change@2x.png") << side + 1 << side << false;
    QTest::newRow("1x picture one pixel taller") << QStringLiteral("change.png") << side << side + 1 << false;
}

void TestResources::iconLimit()
{
    QFETCH(QString, file);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, shown);

    // The icon as the skin has it, a 12-pixel picture and its 24-pixel 2x, with one of them replaced.
    const QString images = m_appDir + QStringLiteral("/Resources/skin/images/");
    const QString picture = images + file;
    QVERIFY(QDir().mkpath(images));
    QVERIFY(writeFile(images + QStringLiteral("change.png"), pngOf(12, 12)));
    QVERIFY(writeFile(images + QStringLiteral("change@2x.png"), pngOf(24, 24)));
    QVERIFY(writeFile(picture, pngOf(width, height)));
    const auto remove = qScopeGuard([images] {
        QFile::remove(images + QStringLiteral("change.png"));
        QFile::remove(images + QStringLiteral("change@2x.png"));
    });
    m_log->clear();
    QScopedPointer<LumKnowledge> panel(newPanel(QStringLiteral("en")));
    QCOMPARE(PanelProbe(panel.data()).changeButton()->icon().isNull(), !shown);
    const QVector<LogCapture::Line> lines = m_log->matching(QStringLiteral("the Change icon"));
    QCOMPARE(lines.size(), shown ? 0 : 1);
    if (!shown) {
        const QString expected
            = QStringLiteral("]:LumKnowledge: left out the Change icon; %1 x %2 pixels, over the %3 x %3 limit for a "
                             "button's icon: %4")
                  .arg(width)
                  .arg(height)
                  .arg(LumSkinPictures::kMaxIconSide)
                  .arg(picture);
        QVERIFY2(lines.constFirst().text.endsWith(expected), qPrintable(lines.constFirst().text));
        // Once per cause, and still left out by the next panel.
        m_log->clear();
        QScopedPointer<LumKnowledge> next(newPanel(QStringLiteral("en")));
        QVERIFY(PanelProbe(next.data()).changeButton()->icon().isNull());
        QCOMPARE(m_log->matching(QStringLiteral("the Change icon")).size(), 0);
    }
}

void TestResources::animationFrameLimit_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("shown");

    const int side = LumSkinPictures::kMaxAnimationFrameSide;
    QTest::newRow("frames of the largest side") << side << side << true;
    QTest::newRow("frames one pixel wider") << side + 1 << side << false;
    QTest::newRow("frames one pixel taller") << side << side + 1 << false;
}

void TestResources::animationFrameLimit()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, shown);

    const QString animation = m_appDir + QStringLiteral("/Resources/skin/images/loading.gif");
    QVERIFY(writeFile(animation, TestPictures::gifAnimation(width, height, 2)));
    const auto remove = qScopeGuard([animation] { QFile::remove(animation); });
    m_log->clear();
    QScopedPointer<LumKnowledge> panel(newPanel(QStringLiteral("en")));
    QMovie* movie = panel->findChild<QMovie*>();
    QVERIFY(movie);
    QCOMPARE(movie->isValid(), shown);
    QCOMPARE(movie->state() == QMovie::Running, shown);
    const QVector<LogCapture::Line> lines = m_log->matching(QStringLiteral("the loading animation"));
    if (shown) {
        QCOMPARE(lines.size(), 0);
        return;
    }
    QCOMPARE(lines.size(), 1);
    const QString expected
        = QStringLiteral("]:LumKnowledge: left out the loading animation; %1 x %2 pixels a frame, over the %3 x %3 "
                         "limit for the loading animation: %4")
              .arg(width)
              .arg(height)
              .arg(LumSkinPictures::kMaxAnimationFrameSide)
              .arg(animation);
    QVERIFY2(lines.constFirst().text.endsWith(expected), qPrintable(lines.constFirst().text));
    // Once per cause: the next panel leaves it out as quietly as a missing file.
    m_log->clear();
    QScopedPointer<LumKnowledge> next(newPanel(QStringLiteral("en")));
    QVERIFY(!next->findChild<QMovie*>()->isValid());
    QCOMPARE(m_log->matching(QStringLiteral("the loading animation")).size(), 0);
}

namespace {

// A picture of @p width x 12 pixels, red in its leftmost four columns only, so that a mirrored copy shows red at
// the right.
QByteArray leftMarkedPng(int width)
{
    QImage image(width, 12, QImage::Format_ARGB32);
    // Everything is clear to begin with, so the edge without the mark can be told by its alpha
    // value.
    image.fill(Qt::transparent);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < 4; ++x) {
            image.setPixelColor(x, y, Qt::red);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Whether the More icon that @p panel shows is red at its right edge and clear at its left one.
bool redAtTheRight(LumKnowledge* panel)
{
    const QIcon icon = PanelProbe(panel).moreButton()->icon();
    // Without any size, value(0) gives an invalid size and the picture comes out null. The test
    // for null below has to stay in front of the pixel reads.
    const QImage image = icon.pixmap(icon.availableSizes().value(0)).toImage();
    return !image.isNull() && image.pixelColor(image.width() - 1, 6) == QColor(Qt::red)
        && image.pixelColor(0, 6).alpha() == 0;
}

} // namespace

void TestResources::mirroredMoreIconFollowsInstall()
{
    const QString more = m_appDir + QStringLiteral("/Resources/skin/images/more.png");
    QVERIFY(writeFile(more, leftMarkedPng(12)));
    // Set before the first panel is built. It applies to the whole application, so the guard below
    // has to set it back even when a check fails.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    const auto restore = qScopeGuard([more] {
        QApplication::setLayoutDirection(Qt::LeftToRight);
        QFile::remove(more);
    });

    // Right to left the arrow points the other way; every panel shows the one mirrored copy.
    QScopedPointer<LumKnowledge> first(newPanel(QStringLiteral("en")));
    QScopedPointer<LumKnowledge> second(newPanel(QStringLiteral("en")));
    QVERIFY(redAtTheRight(first.data()));
    // Equal cache keys mean that both buttons share one icon, so the picture was not mirrored
    // again for the second panel.
    QCOMPARE(PanelProbe(second.data()).moreButton()->icon().cacheKey(),
        PanelProbe(first.data()).moreButton()->icon().cacheKey());

    // A new picture (of another size, so that the next panel's check sees it) is mirrored anew for the next panel,
    // and the panels made before keep theirs.
    QImage marked = QImage::fromData(leftMarkedPng(10)).mirrored(true, false);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    marked.save(&buffer, "PNG");
    // The new file is 10 pixels wide with its mark already at the right, in columns 6 to 9.
    // Mirrored by the panel, the mark lands in columns 0 to 3, so the old and the new icon are red
    // at opposite edges.
    QVERIFY(writeFile(more, bytes));
    QScopedPointer<LumKnowledge> third(newPanel(QStringLiteral("en")));
    QVERIFY(!redAtTheRight(third.data()));
    // Asks for the full size of the new picture, so that column 0 is read from it unscaled.
    const QImage shown = PanelProbe(third.data()).moreButton()->icon().pixmap(QSize(10, 12)).toImage();
    QCOMPARE(shown.pixelColor(0, 6), QColor(Qt::red));
    // The first panel still shows the old icon, although its file has been replaced.
    QVERIFY(redAtTheRight(first.data()));
}

// Known ratios for the two helper functions, so that a mistake in the formula is not taken for a
// fault of the skin in skinTextContrast().
void TestResources::contrastRatio_data()
{
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<double>("ratio");

    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    // The same pair the other way round: the order of the colours must not matter.
    QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
    QTest::newRow("same colour") << QColor(0x2D7FF9) << QColor(0x2D7FF9) << 1.0;
    QTest::newRow("the old accent on white") << QColor(0x2D7FF9) << QColor(Qt::white) << 3.81;
    QTest::newRow("the old secondary text on white") << QColor(0x8A919F) << QColor(Qt::white) << 3.17;
    // The grey has a luminance of 0.181, so the ratio is 1.05 / 0.231 = 4.54, just above the 4.5
    // that the skin's texts have to reach.
    QTest::newRow("mid grey on white") << QColor(0x767676) << QColor(Qt::white) << 4.54;
}

void TestResources::contrastRatio()
{
    QFETCH(QColor, text);
    QFETCH(QColor, background);
    QFETCH(double, ratio);

    const double actual = contrastOf(text, background);
    // The expected ratios are given with two decimals, so half a unit of the last one is allowed.
    QVERIFY2(std::abs(actual - ratio) < 0.005, qPrintable(QString::number(actual)));
}

// Makes its rows from the built style sheet, so a colour added to the skin is checked without a
// change here. A data function cannot fail a single row itself, so whatever is missing becomes a
// row with invalid colours, which skinTextContrast() then fails.
void TestResources::skinTextContrast_data()
{
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("background");

    QFile file(QStringLiteral(LUM_BUILT_RESOURCES_DIR "/skin/style_k.css"));
    const bool opened = file.open(QIODevice::ReadOnly);
    const QList<SkinRule> rules = skinRules(QString::fromUtf8(file.readAll()));
    // Invalid until a rule sets it. If several rules without a state set the panel's background,
    // the last one counts, and a transparent one keeps what was set before.
    QColor panel;
    for (const SkinRule& rule : rules) {
        if (rule.object == QLatin1String("KnowledgeWidget") && rule.states.isEmpty()) {
            panel = skinColour(rule.declarations.value(QStringLiteral("background-color")), panel);
        }
    }
    if (!opened || !panel.isValid()) {
        QTest::newRow("the skin's panel background") << QColor() << QColor();
        return;
    }

    // Every colour that a text of an object takes, in any state but disabled (which needs no contrast), against
    // every background the object takes in any such state: Qt combines the rules of states that hold together.
    QStringList objects;
    for (const SkinRule& rule : rules) {
        if (rule.declarations.contains(QStringLiteral("color")) && !objects.contains(rule.object)) {
            objects.append(rule.object);
        }
    }
    // These objects have to have a text colour in the skin. If one were renamed or lost its
    // colour, its rows would just vanish, and the test would pass with less checked.
    for (const char* required :
        { "KnowledgeLabel14_2", "KnowledgeChangeBtn", "KnowledgeListItemBtn", "KnowledgeLabel12" }) {
        if (!objects.contains(QLatin1String(required))) {
            QTest::addRow("%s has a text colour", required) << QColor() << QColor();
        }
    }
    for (const QString& object : qAsConst(objects)) {
        QList<QPair<QString, QColor>> texts;
        // The panel's own background is always in the list, since the text stands on it wherever
        // the object has no background of its own.
        QList<QPair<QString, QColor>> backgrounds { { QStringLiteral("panel"), panel } };
        for (const SkinRule& rule : rules) {
            if (rule.object != object || rule.states.contains(QLatin1String(":disabled"))) {
                continue;
            }
            const QString state = rule.states.isEmpty() ? QStringLiteral("normal") : rule.states;
            if (rule.declarations.contains(QStringLiteral("color"))) {
                // With an invalid colour as the fallback, a transparent text colour makes a row
                // that fails instead of being passed over.
                texts.append({ state, skinColour(rule.declarations.value(QStringLiteral("color")), QColor()) });
            }
            for (const char* property : { "background", "background-color" }) {
                const QString value = rule.declarations.value(QLatin1String(property));
                if (!value.isEmpty() && value != QLatin1String("transparent")) {
                    // A value that is more than a plain colour, such as a shorthand with a
                    // picture, gives an invalid colour and so a failing row.
                    backgrounds.append({ state, QColor(value) });
                }
            }
        }
        // Every text colour is paired with every background: two text colours and three
        // backgrounds make six rows. The row name holds states and colours, so a failure tells
        // which rules are meant.
        for (const auto& text : qAsConst(texts)) {
            for (const auto& background : qAsConst(backgrounds)) {
                QTest::addRow("%s %s %s on %s %s", qPrintable(object), qPrintable(text.first),
                    qPrintable(text.second.name()), qPrintable(background.first), qPrintable(background.second.name()))
                    << text.second << background.second;
            }
        }
    }
}

void TestResources::skinTextContrast()
{
    QFETCH(QColor, text);
    QFETCH(QColor, background);

    // Comes before the ratio, because an invalid QColor reads as black and could pass as good
    // contrast.
    QVERIFY2(text.isValid() && background.isValid(), "a colour of the skin that this check cannot read");
    const double ratio = contrastOf(text, background);
    // 4.5:1 is the WCAG minimum (level AA) for text of normal size.
    QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("contrast %1:1, below 4.5:1").arg(ratio, 0, 'f', 2)));
}

void TestResources::sheetsSelectPanelWidgets_data()
{
    QTest::addColumn<QString>("sheet");

    QFile file(QStringLiteral(LUM_BUILT_RESOURCES_DIR "/skin/style_k.css"));
    QTest::newRow("the shipped skin") << (file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                                                         : QString());
    QTest::newRow("the high-contrast rules") << highContrastRules();
}

void TestResources::sheetsSelectPanelWidgets()
{
    QFETCH(QString, sheet);

    // A panel with a row in its list has made every kind of widget it has.
    QScopedPointer<LumKnowledge> panel(newPanel(QStringLiteral("en")));
    QVariant rows;
    rows.setValue(
        QList<MSG_INFO> { { QStringLiteral("Print an invoice"), QStringLiteral("https://help.example.com/1") } });
    QVERIFY(QMetaObject::invokeMethod(panel.data(), "onRunFinished", Q_ARG(QVariant, rows), Q_ARG(QString, QString())));
    QVERIFY(PanelProbe(panel.data()).entryButton(0));
    QList<QObject*> widgets = panel->findChildren<QObject*>();
    widgets.append(panel.data());

    // A rule whose object the panel does not have, or has as another type of widget, styles nothing.
    const QList<SelectedObject> objects = selectedObjects(sheet);
    QVERIFY(!objects.isEmpty());
    for (const SelectedObject& object : objects) {
        const bool found = std::any_of(widgets.cbegin(), widgets.cend(), [&object](const QObject* widget) {
            return widget->objectName() == object.name
                && (object.type.isEmpty() || widget->inherits(object.type.toLatin1().constData()));
        });
        QVERIFY2(found, qPrintable(object.type + QLatin1Char('#') + object.name));
    }
}

namespace {

// The check of a translation at the cap runs on the GUI thread while a panel is made: a few milliseconds here. The
// bound leaves room for a sanitizer build and a loaded machine, and is far below the seconds (35 s at 1 MiB) that
// walking each bucket's run on its own cost.
constexpr qint64 kTranslationCheckBoundMs = 200;
// A check this far over the bound is no hiccup of a loaded machine, and is not tried again.
constexpr qint64 kTranslationCheckHopelessMs = 10 * kTranslationCheckBoundMs;
constexpr int kTranslationCheckAttempts = 3;
// The most buckets a context table can name (a 16-bit count).
constexpr int kMaxContextBuckets = 0xffff;

constexpr char kTranslationMagic[] = "\x3c\xb8\x64\x18\xca\xef\x9c\x95\xcd\x21\x1c\xbf\x60\xa1\xbd\xdd";

void put16(QByteArray& bytes, quint32 value)
{
    bytes.append(char((value >> 8) & 0xff));
    bytes.append(char(value & 0xff));
}

void put32(QByteArray& bytes, quint32 value)
{
    put16(bytes, value >> 16);
    put16(bytes, value & 0xffff);
}

QByteArray qmBlock(char tag, const QByteArray& content)
{
    QByteArray block(1, tag);
    put32(block, quint32(content.size()));
    return block + content;
}

QByteArray builtEnglishTranslation()
{
    QFile file(QStringLiteral(LUM_BUILT_RESOURCES_DIR "/language/lumknowledge_en.qm"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A context table of every bucket there can be, @p size bytes in all, whose one run of names fills its pool:
// one-letter names, then "LumKnowledge" and the zero length that ends the run. Bucket i starts at the i-th name,
// or, with @p atOffsetZero, every bucket at the first (the offset that the translator reads as an empty bucket).
QByteArray contextTableOfOneRun(int size, bool atOffsetZero)
{
    QByteArray table;
    put16(table, kMaxContextBuckets);
    for (int bucket = 0; bucket < kMaxContextBuckets; ++bucket) {
        put16(table, atOffsetZero ? 0 : quint32(bucket));
    }
    const QByteArray last("\x0c"
                          "LumKnowledge\0",
        14);
    int left = size - table.size() - last.size();
    // Names of two bytes keep bucket i on the i-th; a three-byte one before the last makes up an odd size.
    const bool odd = left % 2 != 0;
    const int names = (left - (odd ? 3 : 0)) / 2;
    QByteArray pool;
    pool.reserve(left + last.size());
    for (int name = 0; name < names; ++name) {
        pool.append("\x01"
                    "a",
            2);
    }
    if (odd) {
        pool.append("\x02"
                    "ab",
            3);
    }
    return table + pool + last;
}

} // namespace

void TestResources::translationBlocksFillTheFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("wellFormed");

    const QByteArray magic(kTranslationMagic, 16);
    const QByteArray language = qmBlock(char(0xa7), "en");
    QTest::newRow("blocks that fill the file") << magic + language + qmBlock(char(0x88), QByteArray()) << true;
    // Read from where its length was, the rest would be a block that ends with the file.
    QByteArray pastTheEnd = magic + language.left(1);
    put32(pastTheEnd, 10);
    QTest::newRow("a block longer than the file, over what would be blocks that fill it")
        << pastTheEnd + qmBlock(char(0x88), QByteArray()) << false;
    QTest::newRow("a block one byte longer than the file") << magic + language.left(4) + char(3) + "en" << false;
    QTest::newRow("a block whose header is cut short") << magic + language + language.left(3) << false;
}

void TestResources::translationBlocksFillTheFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, wellFormed);

    QCOMPARE(LumTranslationFile::isWellFormed(bytes), wellFormed);
}

void TestResources::translationCheckAtTheCap_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // What the translator then gives for the Change button's "More" (empty: it finds no such context).
    QTest::addColumn<QString>("more");

    const QByteArray built = builtEnglishTranslation();
    QVERIFY(!built.isEmpty());
    const int cap = int(LumResourceFile::kMaxTranslationBytes);
    const int contextTableSize = cap - built.size() - 5;
    QTest::newRow("every bucket at the next name of one run to the cap")
        << built + qmBlock(0x2f, contextTableOfOneRun(contextTableSize, false)) << QStringLiteral("More");
    QTest::newRow("every bucket at offset 0, before one run to the cap")
        << built + qmBlock(0x2f, contextTableOfOneRun(contextTableSize, true)) << QString();

    // Messages of their end field alone, each named by a hash entry, and a language block for what is left.
    const QByteArray magic(kTranslationMagic, 16);
    const int headers = magic.size() + 3 * 5;
    int messages = (cap - headers) / 9;
    const int left = cap - headers - 9 * messages;
    QByteArray hashes;
    for (int message = 0; message < messages; ++message) {
        put32(hashes, quint32(message));
        put32(hashes, quint32(message));
    }
    QTest::newRow("a message in every byte of its block, each in the hash table") << magic + qmBlock(0x42, hashes)
            + qmBlock(0x69, QByteArray(messages, '\x01'))
            + qmBlock(char(0xa7), QByteArray(left, 'x')) << QString();
}

void TestResources::translationCheckAtTheCap()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, more);

    QCOMPARE(bytes.size(), int(LumResourceFile::kMaxTranslationBytes));
    qint64 elapsedMs = 0;
    bool wellFormed = false;
    for (int attempt = 0; attempt < kTranslationCheckAttempts; ++attempt) {
        QElapsedTimer clock;
        clock.start();
        wellFormed = LumTranslationFile::isWellFormed(bytes);
        elapsedMs = clock.elapsed();
        if (elapsedMs < kTranslationCheckBoundMs || elapsedMs > kTranslationCheckHopelessMs) {
            break;
        }
    }
    QVERIFY(wellFormed);
    QVERIFY2(elapsedMs < kTranslationCheckBoundMs, qPrintable(QStringLiteral("%1 ms").arg(elapsedMs)));

    // What the check passed, the translator loads, and looks up within it.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/lumknowledge_en.qm");
    QVERIFY(writeFile(path, bytes));
    TranslatorRegistry registry;
    QCOMPARE(registry.loadTranslator(QStringLiteral("en"), path, QStringLiteral("the English texts")), 0);
    QVERIFY(registry.translator(QStringLiteral("en")));
    registry.setCurrentLanguage(QStringLiteral("en"));
    QCOMPARE(registry.translateText("LumKnowledge", "More"), more);
}

void TestResources::gifCanvasCounts_data()
{
    QTest::addColumn<int>("width"); // of the logical screen; every frame is one pixel of it
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("problem");

    const qint64 limit = LumPictureBounds::kMaxPicturePixels;
    const qint64 animationLimit = LumPictureBounds::kMaxAnimationPixels;
    // Qt's reader reports one-pixel frames for a screen over ten times their size and over 2000 pixels; its
    // decoder allocates the whole screen all the same.
    QTest::newRow("8000 x 8000, one frame")
        << 8000 << 8000 << 1
        << QStringLiteral("a canvas of 8000 x 8000 pixels, over the %1-pixel limit for a picture").arg(limit);
    QTest::newRow("the largest screen a GIF can declare")
        << 65535 << 65535 << 1
        << QStringLiteral("a canvas of 65535 x 65535 pixels, over the %1-pixel limit for a picture").arg(limit);
    QTest::newRow("3000 x 50, over the limit")
        << 3000 << 50 << 1
        << QStringLiteral("a canvas of 3000 x 50 pixels, over the %1-pixel limit for a picture").arg(limit);
    QTest::newRow("3000 x 49, within the limit") << 3000 << 49 << 1 << QString();
    QTest::newRow("2100 x 70 in 5 frames")
        << 2100 << 70 << 5
        << QStringLiteral("a canvas of 2100 x 70 pixels in 5 frames, over the %1-pixel limit for an animation")
               .arg(animationLimit);
    QTest::newRow("2100 x 70 in 4 frames, within the animation's limit") << 2100 << 70 << 4 << QString();
    // A screen that the reader reports itself keeps its wording.
    QTest::newRow("385 x 384, reported by the reader")
        << 385 << 384 << 1 << QStringLiteral("385 x 384 pixels, over the %1-pixel limit for a picture").arg(limit);
    QTest::newRow("384 x 384, at the limit") << 384 << 384 << 1 << QString();
}

void TestResources::gifCanvasCounts()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, frames);
    QFETCH(QString, problem);

    QByteArray bytes = TestPictures::gifAnimation(width, height, frames);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(LumPictureBounds::problemOf(&buffer), problem);
}

void TestResources::animationOfALargeCanvasLeftOut()
{
    // 8000 x 8000 is 244 MiB of canvas for the decoder; the header alone says so, in a few dozen bytes.
    const QString animation = m_appDir + QStringLiteral("/Resources/skin/images/loading.gif");
    QVERIFY(writeFile(animation, TestPictures::gifAnimation(8000, 8000, 1)));
    const auto remove = qScopeGuard([animation] { QFile::remove(animation); });
    m_log->clear();
    QScopedPointer<LumKnowledge> panel(newPanel(QStringLiteral("en")));
    QMovie* movie = panel->findChild<QMovie*>();
    QVERIFY(movie);
    QVERIFY(!movie->isValid());
    const QVector<LogCapture::Line> lines = m_log->matching(QStringLiteral("the loading animation"));
    QCOMPARE(lines.size(), 1);
    const QString expected = QStringLiteral("]:LumKnowledge: left out the loading animation; a canvas of 8000 x 8000 "
                                            "pixels, over the %1-pixel limit for a picture: %2")
                                 .arg(LumPictureBounds::kMaxPicturePixels)
                                 .arg(animation);
    QVERIFY2(lines.constFirst().text.endsWith(expected), qPrintable(lines.constFirst().text));
}

// Makes the application object, then the test object, and runs its slots. The generated file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestResources)
#include "tst_resources.moc"
