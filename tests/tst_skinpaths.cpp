// The skin from any install path, resources that cannot hurt the host, and the diagnostic lines about them. The
// resource directory lies below the executable's directory, once per process, so each case copies this test into
// a temporary application directory of its own and runs it there as a host would run the panel ("--panel").
#include "env/lumapppaths.h"
#include "env/lumfilesystemqueries_testing.h"
#include "env/lumpicturebounds.h"
#include "env/lumresourcefile.h"
#include "env/lumskindirfill.h"
#include "env/lumskinpictures.h"
#include "lumknowledge.h"
#include "panelprobe.h"
#include "testlog.h"
#include "testpictures.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QLayout>

#include <cstdio>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

constexpr char kPanelMode[] = "--panel";
constexpr char kSwapMode[] = "--swapped";
// Only a guard against a panel that never finishes building (a read blocked on a FIFO): the panel host takes well
// under a second, also under Wine.
constexpr int kPanelHostBoundMs = 60000;
// Lines of the resource diagnostics, as the panel host's message pattern writes them.
const QString kLeftOut = QStringLiteral("LumKnowledge: left out ");
// Together with kLeftOut this is the filter of runPanels(): a line on standard error that contains
// neither prefix is kept in allOutput but not counted as a diagnostic.
const QString kLanguageCode = QStringLiteral("LumKnowledge: language code ");

// What one panel shows of its resources, one line per panel on the panel host's standard output.
QString featureLine(LumKnowledge* panel)
{
    // The keys and their order are a format shared with the expected strings of the cases, which
    // compare whole lines; a change here has to be made there too. The title goes last because it
    // may contain spaces and, as the last argument, is not searched for further place markers.
    PanelProbe probe(panel);
    // Null when the panel made no movie; the check below then gives animation=0, the same as for a
    // movie that cannot be played.
    const QMovie* movie = panel->findChild<QMovie*>();
    return QStringLiteral("style=%1 change=%2 more=%3 animation=%4 header=%5 title=%6")
        .arg(int(!panel->styleSheet().isEmpty()))
        .arg(int(!probe.changeButton()->icon().isNull()))
        .arg(int(!probe.moreButton()->icon().isNull()))
        .arg(int(movie && movie->isValid()))
        .arg(int(panel->styleSheet().contains(QLatin1String("header.png"))))
        .arg(probe.titleLabel()->text());
}

// The panel host: "--panel <language> <panels> [<directory for the pictures of the first panel's pages>]".
int runPanelHost(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        return 2;
    }
    const QString language = args.at(2);
    const int count = args.at(3).toInt();
    const QString pictures = args.size() > 4 ? args.at(4) : QString();
    std::vector<std::unique_ptr<LumKnowledge>> panels;
    for (int i = 0; i < count; ++i) {
        const quint64 queriesBefore = LumFileSystemQueries::count();
        panels.emplace_back(new LumKnowledge(nullptr, language, QStringLiteral("dev"), QString(),
            QStringLiteral("CN.NORR.GROUP"), QStringLiteral("erp"), QStringLiteral("app")));
        const quint64 queries = LumFileSystemQueries::count() - queriesBefore;
        std::printf("%s\n", featureLine(panels.back().get()).toUtf8().constData());
        std::printf("queries=%llu\n", static_cast<unsigned long long>(queries));
    }
    if (!pictures.isEmpty() && !panels.empty()) {
        // Drawn before any event is handled: the first frame of the animation, Change still waiting for its
        // answer, so that every run draws the same pixels.
        LumKnowledge* panel = panels.front().get();
        panel->resize(panel->width(), 500);
        panel->layout()->activate();
        PanelProbe probe(panel);
        for (int page = 0; page < probe.stack()->count(); ++page) {
            probe.stack()->setCurrentIndex(page);
            if (!panel->grab().save(QStringLiteral("%1/page%2.png").arg(pictures).arg(page))) {
                return 3;
            }
        }
    }
    std::fflush(stdout);
    return 0;
}

// What takes a style-sheet picture's place once the panel has checked it.
enum Swap
{
    NoSwap,
    SwappedFifo,
    SwappedBomb, // a small PNG that declares 16000 x 16000 pixels
};

// When the swapped file would reach Qt: at the panel's first show, or at a re-styling of a panel already shown.
enum Moment
{
    AtFirstShow,
    AtRestyling,
};

QByteArray pngDeclaring(int width, int height);

