/*
 * Puts the pixels grabbed from the on-screen part of a monitor at their place in a picture of the
 * whole monitor, opaque black elsewhere. Clipping gives that part relative to the monitor's
 * corner; it then steers either the in-place spreading of a packed grab or a copy into fresh heap
 * memory. Both need a part that lies inside the picture.
 */
#include "platform/x11/x11_pixel_layout.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace korvani::x11 {

// The sums are made in 64 bits, so the far corner cannot overflow. With `r` at x -100 and 1920
// wide on a root 1920 wide, x0 is 0 and x1 is 1820: the part starts at 100 and is 1820 wide.
PixelRect visiblePart(const PixelRect& r, std::uint32_t rootWidth, std::uint32_t rootHeight) {
    const std::int64_t x0 = std::max<std::int64_t>(r.x, 0), y0 = std::max<std::int64_t>(r.y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t(r.x) + r.width, rootWidth);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t(r.y) + r.height, rootHeight);
    if (x1 <= x0 || y1 <= y0) return {};
    return PixelRect{std::int32_t(x0 - r.x), std::int32_t(y0 - r.y), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)};
}

void setOpaque(std::uint8_t* data, std::size_t bytes) {
    auto* words = reinterpret_cast<std::uint32_t*>(data);
    const std::size_t n = bytes / 4;
    for (std::size_t i = 0; i < n; ++i) words[i] |= kOpaque;
}

void spreadPart(std::uint8_t* data, std::uint32_t width, std::uint32_t height, const PixelRect& part) {
    const std::size_t stride = std::size_t(width) * 4, partStride = std::size_t(part.width) * 4;
    auto fillBlack = [](std::uint8_t* at, std::size_t pixels) {
        auto* words = reinterpret_cast<std::uint32_t*>(at);
        std::fill(words, words + pixels, kOpaque);
    };
    // Rows move towards the end, so the last goes first.
    for (std::uint32_t row = part.height; row-- > 0;) {
        std::uint8_t* dst = data + (std::size_t(part.y) + row) * stride;
        // Source and target may overlap, hence memmove. In a picture 8 wide with a part 6 wide at
        // (2, 0), row 1 moves from byte 24 to 40; its black margin starts at byte 32, past row 0,
        // which still waits in bytes 0 to 23.
        std::memmove(dst + std::size_t(part.x) * 4, data + row * partStride, partStride);
        setOpaque(dst + std::size_t(part.x) * 4, partStride);
        fillBlack(dst, std::size_t(part.x));
        fillBlack(dst + std::size_t(part.x) * 4 + partStride, width - part.x - part.width);
    }
    // Only now, as packed rows may have lain here until they were moved.
    for (std::uint32_t row = 0; row < std::uint32_t(part.y); ++row) fillBlack(data + row * stride, width);
    for (std::uint32_t row = std::uint32_t(part.y) + part.height; row < height; ++row)
        fillBlack(data + row * stride, width);
}

std::optional<Image> copyOut(const std::uint8_t* data, std::size_t stride, std::uint32_t width, std::uint32_t height,
                             const PixelRect& part) {
    const std::size_t outStride = std::size_t(width) * 4;
    std::shared_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[outStride * height]);
    if (!pixels) return std::nullopt;
    auto* words = reinterpret_cast<std::uint32_t*>(pixels.get());
    std::fill(words, words + std::size_t(width) * height, kOpaque);
    for (std::uint32_t y = 0; y < part.height; ++y) {
        const auto* src = data + y * stride;
        auto* dst = pixels.get() + (std::size_t(part.y) + y) * outStride + std::size_t(part.x) * 4;
        for (std::uint32_t x = 0; x < part.width; ++x) {
            std::uint32_t v;
            std::memcpy(&v, src + x * 4, 4);
            v |= kOpaque;
            std::memcpy(dst + x * 4, &v, 4);
        }
    }
    return Image(std::move(pixels), width, height, outStride, PixelFormat::Xrgb32);
}

}  // namespace korvani::x11
