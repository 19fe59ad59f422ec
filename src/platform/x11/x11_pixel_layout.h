#pragma once
// Where a monitor's pixels lie in a grab and in its picture: plain memory work, no X.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/image.h"

namespace korvani::x11 {

// Depth-24 pixels come with an undefined top byte; a picture has it set.
inline constexpr std::uint32_t kOpaque = 0xff000000u;

// A rectangle in X pixels.
struct PixelRect {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The part of `r` that lies on a root window of `rootWidth` x `rootHeight`, in
// coordinates relative to `r`; empty when none of it does.
[[nodiscard]] PixelRect visiblePart(const PixelRect& r, std::uint32_t rootWidth, std::uint32_t rootHeight);

// Sets the top byte of every 32-bit pixel in the `bytes` at `data`.
void setOpaque(std::uint8_t* data, std::size_t bytes);

// Lays a packed grab of the `part` of a `width` x `height` picture out in place at
// its position in the whole picture (the buffer holds the whole picture), painting
// what lies off the screen black.
void spreadPart(std::uint8_t* data, std::uint32_t width, std::uint32_t height, const PixelRect& part);

// A fresh heap picture of `width` x `height`, black where `part` leaves it uncovered;
// `data` holds the part's rows at `stride`. None when the memory is not there.
[[nodiscard]] std::optional<Image> copyOut(const std::uint8_t* data, std::size_t stride, std::uint32_t width,
                                           std::uint32_t height, const PixelRect& part);

}  // namespace korvani::x11