// The swap host: "--swapped <swap> <moment> <directory for the header pictures>". One panel checks its resources,
// then the header's picture is swapped; the header is drawn before (for a re-styling) and after.
int runSwapHost(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 5) {
        return 2;
    }
    const auto swap = Swap(args.at(2).toInt());
    const auto moment = Moment(args.at(3).toInt());
    const QString out = args.at(4);
    LumKnowledge panel(nullptr, QStringLiteral("en"), QStringLiteral("dev"), QString(), QStringLiteral("CN.NORR.GROUP"),
        QStringLiteral("erp"), QStringLiteral("app"));
    panel.resize(panel.width(), 500);
    auto* header = panel.findChild<QLabel*>(QStringLiteral("KnowledgeChangeLabel"));
    if (!header) {
        return 3;
    }
    const auto showPanel = [&panel] {
        panel.show();
        return QTest::qWaitForWindowExposed(&panel);
    };
    if (moment == AtRestyling && (!showPanel() || !header->grab().save(out + QStringLiteral("/before.png")))) {
        return 4;
    }
    const QString picture
        = QCoreApplication::applicationDirPath() + QStringLiteral("/Resources/skin/images/header.png");
    if (swap != NoSwap && !QFile::remove(picture)) {
        return 5;
    }
    if (swap == SwappedFifo) {
#ifdef Q_OS_UNIX
        if (::mkfifo(QFile::encodeName(picture).constData(), 0600) != 0) {
            return 6;
        }
#endif
    } else if (swap == SwappedBomb) {
        QFile bomb(picture);
        const QByteArray bytes = pngDeclaring(16000, 16000);
        if (!bomb.open(QIODevice::WriteOnly) || bomb.write(bytes) != bytes.size()) {
            return 6;
        }
    }
    if (moment == AtFirstShow) {
        if (!showPanel()) {
            return 7;
        }
    } else {
        // A host that sets a style sheet of its own has every widget styled again.
        app.setStyleSheet(QStringLiteral("QToolTip { color: black; }"));
        QCoreApplication::processEvents();
    }
    if (!header->grab().save(out + QStringLiteral("/after.png"))) {
        return 8;
    }
    std::printf("shown\n");
    std::fflush(stdout);
    return 0;
}

// Copies files only: directories come into being as the parents of their files, so an empty one is
// not reproduced. Stops at the first failure and leaves what it has copied so far.
bool copyTree(const QString& from, const QString& to)
{
    QDirIterator files(from, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString source = files.next();
        // The rest keeps its leading slash, so neither argument may end in one:
        // "/b/res/skin/a.css" copied from "/b/res" to "/t/Resources" becomes
        // "/t/Resources/skin/a.css".
        const QString target = to + source.mid(from.size());
        // QFile::copy() does not overwrite, so a target that already exists counts as a failure.
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target)) {
            return false;
        }
    }
    return true;
}

// Replaces an existing file and creates missing parent directories. The result of mkpath() needs
// no check, since open() fails when the directory is not there; a short write gives false as well.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The shipped sheet with its urls unquoted, as a host's own sheet written the way the README shows.
QByteArray unquotedUrls(QByteArray sheet)
{
    // Opening and closing quotes are removed by two separate replacements, which fit together only
    // for .png urls that start with the placeholder: url("$StyleName$/images/x.png") becomes
    // url($StyleName$/images/x.png). skinFromAnyPath() checks that no quoted url is left.
    return sheet.replace("url(\"$StyleName$", "url($StyleName$").replace(".png\")", ".png)");
}

// The parsed result of one host process. After a timeout everything keeps its initial value, so
// finished has to be checked before the other fields mean anything.
struct PanelRun
{
    bool finished = false;
    int exitCode = -1;
    QStringList features; // one featureLine() per panel
    QList<int> queries; // the file-system queries of each panel's construction
    QStringList diagnostics; // "<type>|<message>" of every resource and language line
    // Standard output followed by standard error, unfiltered: the text shown when a check fails,
    // and the place where Qt's own parse warnings are looked for.
    QString allOutput;
};

// What a resource is replaced with.
enum Fault
{
    // The data tables carry these values as int and hostileResource() casts them back. Fifo and
    // DevZero rows exist on every platform but are skipped where the system is not Unix.
    Fifo,
    Oversized,
    // Like AtPixelLimit an accepted case: the resource sits exactly on its limit, and the panel
    // must look healthy and log nothing.
    AtCap,
    Directory,
    DevZero,
    OverPixelLimit, // a header that declares more pixels (or frames) than the limit, in a small file
    AtPixelLimit,
};

// The checksum PNG uses for its chunks, computed bit by bit, lowest bit first, starting with all
// ones and inverted at the end. No table is needed for the few bytes of a header.
quint32 crc32Of(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        // Through quint8, because char may be signed: a byte of 0x80 or more would otherwise
        // extend its sign and flip the upper 24 bits too.
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit) {
            // 0 minus the lowest bit is a mask of all zeros or all ones, so the polynomial is
            // applied only when the bit shifted out is 1. A first byte of 0x49 gives 0xffffffb6,
            // whose lowest bit is 0: that step is a plain shift.
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// A PNG whose header declares @p width x @p height; its pixel data is that of a 1 x 1 picture.
QByteArray pngDeclaring(int width, int height)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImage(1, 1, QImage::Format_ARGB32).save(&buffer, "PNG");
    // The IHDR chunk follows the 8-byte signature: length, type, width, height, ..., CRC of type and data.
    const auto put32 = [&bytes](int at, quint32 value) {
        for (int i = 0; i < 4; ++i) {
            // PNG numbers are big-endian, highest byte first: 20000 is 0x4E20 and is stored as 00
            // 00 4E 20.
            bytes[at + i] = char(value >> (24 - 8 * i));
        }
    };
    // With the signature in bytes 0 to 7 and the length in 8 to 11, the type is at 12, the width
    // at 16, the height at 20 and the checksum at 29.
    put32(16, quint32(width));
    put32(20, quint32(height));
    // Must come after both sizes are written. The checksum covers the 17 bytes from 12 to 28, that
    // is 4 of type and 13 of data; with the old value a reader could reject the chunk as damaged
    // before it looks at the declared size.
    put32(29, crc32Of(bytes.mid(12, 17)));
    return bytes;
}

} // namespace

class TestSkinPaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fillSkinDir_data();
    void fillSkinDir();
    void referenceShowsThePictures();
    void skinFromAnyPath_data();
    void skinFromAnyPath();
    void hostileResource_data();
    void hostileResource();
    void diagnostics_data();
    void diagnostics();
    void laterPanelQueries_data();
    void laterPanelQueries();
    void swappedAfterCheck_data();
    void swappedAfterCheck();

private:
    /// A new application directory whose name begins with @p name, holding this test and the built resources.
    QString newAppDir(const QString& name);
    PanelRun runPanels(const QString& appDir, const QString& language, int panels, const QString& pictures = QString());
    PanelRun runHost(const QString& appDir, const QStringList& arguments);
    QVector<QImage> pagesOf(const QString& appDir, PanelRun* run = nullptr);

    std::vector<std::unique_ptr<QTemporaryDir>> m_dirs;
    QVector<QImage> m_plainPages;
    QMap<int, QImage> m_unswappedHeaders; // by Moment: the header as drawn with nothing swapped
};

// A failure here makes QtTest skip the other cases, so they can index m_plainPages up to 2 without
// checking it.
void TestSkinPaths::initTestCase()
{
    m_plainPages = pagesOf(newAppDir(QStringLiteral("plain")));
    QVERIFY(m_plainPages.size() == 3);
}

// Returns a null string when the directory, the executable or any resource could not be set up.
// The executable keeps its file name, from which runPanels() builds the path to start.
QString TestSkinPaths::newAppDir(const QString& name)
{
    // The X characters are replaced by random ones, so calls with the same name still get
    // different directories.
    m_dirs.emplace_back(new QTemporaryDir(QDir::tempPath() + QLatin1Char('/') + name + QStringLiteral("-XXXXXX")));
    const QString dir = m_dirs.back()->path();
    if (!m_dirs.back()->isValid()
        || !QFile::copy(QCoreApplication::applicationFilePath(),
            dir + QLatin1Char('/') + QFileInfo(QCoreApplication::applicationFilePath()).fileName())
        || !copyTree(QStringLiteral(LUM_BUILT_RESOURCES_DIR), dir + QStringLiteral("/Resources"))) {
        return QString();
    }
    return dir;
}

PanelRun TestSkinPaths::runPanels(const QString& appDir, const QString& language, int panels, const QString& pictures)
{
    QStringList arguments { QLatin1String(kPanelMode), language, QString::number(panels) };
    if (!pictures.isEmpty()) {
        arguments.append(pictures);
    }
    return runHost(appDir, arguments);
}

PanelRun TestSkinPaths::runHost(const QString& appDir, const QStringList& arguments)
{
    PanelRun run;
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type}|%{message}"));
    // Nothing answers there: the panels stay on their loading page, and no service is needed.
    environment.insert(QStringLiteral("LUM_KNOWLEDGE_BASE_URL"), QStringLiteral("https://127.0.0.1:1/"));
#ifdef Q_OS_WIN
    // Qt's offscreen platform on Windows reads its fonts from lib/fonts beside the executable, this test's.
    environment.insert(
        QStringLiteral("QT_QPA_FONTDIR"), QCoreApplication::applicationDirPath() + QStringLiteral("/lib/fonts"));
#endif
    host.setProcessEnvironment(environment);
    host.start(appDir + QLatin1Char('/') + QFileInfo(QCoreApplication::applicationFilePath()).fileName(), arguments);
    run.finished = host.waitForFinished(kPanelHostBoundMs);
    if (!run.finished) {
        host.kill();
        host.waitForFinished(kPanelHostBoundMs);
        return run;
    }
    run.exitCode = host.exitCode();
    const QString output = QString::fromUtf8(host.readAllStandardOutput());
    const QString errors = QString::fromUtf8(host.readAllStandardError());
    run.allOutput = output + errors;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("style="))) {
            run.features.append(line.trimmed());
        } else if (line.startsWith(QLatin1String("queries="))) {
            run.queries.append(line.mid(8).trimmed().toInt());
        }
    }
    for (const QString& line : errors.split(QLatin1Char('\n'))) {
        if (line.contains(kLeftOut) || line.contains(kLanguageCode)) {
            run.diagnostics.append(line.trimmed());
        }
    }
    return run;
}

// Returns the pages in stack order, or fewer than three when something failed. A page that cannot
// be loaded is left out and the later ones move up, so callers check for size 3 before they
// compare by index.
QVector<QImage> TestSkinPaths::pagesOf(const QString& appDir, PanelRun* run)
{
    QVector<QImage> pages;
    if (appDir.isEmpty()) {
        return pages;
    }
    // Below the application directory, so the pictures are deleted together with it.
    const QString pictures = appDir + QStringLiteral("/pages");
    QDir().mkpath(pictures);
    const PanelRun result = runPanels(appDir, QStringLiteral("en"), 1, pictures);
    // Filled in even when pages are missing, so that the caller can report what the host printed.
    if (run) {
        *run = result;
    }
    for (int page = 0; page < 3; ++page) {
        const QImage image(QStringLiteral("%1/page%2.png").arg(pictures).arg(page));
        if (!image.isNull()) {
            pages.append(image);
        }
    }
    return pages;
}

