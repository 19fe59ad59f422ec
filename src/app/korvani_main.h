#pragma once
#include "platform/platform.h"

namespace korvani {

// Creates the controller, makes it the application's delegate and runs the event
// loop until the program quits. Returns the exit status.
int korvaniMain(Platform& platform);

}  // namespace korvani
