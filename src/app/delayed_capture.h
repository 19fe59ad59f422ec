#pragma once
// A capture after a countdown of whole seconds.
#include <cstdint>
#include <memory>

#include "platform/services.h"

namespace korvani {

inline constexpr int kMinimumDelaySeconds = 1;
inline constexpr int kMaximumDelaySeconds = 60;

struct Countdown {
    int secondsLeft = 0;
    // Ticks once a second for the tray icon; the freeze itself is one timer of its own
    // for the whole delay, so ticks that slip do not move it.
    std::unique_ptr<Timer> ticks;
    // The freeze timer cannot be stopped: it fires into the countdown of its own serial only.
    std::uint64_t serial = 0;
};

}  // namespace korvani
