// lum_bench_resources: the factory and the first paint with the shipped skin and with the worst resources within
// the caps (pictures at the pixel limits, the largest style sheet), and the process's peak memory with them. Each
// case runs in a process of its own, from a temporary application directory whose Resources tree it lays out,
// since the panel reads its resources from below the executable's directory once per process.
#include "env/lumpicturebounds.h"
#include "env/lumresourcefile.h"
#include "env/lumskinpictures.h"
#include "env/lumstylesheet.h"
#include "env/lumstylesheetpictures.h"
#include "lumknowledge.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#ifdef Q_OS_WIN
#include "processmemory.h"
#else
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr char kMeasureMode[] = "--measure";
// Later panels measured per case; the first panel of the process is reported on its own.
constexpr int kLaterPanels = 15;

struct Memory
{
    qint64 peakResidentKiB = 0;
    /// Committed private memory now (Windows); -1 on Linux, where the resident peak is the one figure.
    qint64 privateKiB = -1;
};

// Windows: the peak working set, and the committed private memory that Windows would give as private bytes
// (read region by region, as Wine fills no private bytes); Linux: the peak resident size.
Memory memoryNow()
{
    Memory result;
#ifdef Q_OS_WIN
    const Bench::ProcessMemory memory = Bench::processMemory();
    result.peakResidentKiB = qint64(memory.peakWorkingSetBytes / 1024);
    result.privateKiB = qint64(memory.privateCommittedBytes / 1024);
#else
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    result.peakResidentKiB = usage.ru_maxrss;
#endif
    return result;
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values.at(values.size() / 2);
}

// The measuring side: the first panel, then kLaterPanels more, each made through the factory and then painted
// whole once (grab() draws every page widget that is shown, with the style sheet's pictures).
int measure(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing answers there: the panels stay on their loading page.
    qputenv("LUM_KNOWLEDGE_BASE_URL", "https://127.0.0.1:1/");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // The first widget of the process starts fontconfig; that is no part of the panel's cost.
    QWidget().grab();
    const Memory before = memoryNow();
    // The committed private memory has no peak of its own: its largest value after each factory call and paint.
    qint64 privatePeakKiB = before.privateKiB;
    std::vector<double> factory;
    std::vector<double> paint;
    std::vector<std::unique_ptr<QWidget>> panels;
    for (int i = 0; i <= kLaterPanels; ++i) {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QWidget> panel(konwledgetWidget(nullptr, QStringLiteral("en"), QStringLiteral("dev"), QString(),
            QStringLiteral("CN.NORR.GROUP"), QStringLiteral("erp"), QStringLiteral("app")));
        factory.push_back(timer.nsecsElapsed() / 1e6);
        privatePeakKiB = std::max(privatePeakKiB, memoryNow().privateKiB);
        panel->resize(panel->width(), 500);
        timer.restart();
        const QPixmap painted = panel->grab();
        paint.push_back(timer.nsecsElapsed() / 1e6);
        privatePeakKiB = std::max(privatePeakKiB, memoryNow().privateKiB);
        panels.push_back(std::move(panel));
    }
    const double firstFactory = factory.front();
    const double firstPaint = paint.front();
    factory.erase(factory.begin());
    paint.erase(paint.begin());
    std::printf("first %.3f %.3f later %.3f %.3f peak-rss-kib %lld private-kib %lld\n", firstFactory, firstPaint,
        medianOf(factory), medianOf(paint),
        static_cast<long long>(memoryNow().peakResidentKiB - before.peakResidentKiB),
        static_cast<long long>(privatePeakKiB - before.privateKiB));
    return 0;
}

bool copyTree(const QString& from, const QString& to)
{
    QDirIterator files(from, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString source = files.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(source);
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target)) {
            return false;
        }
    }
    return true;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Noise does not compress: the largest PNG of the pixel limit, and the longest to decode.
QByteArray noisePng(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            line[x] = random.generate();
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 0);
    return bytes;
}

