// The demo host: loads the knowledge panel plug-in, shows it beside an editor, and can write a screenshot.
#include "demowindow.h"
#include "hostqt.h"
#include "pluginloader.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QMovie>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <cstdio>

namespace {

// main() sets this for --service-url and effectiveServiceUrl() reads it back, so a value inherited
// from the environment is shown in the same way.
constexpr char kServiceUrlVariable[] = "LUM_KNOWLEDGE_BASE_URL";
constexpr char kCaFileVariable[] = "LUM_KNOWLEDGE_CA_FILE";
// Long enough for a first page from a slow service, short enough that a wedged run ends on its own.
constexpr int kDefaultScreenshotTimeoutSeconds = 20;
constexpr int kScreenshotPollMs = 100;

// With --screenshot, ExitNoTitles also stands for a picture that could not be written.
enum ExitCode
{
    ExitOk = 0,
    ExitNoTitles = 1,
    ExitUsage = 2,
    ExitNoPlugin = 3,
};

void printError(const QString& text)
{
    std::fprintf(stderr, "lumknowledge-demo: %s\n", qPrintable(text));
}

struct PluginArgument
{
    // Tells "--plugin" without a path, which main() refuses, from no option at all, for which
    // main() looks for a default file.
    bool given = false;
    QByteArray value; // decoded once the QApplication has set up the locale
};

/// Takes "--plugin PATH" and "--plugin=PATH" out of the command line. QGuiApplication reads -plugin and --plugin
/// as its own (a generic input plug-in to load) and would swallow ours, so this runs before the QApplication exists.
PluginArgument takePluginArgument(int& argc, char** argv)
{
    static const char kName[] = "--plugin";
    // Without the terminator that sizeof counts: 8 characters, so index 8 is where a '=' must
    // stand.
    const int nameLength = int(sizeof(kName)) - 1;
    PluginArgument argument;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        // From "--" on, everything is kept as it is, the "--" included, so a later "--plugin" is
        // an ordinary argument. The inner loop runs to the end, which finishes the outer one too.
        if (qstrcmp(argv[i], "--") == 0) {
            while (i < argc) {
                argv[kept++] = argv[i++];
            }
            break;
        }
        // "--plugins" matches neither branch and is kept, because its ninth character is neither
        // the end nor '='. If the option is repeated, the last one counts.
        if (qstrcmp(argv[i], kName) == 0) {
            argument.given = true;
            // Takes the next argument whatever it looks like, even one that starts with a dash.
            // With none left, the value stays empty.
            argument.value = i + 1 < argc ? QByteArray(argv[++i]) : QByteArray();
        } else if (qstrncmp(argv[i], kName, nameLength) == 0 && argv[i][nameLength] == '=') {
            argument.given = true;
            argument.value = QByteArray(argv[i] + nameLength + 1);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    // argv must end with a null pointer at its new, shorter length as well.
    argv[argc] = nullptr;
    return argument;
}

bool isServiceBaseUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()
        && url.path().endsWith(QLatin1Char('/')) && !url.hasQuery() && !url.hasFragment();
}

/// The service the panel will talk to, by the panel's own rule: an HTTPS override, else the build setting.
QString effectiveServiceUrl()
{
    const QString override = qEnvironmentVariable(kServiceUrlVariable);
    if (override.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        return override;
    }
    return QStringLiteral(LUM_DEMO_DEFAULT_SERVICE_URL);
}

// Reads both variables from the environment, so main() calls it only after the options have set
// them.
QString serviceDescription()
{
    const QString caFile = qEnvironmentVariable(kCaFileVariable);
    const QString trust = caFile.isEmpty() ? QStringLiteral("trusting the system's certificate authorities")
                                           : QStringLiteral("trusting only %1").arg(QDir::toNativeSeparators(caFile));
    // Both values go in with one call. Chained calls would search the inserted URL for
    // placeholders too, and an encoded space, "%20", would be taken for one.
    return QStringLiteral("Knowledge service: %1 (%2)").arg(effectiveServiceUrl(), trust);
}

// Looks up the title buttons by object name, so the name has to be the one the panel gives them. A
// button is visible only when all its parents are, so this stays false until the window is shown.
bool hasVisibleTitles(const QWidget* panel)
{
    const auto entries = panel->findChildren<QPushButton*>(QStringLiteral("KnowledgeListItemBtn"));
    for (const QPushButton* entry : entries) {
        if (entry->isVisible() && !entry->text().isEmpty()) {
            return true;
        }
    }
    return false;
}

/// The page with the picture and no animation: the service answered without articles, or did not answer.
bool showsEmptyPage(const QWidget* panel)
{
    // Only remembered here, not returned at once: a label further on may still carry an animation,
    // which overrules the picture.
    bool pictureVisible = false;
    const auto labels = panel->findChildren<QLabel*>();
    for (const QLabel* label : labels) {
        if (!label->isVisible()) {
            continue;
        }
        // A visible animation means that the page is still loading.
        if (label->movie()) {
            return false;
        }
        pictureVisible = pictureVisible || label->objectName() == QLatin1String("KnowledgeImageLabel");
    }
    return pictureVisible;
}

/// Waits for titles or the empty page, at most @p timeoutSeconds, then writes the window to @p fileName.
int runScreenshot(DemoWindow& window, const QString& fileName, int timeoutSeconds)
{
    QElapsedTimer clock;
    clock.start();
    // Only titles turn this into success; the other ways out of the wait leave it and fill the
    // outcome instead.
    int exitCode = ExitNoTitles;
    QString outcome;
    QTimer poll;
    poll.setInterval(kScreenshotPollMs);
    // Titles are checked first, so they win even on a tick that is past the limit. The limit is
    // widened to 64 bits before the multiplication, as 3,000,000 s in milliseconds would not fit
    // an int. The captured references stay valid because exec() below returns before the locals
    // go.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (hasVisibleTitles(window.panel())) {
            exitCode = ExitOk;
        } else if (showsEmptyPage(window.panel())) {
            outcome = QStringLiteral("the panel shows its empty page: the service sent no articles or could not "
                                     "be reached (see the log above)");
        } else if (clock.elapsed() >= qint64(timeoutSeconds) * 1000) {
            outcome = QStringLiteral("the panel showed no titles within %1 s").arg(timeoutSeconds);
        } else {
            return;
        }
        // Only ends the event loop; the result travels in the captured exit code.
        QCoreApplication::exit(0);
    });
    poll.start();
    QCoreApplication::exec();
    poll.stop();

    // Runs without titles as well, so a failed wait still leaves a picture of what the panel
    // showed. The format is PNG whatever the file's suffix.
    if (!window.grab().save(fileName, "PNG")) {
        printError(QStringLiteral("cannot write the screenshot %1").arg(QDir::toNativeSeparators(fileName)));
        return ExitNoTitles;
    }
    std::printf("Screenshot written to %s\n", qPrintable(QDir::toNativeSeparators(fileName)));
    if (exitCode != ExitOk) {
        printError(outcome);
    }
    return exitCode;
}

} // namespace