// Each row gives a directory, a sheet with the $StyleName$ placeholder and the exact text
// expected. The rows differ in the characters of the path and in how the sheet quotes its url.
void TestSkinPaths::fillSkinDir_data()
{
    QTest::addColumn<QString>("skinDir");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("filled");

    const QString plain = QStringLiteral("C:/Till/Resources/skin");
    // With nothing in the path that needs quoting, the sheet's own style is kept, even an unquoted
    // url and a placeholder inside a comment. The lower-case $stylename$ stays because the
    // placeholder is case-sensitive.
    QTest::newRow("plain path: a plain replace everywhere")
        << plain << QStringLiteral("a{image:url($StyleName$/x.png)} b{x:\"$StyleName$\"} /*$StyleName$*/ $stylename$")
        << QStringLiteral("a{image:url(C:/Till/Resources/skin/x.png)} b{x:\"C:/Till/Resources/skin\"} "
                          "/*C:/Till/Resources/skin*/ $stylename$");
    const QString spaces = QStringLiteral("C:/Program Files (x86)/Kasse Überall/Resources/skin");
    // Without quotes the ")" of "(x86)" would end the url in the middle of the path.
    QTest::newRow("unquoted url becomes quoted")
        << spaces << QStringLiteral("a{border-image:url($StyleName$/images/x.png);}")
        << QStringLiteral("a{border-image:url(\"C:/Program Files (x86)/Kasse Überall/Resources/skin/images/x.png\");}");
    // The keyword is recognised in capitals too and written back as url(, and the blanks inside
    // the parentheses go, since they are no part of the path.
    QTest::newRow("unquoted url with spaces inside the parentheses")
        << spaces << QStringLiteral("a{image:URL( $StyleName$/x.png )}")
        << QStringLiteral("a{image:url(\"C:/Program Files (x86)/Kasse Überall/Resources/skin/x.png\")}");
    QTest::newRow("double-quoted url stays quoted")
        << spaces << QStringLiteral("a{image:url(\"$StyleName$/x.png\")}")
        << QStringLiteral("a{image:url(\"C:/Program Files (x86)/Kasse Überall/Resources/skin/x.png\")}");
    const QString unc = QStringLiteral("//server/apps/O'Brien #2;till/Resources/skin");
    // Single quotes stay single, so the apostrophe in the path has to be escaped. In the unquoted
    // row after this one the url gets double quotes and the apostrophe needs no escape.
    QTest::newRow("network share with an apostrophe in single quotes")
        << unc << QStringLiteral("a{image:url('$StyleName$/x.png')}")
        << QStringLiteral("a{image:url('//server/apps/O\\'Brien #2;till/Resources/skin/x.png')}");
    QTest::newRow("network share with an apostrophe, unquoted")
        << unc << QStringLiteral("a{image:url($StyleName$/x.png)}")
        << QStringLiteral("a{image:url(\"//server/apps/O'Brien #2;till/Resources/skin/x.png\")}");
    // Inside double quotes both characters get a backslash: the path /opt/q"b\s comes out as
    // /opt/q\"b\\s.
    QTest::newRow("quote and backslash escaped")
        << QStringLiteral("/opt/q\"b\\s") << QStringLiteral("a{image:url($StyleName$/x.png)}")
        << QStringLiteral("a{image:url(\"/opt/q\\\"b\\\\s/x.png\")}");
    // Inside a comment the placeholder is filled in but no quotes are added, although this path
    // has spaces; a url that does not use the placeholder is not touched.
    QTest::newRow("url without the placeholder and comments stay")
        << spaces << QStringLiteral("/* url($StyleName$) */ a{image:url(:/x.png)}")
        << QStringLiteral("/* url(C:/Program Files (x86)/Kasse Überall/Resources/skin) */ a{image:url(:/x.png)}");
    // This path has neither spaces nor parentheses and is quoted all the same, so letters outside
    // ASCII are enough to require quotes.
    QTest::newRow("CJK path") << QStringLiteral("D:/知识库/Resources/skin")
                              << QStringLiteral("a{image:url($StyleName$/x.png)}")
                              << QStringLiteral("a{image:url(\"D:/知识库/Resources/skin/x.png\")}");
}

void TestSkinPaths::fillSkinDir()
{
    QFETCH(QString, skinDir);
    QFETCH(QString, sheet);
    QFETCH(QString, filled);

    // The :: is needed: inside the class the plain name means this test slot, which takes no
    // arguments and hides the function under test.
    const QString result = ::fillSkinDir(sheet, skinDir);
    QCOMPARE(result, filled);

    // Qt parses what comes out: a sheet it cannot parse says so on the message log and styles nothing.
    LogCapture log;
    QLabel label;
    label.setStyleSheet(result);
    // Makes the style take effect now, without showing the label, so that a parse warning arrives
    // while the log is still being captured.
    label.ensurePolished();
    QCOMPARE(log.matching(QStringLiteral("Could not parse")).size(), 0);
}

// Proves that the comparison can fail: if pages without pictures equalled the reference, the
// equality checks in skinFromAnyPath() would say nothing.
void TestSkinPaths::referenceShowsThePictures()
{
    // Without its pictures the panel looks different on every page, so the comparisons below see them.
    const QString dir = newAppDir(QStringLiteral("plain"));
    QVERIFY(QDir(dir + QStringLiteral("/Resources/skin/images")).removeRecursively());
    PanelRun run;
    const QVector<QImage> pages = pagesOf(dir, &run);
    QCOMPARE(pages.size(), 3);
    for (int page = 0; page < pages.size(); ++page) {
        QVERIFY2(pages.at(page) != m_plainPages.at(page), qPrintable(QStringLiteral("page %1").arg(page)));
    }
    // style=1 with header=0: the sheet is still applied, but no longer names the pictures that are
    // gone.
    QCOMPARE(run.features,
        QStringList { QStringLiteral("style=1 change=0 more=0 animation=0 header=0 title=Knowledge Base") });
}

