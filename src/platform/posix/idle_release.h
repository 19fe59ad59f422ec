#pragma once
// How long what is kept warm for the next capture (overlay windows, shared memory)
// stays after the last one. KORVANI_IDLE_RELEASE_MS can only shorten it: the
// benchmarks measure the first capture after the release without waiting the
// usual time, down the same code path.
#include <chrono>

namespace korvani::posix {

[[nodiscard]] std::chrono::milliseconds idleRelease(std::chrono::milliseconds usual);

}  // namespace korvani::posix
