#pragma once
// The command line, read before anything of the desktop is started: only a plain
// start and --capture go on to the desktop, every other request is answered here.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/autostart.h"

namespace korvani {

enum class CommandAction {
    Start,         // no option: the resident program, or a capture by the one running
    Capture,       // --capture: a capture by the one running, else start and capture at once
    Help,          // -h, --help
    Version,       // --version
    AutostartOn,   // --autostart on
    AutostartOff,  // --autostart off
    Invalid,       // anything else; `error` says what, in one line
};

struct CommandLine {
    CommandAction action = CommandAction::Start;
    std::string error;
    // --delay SECONDS with --capture: the capture after a countdown.
    std::optional<int> delaySeconds;
};

// The arguments after the program's name.
[[nodiscard]] CommandLine parseCommandLine(const std::vector<std::string>& arguments);

[[nodiscard]] std::string usageText();
[[nodiscard]] std::string versionText();

// Answers the requests that need no desktop: prints to `out` or `err` and returns
// the exit status (0 done, 1 failed, 2 a bad command line). None for Start and
// Capture, which the caller carries on with. `autostart` is where --autostart
// writes (none when this user has no config folder).
[[nodiscard]] std::optional<int> runCommandLine(const CommandLine& command,
                                                const std::optional<AutostartEntry>& autostart, std::FILE* out,
                                                std::FILE* err);

}  // namespace korvani