void TestSkinPaths::skinFromAnyPath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("hostSheet");

    // The first text names the row, the second begins the directory name. Each pair gives two
    // rows, one per kind of sheet, so nine names make 18 rows and the eight on Windows make 16.
    const QList<QPair<const char*, QString>> names {
        { "Latin letters", QStringLiteral("Kasse Überall") },
        { "CJK", QStringLiteral("知识库") },
        { "spaces", QStringLiteral("Program Files") },
        { "parentheses", QStringLiteral("Program Files (x86)") },
        { "apostrophe", QStringLiteral("O'Brien") },
        { "hash", QStringLiteral("Till #2") },
        { "semicolon", QStringLiteral("till;2") },
        { "all together", QStringLiteral("Kasse Überall 知识库 (x86) O'Brien #2;b") },
#ifndef Q_OS_WIN
        // Not possible in a Windows file name.
        { "quote and backslash", QStringLiteral("q\"b\\s") },
#endif
    };
    for (const auto& name : names) {
        QTest::addRow("%s, shipped sheet", name.first) << name.second << false;
        QTest::addRow("%s, host's sheet with unquoted urls", name.first) << name.second << true;
    }
}

// Every name has to give the same pixels as the plain directory, with no parse warning and no
// diagnostic line.
void TestSkinPaths::skinFromAnyPath()
{
    QFETCH(QString, name);
    QFETCH(bool, hostSheet);

    const QString dir = newAppDir(name);
    QVERIFY(!dir.isEmpty());
    if (hostSheet) {
        // Read from the built resources; the changed sheet then replaces the copy in this case's
        // directory, so the shipped file is not altered.
        QFile shipped(QStringLiteral(LUM_BUILT_RESOURCES_DIR "/skin/style_k.css"));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        const QByteArray sheet = unquotedUrls(shipped.readAll());
        // Guards the purpose of the row: with a quoted url left over, it would partly repeat the
        // shipped-sheet row.
        QVERIFY(!sheet.contains("url(\""));
        QVERIFY(writeFile(dir + QStringLiteral("/Resources/skin/style_k.css"), sheet));
    }
    PanelRun run;
    const QVector<QImage> pages = pagesOf(dir, &run);
    // Checked before the features and pages, so that a crash or a timeout is reported with the
    // host's output and not as an empty list.
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.allOutput));
    QCOMPARE(run.features,
        QStringList { QStringLiteral("style=1 change=1 more=1 animation=1 header=1 title=Knowledge Base") });
    QVERIFY2(!run.allOutput.contains(QLatin1String("Could not parse")), qPrintable(run.allOutput));
    QCOMPARE(run.diagnostics, QStringList());
    QCOMPARE(pages.size(), 3);
    for (int page = 0; page < pages.size(); ++page) {
        QVERIFY2(pages.at(page) == m_plainPages.at(page), qPrintable(QStringLiteral("page %1 differs").arg(page)));
    }
}

void TestSkinPaths::hostileResource_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("features");
    QTest::addColumn<QString>("leftOut");

    const QString healthy = QStringLiteral("style=1 change=1 more=1 animation=1 header=1 title=Knowledge Base");
    struct Kind
    {
        const char* name;
        const char* file;
        qint64 cap;
        const char* language;
        QString features;
        const char* leftOut;
    };
    const Kind kinds[] = {
        { "style sheet", "skin/style_k.css", LumResourceFile::kMaxStyleSheetBytes, "en",
            QStringLiteral("style=0 change=1 more=1 animation=1 header=0 title=Knowledge Base"), "the style sheet" },
        { "translation", "language/lumknowledge_zh.qm", LumResourceFile::kMaxTranslationBytes, "zh",
            QStringLiteral("style=1 change=1 more=1 animation=1 header=1 title="), "the Chinese texts" },
        { "button icon", "skin/images/change.png", LumResourceFile::kMaxPictureBytes, "en",
            QStringLiteral("style=1 change=0 more=1 animation=1 header=1 title=Knowledge Base"), "the Change icon" },
        { "high-DPI button icon", "skin/images/more@2x.png", LumResourceFile::kMaxPictureBytes, "en",
            QStringLiteral("style=1 change=1 more=0 animation=1 header=1 title=Knowledge Base"), "the More icon" },
        { "loading animation", "skin/images/loading.gif", LumResourceFile::kMaxPictureBytes, "en",
            QStringLiteral("style=1 change=1 more=1 animation=0 header=1 title=Knowledge Base"),
            "the loading animation" },
        { "picture of the style sheet", "skin/images/header.png", LumResourceFile::kMaxPictureBytes, "en",
            QStringLiteral("style=1 change=1 more=1 animation=1 header=0 title=Knowledge Base"),
            "a picture of the style sheet" },
    };
    for (const Kind& kind : kinds) {
        const QString file = QLatin1String(kind.file);
        const QString language = QLatin1String(kind.language);
        const QString leftOut = QLatin1String(kind.leftOut);
        QTest::addRow("%s: FIFO", kind.name) << file << int(Fifo) << language << kind.features << leftOut;
        QTest::addRow("%s: link to /dev/zero", kind.name)
            << file << int(DevZero) << language << kind.features << leftOut;
        QTest::addRow("%s: directory", kind.name) << file << int(Directory) << language << kind.features << leftOut;
        QTest::addRow("%s: one byte over the cap", kind.name)
            << file << int(Oversized) << language << kind.features << leftOut;
        if (file.contains(QLatin1String("/images/"))) {
            QTest::addRow("%s: over the pixel limit", kind.name)
                << file << int(OverPixelLimit) << language << kind.features << leftOut;
            QTest::addRow("%s: at the pixel limit", kind.name)
                << file << int(AtPixelLimit) << language << healthy << QString();
        }
    }
    // At its cap a file is still read: the cap is no lower than it says.
    QTest::newRow("style sheet at its cap")
        << QStringLiteral("skin/style_k.css") << int(AtCap) << QStringLiteral("en") << healthy << QString();
    QTest::newRow("picture at its cap") << QStringLiteral("skin/images/header.png") << int(AtCap)
                                        << QStringLiteral("en") << healthy << QString();
}