// A GIF animation of full frames of noise, @p frames of @p size x @p size, with 256 colours and LZW codes kept at
// 9 bits by a clear code every 254 pixels, so that every frame decodes in full.
QByteArray noiseGif(int size, int frames)
{
    QByteArray gif("GIF89a");
    const auto put16 = [&gif](int value) {
        gif.append(char(value & 0xff));
        gif.append(char(value >> 8));
    };
    put16(size);
    put16(size);
    gif.append(char(0xf7)); // a global table of 256 colours
    gif.append('\0');
    gif.append('\0');
    for (int i = 0; i < 256; ++i) {
        gif.append(char(i));
        gif.append(char(255 - i));
        gif.append(char(i * 7));
    }
    gif.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\0\0\0", 19); // loop for ever
    QRandomGenerator random(11);
    for (int frame = 0; frame < frames; ++frame) {
        gif.append("\x21\xf9\x04\0\x0a\0\0\0", 8); // 100 ms
        gif.append("\x2c\0\0\0\0", 5);
        put16(size);
        put16(size);
        gif.append('\0');
        gif.append('\x08'); // minimum code size 8: clear is 256, end 257, codes of 9 bits
        QByteArray codes;
        quint32 bits = 0;
        int bitCount = 0;
        const auto putCode = [&](int code) {
            bits |= quint32(code) << bitCount;
            bitCount += 9;
            while (bitCount >= 8) {
                codes.append(char(bits & 0xff));
                bits >>= 8;
                bitCount -= 8;
            }
        };
        const int pixels = size * size;
        for (int i = 0; i < pixels; ++i) {
            if (i % 254 == 0) {
                putCode(256);
            }
            putCode(int(random.bounded(256)));
        }
        putCode(257);
        if (bitCount > 0) {
            codes.append(char(bits & 0xff));
        }
        for (int at = 0; at < codes.size(); at += 255) {
            const QByteArray block = codes.mid(at, 255);
            gif.append(char(block.size()));
            gif.append(block);
        }
        gif.append('\0');
    }
    gif.append('\x3b');
    return gif;
}

// Pictures the worst sheet gives to widgets of the loading page besides the skin's own, the costliest first (an
// "image" is decoded for each panel, the others once per process), as many as the sheet's cap of distinct
// pictures leaves beside the skin's.
const char* const kExtraPictureRules[] = {
    "#KnowledgeChangeLabel{image:url($StyleName$/images/extra0.png)}",
    "#KnowledgeWidget{background-image:url($StyleName$/images/extra1.png)}",
    "#KnowledgeLabel14_2{border-image:url($StyleName$/images/extra2.png)}",
    "#KnowledgeChangeBtn{border-image:url($StyleName$/images/extra3.png)}",
    "#KnowledgeLabel12{border-image:url($StyleName$/images/extra4.png)}",
    "#KnowledgeImageLabel{background-image:url($StyleName$/images/extra5.png)}",
};
// The pictures the shipped skin names.
constexpr int kSkinPictures = 6;
constexpr int kExtraPictures = std::min(int(std::size(kExtraPictureRules)), kMaxStyleSheetPictures - kSkinPictures);

