#pragma once
// The compositor's copy of an output made the output's picture: plain memory work,
// no Wayland.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/image.h"

namespace korvani::wayland {

// Where red and blue sit in a 32-bit pixel word of the copy; the fourth byte is
// undefined either way (X) or alpha that an output's picture does not keep (A).
enum class ChannelOrder { Xrgb, Xbgr };

// An output's copy as the compositor wrote it: `height` rows of `stride` bytes at
// `pixels`, in the output's buffer orientation (before its transform), bottom row
// first when `yInverted`.
struct OutputCopy {
    std::shared_ptr<std::uint8_t[]> pixels;
    std::uint32_t width = 0, height = 0;
    std::size_t stride = 0;
    ChannelOrder order = ChannelOrder::Xrgb;
    bool yInverted = false;
    // wl_output's transform: bits 0-1 the rotation in quarter turns counter-clockwise,
    // bit 2 a flip about the vertical axis after it.
    std::uint32_t transform = 0;
};

// The output's picture as the user sees the output. An untransformed copy becomes the
// picture in place, sharing its memory; a rotated or flipped one is laid out into a
// new picture. None when that memory is not there.
[[nodiscard]] std::optional<Image> pictureFromCopy(OutputCopy copy);

}  // namespace korvani::wayland