void TestSkinPaths::hostileResource()
{
    QFETCH(QString, file);
    QFETCH(int, fault);
    QFETCH(QString, language);
    QFETCH(QString, features);
    QFETCH(QString, leftOut);

    const QString dir = newAppDir(QStringLiteral("hostile"));
    QVERIFY(!dir.isEmpty());
    const QString path = dir + QStringLiteral("/Resources/") + file;
    const qint64 cap = file.endsWith(QLatin1String(".css")) ? LumResourceFile::kMaxStyleSheetBytes
        : file.endsWith(QLatin1String(".qm"))               ? LumResourceFile::kMaxTranslationBytes
                                                            : LumResourceFile::kMaxPictureBytes;
    QFile original(path);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray content = original.readAll();
    original.close();
    QVERIFY(QFile::remove(path));
    QString problem;
#ifndef Q_OS_UNIX
    // Windows has no FIFOs in its file system, and no /dev/zero to link to.
    if (fault == Fifo || fault == DevZero) {
        QSKIP("no FIFO or /dev/zero on this platform");
    }
#endif
    switch (Fault(fault)) {
    case Fifo:
#ifdef Q_OS_UNIX
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
#endif
        problem = QStringLiteral("not a regular file");
        break;
    case DevZero:
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        problem = QStringLiteral("not a regular file");
        break;
    case Directory:
        QVERIFY(QDir().mkpath(path));
        problem = QStringLiteral("not a regular file");
        break;
    case Oversized:
    case AtCap: {
        // The real content first, padded out (sparse where the file system allows): a style sheet stays a valid
        // sheet, a PNG decodes as before.
        QFile padded(path);
        QVERIFY(padded.open(QIODevice::WriteOnly) && padded.write(content) == content.size());
        QVERIFY(padded.resize(fault == AtCap ? cap : cap + 1));
        if (file.endsWith(QLatin1String(".css"))) {
            // Trailing NUL bytes end the sheet's text; spaces keep it whole.
            QVERIFY(padded.seek(content.size()) && padded.write(QByteArray(int(cap) - content.size(), ' ')) > 0);
        }
        problem = QStringLiteral("over the %1-byte cap").arg(cap);
        break;
    }
    case OverPixelLimit:
    case AtPixelLimit: {
        const bool over = fault == OverPixelLimit;
        QByteArray picture;
        if (file.endsWith(QLatin1String(".gif"))) {
            // Frames of the largest side the loading animation takes, as many as the animation's limit allows;
            // one frame more is over it.
            const int side = LumSkinPictures::kMaxAnimationFrameSide;
            const int frames = int(LumPictureBounds::kMaxAnimationPixels / (side * side));
            picture = TestPictures::gifAnimation(side, side, over ? frames + 1 : frames);
            problem = QStringLiteral("%1 x %1 pixels in %2 frames, over the %3-pixel limit for an animation")
                          .arg(side)
                          .arg(frames + 1)
                          .arg(LumPictureBounds::kMaxAnimationPixels);
        } else if (over) {
            picture = pngDeclaring(20000, 20000);
            problem = QStringLiteral("20000 x 20000 pixels, over the %1-pixel limit for a picture")
                          .arg(LumPictureBounds::kMaxPicturePixels);
        } else {
            // A button's icon has a limit of its own, below the picture limit.
            const bool icon = file.contains(QLatin1String("/change")) || file.contains(QLatin1String("/more"));
            const int side = icon ? LumSkinPictures::kMaxIconSide : 384;
            QBuffer buffer(&picture);
            buffer.open(QIODevice::WriteOnly);
            QImage(side, side, QImage::Format_ARGB32).save(&buffer, "PNG");
        }
        QVERIFY(writeFile(path, picture));
        break;
    }
    }

    // Two panels: the second one says nothing more.
    const PanelRun run = runPanels(dir, language, 2);
    QVERIFY2(run.finished, "the panel host did not finish: a resource blocked it");
    QVERIFY2(run.exitCode == 0, qPrintable(run.allOutput));
    QCOMPARE(run.features, (QStringList { features, features }));
    if (leftOut.isEmpty()) {
        QCOMPARE(run.diagnostics, QStringList());
        return;
    }
    QCOMPARE(run.diagnostics.size(), 1);
    const QString line = run.diagnostics.constFirst();
    QVERIFY2(line.startsWith(QLatin1String("warning|")), qPrintable(line));
    QVERIFY2(line.contains(kLeftOut + leftOut + QStringLiteral("; ")), qPrintable(line));
    QVERIFY2(line.contains(problem), qPrintable(line));
    QVERIFY2(line.endsWith(QStringLiteral(": ") + path), qPrintable(line));
}

