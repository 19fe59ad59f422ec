/*
 * Allocates zeroed pixel buffers, cuts views out of them and reads single pixels back as straight
 * RGBA. A crop shares its parent's buffer and keeps it alive, so a write through either shows in
 * both where they overlap. Comparison uses the same pixel reader, so images of different formats
 * can match.
 */
#include "platform/image.h"

#include <cstring>
#include <limits>
#include <new>

namespace korvani {

std::optional<Image> Image::create(std::uint32_t width, std::uint32_t height, PixelFormat format) {
    if (width == 0 || height == 0) return std::nullopt;
    const std::size_t stride = std::size_t(width) * 4;
    // Dividing first keeps stride * height below from wrapping to a too small buffer.
    if (height > std::numeric_limits<std::size_t>::max() / stride) return std::nullopt;
    std::shared_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[stride * height]());
    if (!pixels) return std::nullopt;
    return Image(std::move(pixels), width, height, stride, format);
}

Image::Image(std::shared_ptr<std::uint8_t[]> pixels, std::uint32_t width, std::uint32_t height,
             std::size_t stride, PixelFormat format, std::size_t offset)
    : pixels_(std::move(pixels)), width_(width), height_(height), stride_(stride), format_(format), offset_(offset) {}

std::optional<Image> Image::cropped(const Rect& r) const {
    if (isNull() || isEmpty(r) || r.x < 0 || r.y < 0 || r.maxX() > width_ || r.maxY() > height_) return std::nullopt;
    if (r != integralRect(r)) return std::nullopt;
    const auto x = std::size_t(r.x), y = std::size_t(r.y);
    // The stride stays the parent's and offsets add up, so crops nest: x 2, y 3 at stride 40 adds
    // 3 * 40 + 2 * 4 = 128 bytes.
    return Image(pixels_, std::uint32_t(r.width), std::uint32_t(r.height), stride_, format_,
                 offset_ + y * stride_ + x * 4);
}

Image::Rgba Image::pixel(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = row(y) + std::size_t(x) * 4;
    if (format_ == PixelFormat::Xrgb32) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v), 255};
    }
    const std::uint8_t a = p[3];
    if (a == 0) return {0, 0, 0, 0};
    // Adding a / 2 rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128.
    auto un = [a](std::uint8_t c) { return std::uint8_t((c * 255 + a / 2) / a); };
    return {un(p[0]), un(p[1]), un(p[2]), a};
}

bool Image::samePixels(const Image& other) const {
    if (width_ != other.width_ || height_ != other.height_) return false;
    for (std::uint32_t y = 0; y < height_; ++y)
        for (std::uint32_t x = 0; x < width_; ++x)
            if (pixel(x, y) != other.pixel(x, y)) return false;
    return true;
}

}  // namespace korvani