// The worst style sheet within the caps: the shipped one, pictures for more widgets up to the cap of pictures,
// then rules that every widget of the panel matches, each with declarations that change how it is drawn, up to
// the cap of selectors, and the rest of the byte cap as declarations of the last of them. Empty when it would not
// be within the caps.
QByteArray worstSheet(const QByteArray& shipped, qint64 cap)
{
    QByteArray sheet = shipped;
    for (int i = 0; i < kExtraPictures; ++i) {
        sheet.append(kExtraPictureRules[i]);
    }
    // LUM_BENCH_SHEET_RULE tries another rule; LUM_BENCH_SHEET_SELECTORS another count of rules and selectors.
    const QByteArray rule = qEnvironmentVariableIsSet("LUM_BENCH_SHEET_RULE")
        ? qgetenv("LUM_BENCH_SHEET_RULE")
        : QByteArray("*{color:red;background:blue;padding:1px}");
    const int selectors = qEnvironmentVariableIsSet("LUM_BENCH_SHEET_SELECTORS")
        ? qEnvironmentVariableIntValue("LUM_BENCH_SHEET_SELECTORS")
        : kMaxStyleSheetSelectors;
    while (selectorCount(QString::fromUtf8(sheet + rule)) <= selectors && sheet.size() + rule.size() <= cap) {
        sheet.append(rule);
    }
    sheet.chop(1);
    const QByteArray declaration("color:red;");
    while (sheet.size() + declaration.size() + 1 <= cap) {
        sheet.append(declaration);
    }
    sheet.append('}');
    if (selectorCount(QString::fromUtf8(sheet)) > kMaxStyleSheetSelectors || sheet.size() > cap) {
        return QByteArray();
    }
    return sheet;
}

struct Case
{
    const char* name;
    bool worstPictures;
    bool worstSheet;
};

struct Result
{
    double firstFactory = 0, firstPaint = 0, laterFactory = 0, laterPaint = 0;
    qint64 peakKiB = 0;
    qint64 privateKiB = 0;
    bool ok = false;
};

Result runCase(const Case& kind, const QString& self)
{
    Result result;
    QTemporaryDir dir;
    // LUM_BENCH_KEEP_DIRS keeps each case's application directory, for a profiler's run by hand.
    dir.setAutoRemove(!qEnvironmentVariableIsSet("LUM_BENCH_KEEP_DIRS"));
    const QString appDir = dir.path();
    const QString exe = appDir + QLatin1Char('/') + QFileInfo(self).fileName();
    const QString resources = appDir + QStringLiteral("/Resources");
    if (!QFile::copy(self, exe) || !copyTree(QStringLiteral(LUM_BUILT_RESOURCES_DIR), resources)) {
        return result;
    }
    // Windows: the libraries that the build puts beside its programs (the library's own libcurl), which the
    // loader looks for beside the executable as a host's installation has them.
    const QDir selfDir = QFileInfo(self).absoluteDir();
    for (const QString& library : selfDir.entryList({ QStringLiteral("*.dll") }, QDir::Files)) {
        if (!QFile::copy(selfDir.filePath(library), appDir + QLatin1Char('/') + library)) {
            return result;
        }
    }
    const QString images = resources + QStringLiteral("/skin/images");
    if (kind.worstSheet) {
        QFile shipped(resources + QStringLiteral("/skin/style_k.css"));
        if (!shipped.open(QIODevice::ReadOnly)) {
            return result;
        }
        // LUM_BENCH_SHEET_BYTES measures a sheet of another size, to see how the cost grows with it.
        const qint64 bytes = qEnvironmentVariableIsSet("LUM_BENCH_SHEET_BYTES")
            ? qEnvironmentVariableIntValue("LUM_BENCH_SHEET_BYTES")
            : LumResourceFile::kMaxStyleSheetBytes;
        const QByteArray sheet = worstSheet(shipped.readAll(), bytes);
        shipped.close();
        if (sheet.isEmpty() || !writeFile(resources + QStringLiteral("/skin/style_k.css"), sheet)) {
            return result;
        }
        // The extra pictures, as small as the skin's own unless the pictures are the worst too.
        for (int i = 0; i < kExtraPictures; ++i) {
            const QString extra = images + QStringLiteral("/extra%1.png").arg(i);
            if (!QFile::copy(images + QStringLiteral("/header.png"), extra)) {
                return result;
            }
        }
    }
    if (kind.worstPictures) {
        // Every picture and its @2x at the pixel limit; the animation at its own, in frames of the largest side
        // the loading animation takes.
        const QByteArray png = noisePng(384, 384);
        const QByteArray icon = noisePng(LumSkinPictures::kMaxIconSide, LumSkinPictures::kMaxIconSide);
        QDirIterator files(images, { QStringLiteral("*.png") }, QDir::Files);
        while (files.hasNext()) {
            const QString file = files.next();
            // The buttons' icons have a limit of their own.
            const bool isIcon = files.fileName().startsWith(QLatin1String("change"))
                || files.fileName().startsWith(QLatin1String("more"));
            if (!writeFile(file, isIcon ? icon : png)) {
                return result;
            }
        }
        const int side = LumSkinPictures::kMaxAnimationFrameSide;
        const int frames = int(LumPictureBounds::kMaxAnimationPixels / (side * side));
        if (!writeFile(images + QStringLiteral("/loading.gif"), noiseGif(side, frames))) {
            return result;
        }
    }
    if (!dir.autoRemove()) {
        std::fprintf(stderr, "%s: %s\n", kind.name, qPrintable(exe));
    }
    QProcess process;
    process.start(exe, { QLatin1String(kMeasureMode) });
    if (!process.waitForFinished(600000) || process.exitCode() != 0) {
        return result;
    }
    const QByteArray line = process.readAllStandardOutput();
    long long peak = 0;
    long long privateGrowth = 0;
    result.ok
        = std::sscanf(line.constData(), "first %lf %lf later %lf %lf peak-rss-kib %lld private-kib %lld",
              &result.firstFactory, &result.firstPaint, &result.laterFactory, &result.laterPaint, &peak, &privateGrowth)
        == 6;
    result.peakKiB = peak;
    result.privateKiB = privateGrowth;
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], kMeasureMode) == 0) {
        return measure(argc, argv);
    }
    QCoreApplication app(argc, argv);
    const Case cases[] = {
        { "shipped skin", false, false },
        { "worst pictures within the limits", true, false },
        { "worst style sheet within the cap", false, true },
        { "both", true, true },
    };
    // Cases in turns, three rounds, so that a drift of the machine's load reaches each alike; medians per case.
    const int kRounds
        = qEnvironmentVariableIsSet("LUM_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("LUM_BENCH_ROUNDS") : 3;
    std::vector<std::vector<Result>> results(std::size(cases));
    for (int round = 0; round < kRounds; ++round) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Result result = runCase(cases[i], QCoreApplication::applicationFilePath());
            if (!result.ok) {
                std::fprintf(stderr, "case \"%s\" failed\n", cases[i].name);
                return 1;
            }
            results[i].push_back(result);
        }
    }
    const auto median = [](const std::vector<Result>& all, double Result::*field) {
        std::vector<double> values;
        for (const Result& result : all) {
            values.push_back(result.*field);
        }
        return medianOf(values);
    };
