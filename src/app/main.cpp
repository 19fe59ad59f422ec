#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "app/korvani_main.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_single_instance.h"

int main(int argc, char** argv) {
    // Help, version, login start and bad options are answered before any desktop is touched.
    const auto command = korvani::parseCommandLine({argv + (argc > 0 ? 1 : 0), argv + argc});
    if (const auto status = korvani::runCommandLine(command, korvani::currentAutostartEntry(), stdout, stderr))
        return *status;

    // A second start hands over to the running one before any of the GUI is built.
    if (const auto status = korvani::qt::handOffToRunningInstance()) return *status;

    std::string why;
    auto desktop = korvani::qt::QtPlatform::create(argc, argv, why);
    if (!desktop) {
        std::fprintf(stderr, "korvani: %s\n", why.c_str());
        return 1;
    }
    return korvani::korvaniMain(desktop->platform(), command);
}
