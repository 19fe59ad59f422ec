#pragma once
#include "app/command_line.h"
#include "platform/platform.h"

namespace korvani {

// Creates the controller, makes it the application's delegate and runs the event
// loop until the program quits. Returns the exit status. `command` is a plain
// start or --capture, which opens a capture as soon as the program is up.
int korvaniMain(Platform& platform, const CommandLine& command = {});

}  // namespace korvani
