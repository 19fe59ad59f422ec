#pragma once
// Freezing every display into one picture each, at the start of a capture.
#include <functional>
#include <optional>
#include <vector>

#include "platform/capture.h"
#include "platform/displays.h"
#include "platform/error.h"
#include "platform/services.h"

namespace korvani {

// The frozen picture of each display, keyed by display number.
using SnapshotMap = FrozenPictures;

// Either a map with a picture of every screen and no error, or no map and an error
// (which may be absent when the capture itself failed without one).
using SnapshotCompletion = std::function<void(std::optional<SnapshotMap>, std::optional<Error>)>;

// One screen's picture, come before the others: only a head start, as the
// completion alone says whether the freeze succeeded and with which pictures.
using SnapshotArrival = std::function<void(std::uint32_t displayNumber, Image picture)>;

// Freezes all of `screens` in one call to `capture`, each at its frame's size in
// pixels, and calls `completion` exactly once on the main thread. With asynchronous
// capture the answer always comes in a later turn of the main queue; otherwise it
// comes before this returns. Pictures the capture tells of as they come reach
// `arrived` on the main thread first, each in a turn of its own. Keeps no state
// between calls: the caller drops an answer it no longer wants.
void freezeScreens(ScreenCapture& capture, Scheduler& scheduler, const std::vector<Screen>& screens,
                   SnapshotCompletion completion, SnapshotArrival arrived = nullptr);

}  // namespace korvani
