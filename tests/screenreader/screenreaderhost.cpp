// The host window that the screen-reader checks drive: two plain push buttons, and with --panel the knowledge panel
// beside them, made through the factory as a host makes it, in no named dock, so that any name spoken is the panel's.
#include "lumknowledge.h"

#include <QtCore/QCommandLineParser>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <cstdio>

namespace {

// What the checks wait for: the set-up speaks the first button's name when the window is focused, and the second's
// after a Tab, before anything of the panel is asserted.
constexpr char kFirstButtonText[] = "Open the till";
constexpr char kSecondButtonText[] = "Count the drawer";
constexpr char kWindowTitle[] = "Screen reader check";

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption panelOption(QStringLiteral("panel"),
        QStringLiteral("Show the knowledge panel in this language (zh or en) beside the button."),
        QStringLiteral("language"));
    parser.addOption(panelOption);
    parser.process(app);

    QWidget window;
    window.setWindowTitle(QLatin1String(kWindowTitle));
    auto* row = new QHBoxLayout(&window);
    auto* buttons = new QVBoxLayout;
    auto* first = new QPushButton(QLatin1String(kFirstButtonText), &window);
    buttons->addWidget(first);
    buttons->addWidget(new QPushButton(QLatin1String(kSecondButtonText), &window));
    buttons->addStretch(1);
    row->addLayout(buttons);
    if (parser.isSet(panelOption)) {
        QWidget* panel = konwledgetWidget(&window, parser.value(panelOption), QStringLiteral("screenreader-device"),
            QString(), QStringLiteral("CN.NORR.GROUP"), QStringLiteral("screenreader.user"),
            QStringLiteral("lum_screenreader_host"));
        if (!panel) {
            std::fprintf(stderr, "screenreaderhost: the factory made no panel\n");
            return 1;
        }
        row->addWidget(panel);
    }
    first->setFocus(Qt::OtherFocusReason);
    window.show();
    // The driver focuses this X window; it is known once the window is shown.
    std::printf("WINDOW %llu\n", static_cast<unsigned long long>(window.winId()));
    std::fflush(stdout);
    return QApplication::exec();
}
