#pragma once
// A capture after a countdown of whole seconds.
#include <memory>

#include "platform/services.h"

namespace korvani {

inline constexpr int kMinimumDelaySeconds = 1;
inline constexpr int kMaximumDelaySeconds = 60;

struct Countdown {
    int secondsLeft = 0;
    // Ticks once a second for the tray icon; the freeze has a timer of its own for the
    // whole delay, so ticks that slip do not move it.
    std::unique_ptr<Timer> ticks;
    std::unique_ptr<Timer> freeze;
};

}  // namespace korvani
