#pragma once
// The PNG codec: the pictures handed on are PNG, at full pixel resolution.
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/image.h"

namespace korvani {

// Any valid PNG of the image's pixels (opaque pictures as RGB, others as RGBA,
// un-premultiplied), at a fast compression level; none when encoding fails. Large
// images are compressed in row stripes on several threads.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> encodePNG(const Image& image);
// The same with the number of row stripes given (1 to the image's height).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> encodePNG(const Image& image, unsigned stripes);
// The first, giving up with none soon after `cancelled` is set (from any thread).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> encodePNG(const Image& image,
                                                                const std::atomic<bool>& cancelled);

// Decodes a PNG into Rgba8888Premultiplied pixels; none when it is no valid PNG.
[[nodiscard]] std::optional<Image> decodePNG(const std::vector<std::uint8_t>& png);

}  // namespace korvani
