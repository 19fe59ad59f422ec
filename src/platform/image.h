#pragma once
// A picture as plain shared pixels, so the logic, the fake and the desktop backend
// can pass frozen screens, crops and bitmaps around without copying.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/geometry.h"

namespace korvani {

enum class PixelFormat {
    // 32-bit words 0xffRRGGBB in native byte order (what X11 screens deliver).
    Xrgb32,
    // Bytes R, G, B, A with alpha premultiplied (what bitmap contexts hold).
    Rgba8888Premultiplied,
};

class Image {
public:
    Image() = default;

    // A new image with zeroed pixels; none when a dimension is 0 or the size overflows.
    [[nodiscard]] static std::optional<Image> create(std::uint32_t width, std::uint32_t height, PixelFormat format);

    // Shares `pixels`, which must hold `height` rows of `stride` bytes.
    Image(std::shared_ptr<std::uint8_t[]> pixels, std::uint32_t width, std::uint32_t height,
          std::size_t stride, PixelFormat format, std::size_t offset = 0);

    [[nodiscard]] bool isNull() const { return !pixels_; }
    [[nodiscard]] std::uint32_t width() const { return width_; }
    [[nodiscard]] std::uint32_t height() const { return height_; }
    [[nodiscard]] std::size_t stride() const { return stride_; }
    [[nodiscard]] PixelFormat format() const { return format_; }
    [[nodiscard]] const std::uint8_t* row(std::uint32_t y) const { return pixels_.get() + offset_ + y * stride_; }
    [[nodiscard]] std::uint8_t* mutableRow(std::uint32_t y) { return pixels_.get() + offset_ + y * stride_; }

    // The pixels inside `pixelRect` (top-left origin, whole pixels), sharing this
    // image's memory; none when the rectangle is empty, not integral or not inside.
    [[nodiscard]] std::optional<Image> cropped(const Rect& pixelRect) const;

    // Non-premultiplied RGBA of one pixel, for tests and checks.
    struct Rgba { std::uint8_t r, g, b, a; friend bool operator==(const Rgba&, const Rgba&) = default; };
    [[nodiscard]] Rgba pixel(std::uint32_t x, std::uint32_t y) const;

    // True when both hold the same pixels (the format may differ).
    [[nodiscard]] bool samePixels(const Image& other) const;

private:
    std::shared_ptr<std::uint8_t[]> pixels_;
    std::uint32_t width_ = 0, height_ = 0;
    std::size_t stride_ = 0;
    PixelFormat format_ = PixelFormat::Xrgb32;
    std::size_t offset_ = 0;
};

}  // namespace korvani
