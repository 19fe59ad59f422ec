#include <cstdio>
#include <string>
#include <utility>

#include "app/desktop_module.h"
#include "app/korvani_main.h"
#include "platform/desktop/desktop_loader.h"

extern "C" int korvani_desktop_main(korvani::DesktopStart& start) {
    // The launcher's copy of the hand-off code claimed the channel; this copy serves it.
    if (start.channel) korvani::posix::adoptClaimedChannel(std::move(*start.channel));
    std::string why;
    auto desktop = korvani::desktop::loadDesktop(start.argc, start.argv, why);
    if (!desktop) {
        std::fprintf(stderr, "korvani: %s\n", why.c_str());
        return 1;
    }
    return korvani::korvaniMain(desktop->platform(), start.command);
}
