#include <cstdio>
#include <string>

#include "app/korvani_main.h"
#include "platform/qt/qt_platform.h"

int main(int argc, char** argv) {
    // Help, version, login start and bad options are answered before any desktop is touched.
    const auto command = korvani::parseCommandLine({argv + (argc > 0 ? 1 : 0), argv + argc});
    if (const auto status = korvani::runCommandLine(command, korvani::currentAutostartEntry(), stdout, stderr))
        return *status;

    std::string why;
    auto desktop = korvani::qt::QtPlatform::create(argc, argv, why);
    if (!desktop) {
        std::fprintf(stderr, "korvani: %s\n", why.c_str());
        return 1;
    }
    if (desktop->handOffToRunningInstance()) return 0;
    return korvani::korvaniMain(desktop->platform(), command);
}