void TestSkinPaths::diagnostics_data()
{
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("lines");

    // Filling %1 here leaves %2 and %3 for the rows, which pass the resource and its path
    // together. "APP" stands for the application directory, known only when the case runs.
    const QString missing = QStringLiteral("warning|%1%2; missing: %3").arg(kLeftOut);
    const QString noDirectory = QStringLiteral("warning|%1%2; directory missing: %3").arg(kLeftOut);
    QTest::newRow("healthy panel, English") << QString() << QStringLiteral("en") << QStringList();
    QTest::newRow("healthy panel, Chinese") << QString() << QStringLiteral("zh") << QStringList();
    // Empty but not null: this removes the Resources directory itself, while QString() in the rows
    // above removes nothing. A missing directory gives one line for all it held, not one per file.
    QTest::newRow("no Resources directory")
        << QStringLiteral("") << QStringLiteral("en")
        << QStringList { noDirectory.arg(
               QStringLiteral("the style sheet, the pictures and the Chinese and English texts"),
               QStringLiteral("APP/Resources")) };
    QTest::newRow("no language directory")
        << QStringLiteral("language") << QStringLiteral("zh")
        << QStringList { noDirectory.arg(
               QStringLiteral("the Chinese and English texts"), QStringLiteral("APP/Resources/language")) };
    // The panel is Chinese here and the line is expected all the same: a missing translation is
    // reported even when its language is not the one chosen.
    QTest::newRow("no English translation") << QStringLiteral("language/lumknowledge_en.qm") << QStringLiteral("zh")
                                            << QStringList { missing.arg(QStringLiteral("the English texts"),
                                                   QStringLiteral("APP/Resources/language/lumknowledge_en.qm")) };
    QTest::newRow("no skin directory") << QStringLiteral("skin") << QStringLiteral("en")
                                       << QStringList { noDirectory.arg(
                                              QStringLiteral("the style sheet and the pictures"),
                                              QStringLiteral("APP/Resources/skin")) };
    QTest::newRow("no style sheet") << QStringLiteral("skin/style_k.css") << QStringLiteral("en")
                                    << QStringList { missing.arg(QStringLiteral("the style sheet"),
                                           QStringLiteral("APP/Resources/skin/style_k.css")) };
    QTest::newRow("no images directory") << QStringLiteral("skin/images") << QStringLiteral("en")
                                         << QStringList { noDirectory.arg(QStringLiteral("the pictures"),
                                                QStringLiteral("APP/Resources/skin/images")) };
    QTest::newRow("no More icon") << QStringLiteral("skin/images/more.png") << QStringLiteral("en")
                                  << QStringList { missing.arg(QStringLiteral("the More icon"),
                                         QStringLiteral("APP/Resources/skin/images/more.png")) };
    QTest::newRow("no hover picture of the style sheet")
        << QStringLiteral("skin/images/customer_service_hover.png") << QStringLiteral("en")
        << QStringList { missing.arg(QStringLiteral("a picture of the style sheet"),
               QStringLiteral("APP/Resources/skin/images/customer_service_hover.png")) };
    // An info line, not a warning, since the panel goes on with the English texts. The code is
    // quoted so that an empty one still shows, as "".
    const QString fallback = QStringLiteral("info|LumKnowledge: language code \"%1\" has no translation of its own; "
                                            "the English texts are used (the codes \"zh\" and \"en\" select a "
                                            "translation)");
    QTest::newRow("language code zh_CN") << QString() << QStringLiteral("zh_CN")
                                         << QStringList { fallback.arg(QStringLiteral("zh_CN")) };
    QTest::newRow("empty language code") << QString() << QString() << QStringList { fallback.arg(QString()) };
}

void TestSkinPaths::diagnostics()
{
    QFETCH(QString, removed);
    QFETCH(QString, language);
    QFETCH(QStringList, lines);

    const QString dir = newAppDir(QStringLiteral("diagnostics"));
    QVERIFY(!dir.isEmpty());
    // isNull() and not isEmpty(), because the empty string stands for the whole Resources
    // directory.
    if (!removed.isNull()) {
        const QString path = dir + QStringLiteral("/Resources/") + removed;
        QVERIFY(QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path));
    }
    const PanelRun run = runPanels(dir, language, 2);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.allOutput));
    QCOMPARE(run.features.size(), 2);
    QStringList expected;
    for (const QString& line : qAsConst(lines)) {
        // Works on a copy, since replace() changes the string it is called on and the list is
        // const.
        expected.append(QString(line).replace(QStringLiteral("APP"), dir));
    }
    // The thread id before each message is no part of the cause.
    QStringList actual;
    for (const QString& line : run.diagnostics) {
        // Turns "warning|[1234]:LumKnowledge: ..." into "warning|LumKnowledge: ..."; a line
        // without a thread id stays as it is.
        actual.append(QString(line).replace(
            QRegularExpression(QStringLiteral("^(\\w+)\\|\\[-?\\d+\\]:")), QStringLiteral("\\1|")));
    }
    // Compares whole lists, so a line repeated by the second panel or an unexpected extra one
    // fails as well.
    QCOMPARE(actual, expected);
}

