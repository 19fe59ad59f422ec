#pragma once
// The mosaic image mosaic marks take their blocks from, and the bitmap contexts
// the annotation rendering draws into.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/graphics.h"
#include "platform/image.h"

namespace korvani {

// Points of the view per mosaic block, along each axis.
inline constexpr double kMosaicBlock = 12;

// An sRGB, 8-bit, premultiplied RGBA context of width x height pixels, owned by the
// caller; none when the platform refuses it (a width or height of 0 among others).
[[nodiscard]] std::unique_ptr<BitmapContext> bitmapContext(Graphics& graphics, std::uint32_t width,
                                                           std::uint32_t height);

// `frozen` squeezed into ceil(width / 12) x ceil(height / 12) pixels (at least 1 x 1),
// width and height being the view's size in points; none when no context or no
// image can be made.
[[nodiscard]] std::optional<Image> makeMosaic(Graphics& graphics, const Image& frozen, double width, double height);

}  // namespace korvani