#ifdef Q_OS_WIN
    const char memoryHeading[] = "peak working-set growth / peak private committed growth";
#else
    const char memoryHeading[] = "peak RSS growth";
#endif
    std::printf(
        "| case | first panel: factory / first paint | later panel: factory / first paint | %s |\n", memoryHeading);
    std::printf("| --- | --- | --- | --- |\n");
    for (size_t i = 0; i < std::size(cases); ++i) {
        qint64 peak = 0;
        qint64 privatePeak = 0;
        for (const Result& result : results[i]) {
            peak = std::max(peak, result.peakKiB);
            privatePeak = std::max(privatePeak, result.privateKiB);
        }
        QByteArray memory = QByteArray::number(peak / 1024.0, 'f', 1) + " MiB";
#ifdef Q_OS_WIN
        memory += " / " + QByteArray::number(privatePeak / 1024.0, 'f', 1) + " MiB";
#else
        Q_UNUSED(privatePeak)
#endif
        std::printf("| %s | %.2f / %.2f ms | %.2f / %.2f ms | %s |\n", cases[i].name,
            median(results[i], &Result::firstFactory), median(results[i], &Result::firstPaint),
            median(results[i], &Result::laterFactory), median(results[i], &Result::laterPaint), memory.constData());
    }
    return 0;
}
