// The benchmark program: a QApplication on the offscreen platform and one stand-in service around Google
// Benchmark's runner.
#include "benchsupport.h"

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QString error;
    if (!Bench::setUp(&error)) {
        std::fprintf(stderr, "cannot start the stand-in: %s\n", qPrintable(error));
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Bench::tearDown();
    return 0;
}
