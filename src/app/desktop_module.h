#pragma once
// The program is a small launcher and a desktop module. The launcher reads the
// command line and hands a second start over to the resident without loading Qt
// or any of the desktop; only the process that becomes the resident loads the
// module (korvani-desktop.so) and enters it here.
#include <optional>

#include "app/command_line.h"
#include "platform/posix/single_instance.h"

namespace korvani {

struct DesktopStart {
    int argc = 0;
    char** argv = nullptr;
    CommandLine command;
    // What the launcher claimed for the resident (lock and listening socket).
    std::optional<posix::ClaimedChannel> channel;
};

inline constexpr const char* kDesktopModuleFile = "korvani-desktop.so";
inline constexpr const char* kDesktopEntryName = "korvani_desktop_main";
using DesktopEntry = int (*)(DesktopStart&);

}  // namespace korvani

// Builds the desktop and runs the program until it quits; returns the exit status.
extern "C" __attribute__((visibility("default"))) int korvani_desktop_main(korvani::DesktopStart& start);
