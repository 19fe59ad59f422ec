#include <cstdio>
#include <string>
#include <utility>

#include "app/desktop_module.h"
#include "app/korvani_main.h"
#include "platform/qt/qt_platform.h"

extern "C" int korvani_desktop_main(korvani::DesktopStart& start) {
    // The launcher's copy of the hand-off code claimed the channel; this copy serves it.
    if (start.channel) korvani::qt::adoptClaimedChannel(std::move(*start.channel));
    std::string why;
    auto desktop = korvani::qt::QtPlatform::create(start.argc, start.argv, why);
    if (!desktop) {
        std::fprintf(stderr, "korvani: %s\n", why.c_str());
        return 1;
    }
    return korvani::korvaniMain(desktop->platform(), start.command);
}
