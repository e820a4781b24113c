// A host of the panel: makes its QApplication, creates the panel through the factory and waits until the panel
// shows titles from the service. Exit 0 with titles and the skin, 1 without, 3 without a panel.
#include <lumknowledge.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cstdio>

namespace {

// A first page from the stand-in takes well under a second; this only ends a run that never gets one.
constexpr int kTitlesTimeoutMs = 30000;
constexpr int kPollMs = 100;

int visibleTitles(const QWidget* panel)
{
    int count = 0;
    const auto entries = panel->findChildren<QPushButton*>(QStringLiteral("KnowledgeListItemBtn"));
    for (const QPushButton* entry : entries) {
        count += entry->isVisible() && !entry->text().isEmpty() ? 1 : 0;
    }
    return count;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QWidget* panel = konwledgetWidget(&window, QStringLiteral("en"), QStringLiteral("kit-host-0001"), QString(),
        QStringLiteral("CN.NORR.GROUP"), QStringLiteral("kit.host"), QStringLiteral("lum_kit_host"));
    if (!panel) {
        std::fprintf(stderr, "kit_host: the factory made no panel\n");
        return 3;
    }
    layout->addWidget(panel);
    window.show();

    // The skin comes from Resources beside this exe: without it the panel has no style sheet.
    const bool styled = !panel->styleSheet().isEmpty();
    QElapsedTimer clock;
    clock.start();
    int titles = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        titles = visibleTitles(panel);
        if (titles > 0 || clock.elapsed() > kTitlesTimeoutMs) {
            QCoreApplication::quit();
        }
    });
    poll.start(kPollMs);
    QApplication::exec();

    std::printf("kit_host: %d titles, %s\n", titles, styled ? "styled" : "no style sheet");
    return titles > 0 && styled ? 0 : 1;
}