int main(int argc, char* argv[])
{
    enableHighDpiScaling();
    useHighDpiPixmaps();
    const PluginArgument pluginArgument = takePluginArgument(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumknowledge-demo"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows the Knowledge Base panel plug-in in a small host window."));
    parser.addHelpOption();
    const QCommandLineOption languageOption(QStringLiteral("language"), QStringLiteral("Panel language: zh or en."),
        QStringLiteral("code"), QStringLiteral("en"));
    const QCommandLineOption deviceOption(QStringLiteral("device-id"), QStringLiteral("Device id sent to the service."),
        QStringLiteral("id"), QStringLiteral("demo-device-0001"));
    const QCommandLineOption tenantOption(QStringLiteral("tenant"),
        QStringLiteral("Tenant code; it also selects the signing key."), QStringLiteral("code"),
        QStringLiteral("CN.NORR.GROUP"));
    const QCommandLineOption erpOption(QStringLiteral("erp"), QStringLiteral("Employee account."),
        QStringLiteral("account"), QStringLiteral("demo.user"));
    const QCommandLineOption appIdOption(QStringLiteral("app-id"),
        QStringLiteral("Host application id, also the knowledge category."), QStringLiteral("id"),
        QStringLiteral("lum_demo_host"));
    const QCommandLineOption serviceOption(QStringLiteral("service-url"),
        QStringLiteral("Knowledge service base URL (https, ending in a slash); sets LUM_KNOWLEDGE_BASE_URL."),
        QStringLiteral("url"));
    const QCommandLineOption caOption(QStringLiteral("ca-file"),
        QStringLiteral("PEM file of the only CA certificates to trust; sets LUM_KNOWLEDGE_CA_FILE."),
        QStringLiteral("pem"));
    // Listed for --help only; takePluginArgument() has already taken it off the command line.
    const QCommandLineOption pluginOption(QStringLiteral("plugin"),
        QStringLiteral("The panel plug-in to load (default: the one of this build)."), QStringLiteral("path"));
    const QCommandLineOption screenshotOption(QStringLiteral("screenshot"),
        QStringLiteral("Wait for the titles, write the window to this PNG file and exit: 0 with titles, 1 without."),
        QStringLiteral("file"));
    const QCommandLineOption timeoutOption(QStringLiteral("screenshot-timeout"),
        QStringLiteral("Longest wait for titles with --screenshot."), QStringLiteral("seconds"),
        QString::number(kDefaultScreenshotTimeoutSeconds));
    parser.addOptions({ languageOption, deviceOption, tenantOption, erpOption, appIdOption, serviceOption, caOption,
        pluginOption, screenshotOption, timeoutOption });
    // Ends the process by itself for --help and for unknown options, so what follows sees only
    // options that were declared above.
    parser.process(app);

    const QString language = parser.value(languageOption);
    if (language != QLatin1String("zh") && language != QLatin1String("en")) {
        printError(QStringLiteral("--language must be zh or en, not \"%1\"").arg(language));
        return ExitUsage;
    }
    bool timeoutOk = false;
    const int timeoutSeconds = parser.value(timeoutOption).toInt(&timeoutOk);
    // Text that is no number fails the conversion, and "0" or "-5" the range. The check applies
    // without --screenshot too, where the default of 20 passes it.
    if (!timeoutOk || timeoutSeconds <= 0) {
        printError(QStringLiteral("--screenshot-timeout must be a positive number of seconds"));
        return ExitUsage;
    }

    // The panel reads both variables when it talks to the service, so they are set before it exists.
    if (parser.isSet(serviceOption)) {
        const QString url = parser.value(serviceOption);
        // Refused here because effectiveServiceUrl() would silently fall back to the build setting
        // for a URL that is not https.
        if (!isServiceBaseUrl(url)) {
            printError(QStringLiteral("--service-url must be an https URL ending in a slash, not \"%1\"").arg(url));
            return ExitUsage;
        }
        qputenv(kServiceUrlVariable, url.toUtf8());
    }
    if (parser.isSet(caOption)) {
        const QFileInfo caFile(parser.value(caOption));
        if (!caFile.isFile() || !caFile.isReadable()) {
            printError(
                QStringLiteral("--ca-file %1 is not a readable file").arg(QDir::toNativeSeparators(caFile.filePath())));
            return ExitUsage;
        }
        // The absolute path keeps the variable valid if the working directory changes later.
        qputenv(kCaFileVariable, QFile::encodeName(caFile.absoluteFilePath()));
    }

    // Both "--plugin" as the last argument and "--plugin=" end up here.
    if (pluginArgument.given && pluginArgument.value.isEmpty()) {
        printError(QStringLiteral("--plugin needs the path of the plug-in"));
        return ExitUsage;
    }
    QString pluginFile = QFile::decodeName(pluginArgument.value);
    if (pluginFile.isEmpty()) {
        const QStringList candidates = PanelPlugin::candidateFiles();
        // The last candidate is the fallback if none exists, so load() still gets a path to try
        // and report on. This needs at least one candidate. The first file that exists wins over
        // it.
        pluginFile = candidates.constLast();
        for (const QString& candidate : candidates) {
            if (QFileInfo::exists(candidate)) {
                pluginFile = candidate;
                break;
            }
        }
    }
    // Declared before the window, so that the library is still loaded when the window destroys the panel.
    PanelPlugin plugin;
    QString error;
    if (!plugin.load(pluginFile, &error)) {
        printError(error);
        return ExitNoPlugin;
    }
    std::printf("Loaded the knowledge panel plug-in %s\n", qPrintable(QDir::toNativeSeparators(plugin.fileName())));
    std::fflush(stdout);

    DemoWindow window;
    // Filled by position, so the values must keep this order; the third is left empty.
    const PanelArguments arguments { language, parser.value(deviceOption), QString(), parser.value(tenantOption),
        parser.value(erpOption), parser.value(appIdOption) };
    QWidget* panel = plugin.createPanel(&window, arguments);
    if (!panel) {
        // The plug-in has said why in the log: most likely it was built for the other Qt major version.
        printError(QStringLiteral("%1 made no panel (its reason is in the log above); this demo needs the plug-in "
                                  "built for Qt %2")
                       .arg(QDir::toNativeSeparators(plugin.fileName()), QLatin1String(QT_VERSION_STR)));
        return ExitNoPlugin;
    }
    // From here on the window deletes the panel in its destructor, which runs before that of the
    // plug-in declared above it.
    window.setPanel(panel);
    window.setServiceDescription(serviceDescription());
    // Has to come before the screenshot, whose checks look only at visible widgets.
    window.show();

    if (parser.isSet(screenshotOption)) {
        // Runs an event loop of its own and returns its exit code, so the interactive loop below
        // is never entered.
        return runScreenshot(window, parser.value(screenshotOption), timeoutSeconds);
    }
    return QApplication::exec();
}