void TestSkinPaths::laterPanelQueries_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("removed");

    QTest::newRow("healthy install") << QStringLiteral("en") << QString();
    // A translation that is missing is looked for again by every panel: its directory is listed once more.
    QTest::newRow("no Chinese translation") << QStringLiteral("en") << QStringLiteral("language/lumknowledge_zh.qm");
}

// Counts the file-system queries of three panels built one after another in one process, to show
// that later ones reuse what the first has read.
void TestSkinPaths::laterPanelQueries()
{
    QFETCH(QString, language);
    QFETCH(QString, removed);

    // On Windows a listing carries each name's type, size and time: a later panel lists the skin and images
    // directories (and the language directory while a translation is missing), and reads nothing. Elsewhere a
    // listing holds names only, and each of the twenty files a panel uses costs one query more (about 2 us each).
#ifdef Q_OS_WIN
    constexpr int kMaxLaterQueries = 10;
#else
    constexpr int kMaxLaterQueries = 10 + 20;
#endif
    const QString dir = newAppDir(QStringLiteral("queries"));
    QVERIFY(!dir.isEmpty());
    if (!removed.isEmpty()) {
        QVERIFY(QFile::remove(dir + QStringLiteral("/Resources/") + removed));
    }
    const PanelRun run = runPanels(dir, language, 3);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.allOutput));
    QCOMPARE(run.queries.size(), 3);
    const QString counts = QStringLiteral("queries per construction: %1, %2, %3")
                               .arg(run.queries.at(0))
                               .arg(run.queries.at(1))
                               .arg(run.queries.at(2));
    // Logged on success too, so the real numbers can be compared with the bound.
    qInfo("%s", qPrintable(counts));
    QVERIFY2(run.queries.at(1) <= kMaxLaterQueries && run.queries.at(2) <= kMaxLaterQueries, qPrintable(counts));
    // The first panel reads every file, and the later ones none.
    QVERIFY2(run.queries.at(0) > run.queries.at(1), qPrintable(counts));
    // The cost has to level off: a third panel that needed more than the second would mean that it
    // grows with every panel.
    QCOMPARE(run.queries.at(2), run.queries.at(1));
}

void TestSkinPaths::swappedAfterCheck_data()
{
    QTest::addColumn<int>("swap");
    QTest::addColumn<int>("moment");

#ifdef Q_OS_UNIX
    // A FIFO blocks whoever opens it until someone writes to it: the host's GUI thread, were Qt to open it.
    QTest::newRow("FIFO swapped in before the first show") << int(SwappedFifo) << int(AtFirstShow);
    QTest::newRow("FIFO swapped in before a re-styling") << int(SwappedFifo) << int(AtRestyling);
#endif
    // Qt 5 would decode it into a gigabyte, in seconds.
    QTest::newRow("picture bomb swapped in before the first show") << int(SwappedBomb) << int(AtFirstShow);
    QTest::newRow("picture bomb swapped in before a re-styling") << int(SwappedBomb) << int(AtRestyling);
}

void TestSkinPaths::swappedAfterCheck()
{
    QFETCH(int, swap);
    QFETCH(int, moment);

    // The header as a panel draws it with nothing swapped; a picture, not an empty label.
    const auto drawn = [this, moment](int swapped, QImage* before) {
        const QString dir = newAppDir(QStringLiteral("swapped"));
        if (dir.isEmpty()) {
            return QImage();
        }
        const PanelRun run
            = runHost(dir, { QLatin1String(kSwapMode), QString::number(swapped), QString::number(moment), dir });
        // A host blocked on a FIFO is ended by the bound and leaves no picture.
        if (!run.finished || run.exitCode != 0 || !run.allOutput.contains(QLatin1String("shown"))) {
            qWarning("%s",
                qPrintable(QStringLiteral("swap host: finished %1, exit code %2: %3")
                               .arg(run.finished)
                               .arg(run.exitCode)
                               .arg(run.allOutput)));
            return QImage();
        }
        if (!run.diagnostics.isEmpty()) {
            qWarning("%s", qPrintable(run.diagnostics.join(QLatin1Char('\n'))));
            return QImage();
        }
        if (before) {
            *before = QImage(dir + QStringLiteral("/before.png"));
        }
        return QImage(dir + QStringLiteral("/after.png"));
    };
    if (!m_unswappedHeaders.contains(moment)) {
        m_unswappedHeaders.insert(moment, drawn(NoSwap, nullptr));
    }
    const QImage unswapped = m_unswappedHeaders.value(moment);
    QVERIFY(!unswapped.isNull());
    bool pictured = false;
    for (int y = 0; y < unswapped.height() && !pictured; ++y) {
        for (int x = 0; x < unswapped.width() && !pictured; ++x) {
            pictured = unswapped.pixel(x, y) != unswapped.pixel(0, 0);
        }
    }
    QVERIFY2(pictured, "the header shows no picture");

    QImage before;
    const QImage after = drawn(swap, moment == AtRestyling ? &before : nullptr);
    QVERIFY2(!after.isNull(), "the panel host did not draw its header: the swapped file blocked or broke it");
    if (moment == AtRestyling) {
        QVERIFY(before == unswapped);
    }
    // The picture drawn is the one checked, not what took its place.
    QVERIFY(after == unswapped);
}

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], kPanelMode) == 0) {
        return runPanelHost(argc, argv);
    }
    if (argc > 1 && qstrcmp(argv[1], kSwapMode) == 0) {
        return runSwapHost(argc, argv);
    }
    QApplication app(argc, argv);
    TestSkinPaths test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_skinpaths.moc"
