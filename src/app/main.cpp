#include <cstdio>
#include <string>

#include "app/korvani_main.h"
#include "platform/qt/qt_platform.h"

int main(int argc, char** argv) {
    std::string why;
    auto desktop = korvani::qt::QtPlatform::create(argc, argv, why);
    if (!desktop) {
        std::fprintf(stderr, "korvani: %s\n", why.c_str());
        return 1;
    }
    if (desktop->handOffToRunningInstance()) return 0;
    return korvani::korvaniMain(desktop->platform());
}
