// The one main of korvani_bench; every other bench/*.cpp only registers benchmarks.
// The GUI runtime comes first: painting and Qt's PNG writer need it, and the desktop
// backend reuses the same application object.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/qt/qt_runtime.h"

int main(int argc, char** argv) {
    // Without an X display Qt would abort at start; the offscreen platform still paints.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    korvani::qt::initGuiRuntime(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
