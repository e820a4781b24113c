// A host built against the installed package: creates panels through the factory and through the exported class,
// checks what a host relies on, and destroys them. This file includes the header by its name alone.
#include <lumknowledge.h>

#include <QtWidgets/QApplication>

#include <cstdio>
#include <memory>

// In nestedinclude.cpp, which includes <lumknowledge/lumknowledge.h>.
const QMetaObject* panelMetaObjectFromNestedInclude();

namespace {

constexpr int kPanelWidth = 182;

int checkPanel(const char* how, const QWidget* panel)
{
    int failures = 0;
    if (!panel) {
        std::fprintf(stderr, "%s: no panel\n", how);
        return 1;
    }
    if (panel->width() != kPanelWidth || panel->minimumWidth() != kPanelWidth || panel->maximumWidth() != kPanelWidth) {
        std::fprintf(stderr, "%s: the panel is %d wide (minimum %d, maximum %d), not a fixed %d\n", how, panel->width(),
            panel->minimumWidth(), panel->maximumWidth(), kPanelWidth);
        ++failures;
    }
    if (panel->objectName() != QLatin1String("KnowledgeWidget")) {
        std::fprintf(
            stderr, "%s: the panel is named \"%s\", not \"KnowledgeWidget\"\n", how, qPrintable(panel->objectName()));
        ++failures;
    }
    // Needs the class's meta-object from the library, as qobject_cast in a host does.
    if (!qobject_cast<const LumKnowledge*>(panel)) {
        std::fprintf(stderr, "%s: the panel is not a LumKnowledge\n", how);
        ++failures;
    }
    if (panel->metaObject() != panelMetaObjectFromNestedInclude()) {
        std::fprintf(stderr, "%s: <lumknowledge/lumknowledge.h> declares another LumKnowledge class\n", how);
        ++failures;
    }
    return failures;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    int failures = 0;

    std::unique_ptr<QWidget> fromFactory(
        konwledgetWidget(nullptr, QStringLiteral("en"), QStringLiteral("consumer-device"), QString(),
            QStringLiteral("CN.NORR.GROUP"), QStringLiteral("consumer.user"), QStringLiteral("lum_package_consumer")));
    failures += checkPanel("konwledgetWidget", fromFactory.get());
    fromFactory.reset();

    QWidget host;
    auto* panel = new LumKnowledge(&host, QStringLiteral("zh"), QStringLiteral("consumer-device"), QString(),
        QStringLiteral("CN.NORR.GROUP"), QStringLiteral("consumer.user"), QStringLiteral("lum_package_consumer"));
    failures += checkPanel("LumKnowledge", panel);
    if (panel->parentWidget() != &host) {
        std::fprintf(stderr, "LumKnowledge: the panel is not a child of its host\n");
        ++failures;
    }
    delete panel;

    if (failures == 0) {
        std::printf("The installed panel library works for a host\n");
    }
    return failures == 0 ? 0 : 1;
}
