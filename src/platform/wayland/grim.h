#pragma once
// One output's picture from grim, as binary PPM over a pipe.
#include <QByteArray>

#include <chrono>
#include <optional>
#include <string>

#include "platform/image.h"

namespace korvani::wayland {

// Runs `grim -t ppm -o OUTPUT -` (found on PATH; no shell) and reads its answer
// within `timeout`; none with a reason in `why` when it cannot start, fails, times
// out (it is killed then) or answers something that is not a picture.
[[nodiscard]] std::optional<Image> grabOutputWithGrim(const std::string& output, std::chrono::milliseconds timeout,
                                                      std::string& why);

// A binary PPM (P6, 8 bits per sample) as opaque pixels; none for anything else.
[[nodiscard]] std::optional<Image> decodePPM(const QByteArray& data);

}  // namespace korvani::wayland
