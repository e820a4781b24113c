// A host of the other Qt major version that loads the panel library by mistake: the factory must return no
// panel, and the host must live on. Usage: lum_other_qt_host <panel library file>
#include <QtCore/QLibrary>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdio>

namespace {

using Factory = QWidget* (*)(QWidget*, const QString&, const QString&, const QString&, const QString&, const QString&,
    const QString&);

constexpr char kFactorySymbol[] = "_Z16konwledgetWidgetP7QWidgetRK7QStringS3_S3_S3_S3_S3_";

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: lum_other_qt_host <panel library file>\n");
        return 2;
    }
    QLibrary library(QString::fromLocal8Bit(argv[1]));
    if (!library.load()) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], qPrintable(library.errorString()));
        return 1;
    }
    const auto factory = reinterpret_cast<Factory>(library.resolve(kFactorySymbol));
    if (!factory) {
        std::fprintf(stderr, "%s exports no %s\n", argv[1], kFactorySymbol);
        return 1;
    }
    QWidget host;
    // These strings are of this host's Qt; the library must not read them.
    QWidget* panel = factory(&host, QStringLiteral("en"), QStringLiteral("dev"), QString(),
        QStringLiteral("CN.NORR.GROUP"), QStringLiteral("erp"), QStringLiteral("app"));
    if (panel) {
        std::fprintf(stderr, "the library of another Qt made a panel for a Qt %s host\n", QT_VERSION_STR);
        return 1;
    }
    std::printf("A Qt %s host got no panel from the library of another Qt, and lives on\n", QT_VERSION_STR);
    return 0;
}
