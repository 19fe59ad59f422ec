#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/graphics.h"

namespace korvani {
namespace {

struct CtxDeleter {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxDeleter>;

bool isOpaque(const Image& image) {
    if (image.format() == PixelFormat::Xrgb32) return true;
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        const std::uint8_t* p = image.row(y);
        for (std::uint32_t x = 0; x < image.width(); ++x)
            if (p[x * 4 + 3] != 255) return false;
    }
    return true;
}

// One row of the image in the PNG's layout: RGB for opaque pictures, else straight RGBA.
void convertRow(const Image& image, std::uint32_t y, bool opaque, std::uint8_t* out) {
    const std::uint8_t* p = image.row(y);
    const std::uint32_t w = image.width();
    if (image.format() == PixelFormat::Xrgb32) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t v;
            std::memcpy(&v, p + x * 4, 4);
            out[x * 3 + 0] = std::uint8_t(v >> 16);
            out[x * 3 + 1] = std::uint8_t(v >> 8);
            out[x * 3 + 2] = std::uint8_t(v);
        }
        return;
    }
    if (opaque) {
        for (std::uint32_t x = 0; x < w; ++x) std::memcpy(out + x * 3, p + x * 4, 3);
        return;
    }
    for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint8_t a = p[x * 4 + 3];
        for (int c = 0; c < 3; ++c)
            out[x * 4 + c] = a == 0 ? 0 : std::uint8_t((p[x * 4 + c] * 255 + a / 2) / a);
        out[x * 4 + 3] = a;
    }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodePNG(const Image& image) {
    if (image.isNull() || image.width() == 0 || image.height() == 0) return std::nullopt;
    Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return std::nullopt;
    const bool opaque = isOpaque(image);
    spng_ihdr ihdr{};
    ihdr.width = image.width();
    ihdr.height = image.height();
    ihdr.bit_depth = 8;
    ihdr.color_type = opaque ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    // Level 1 with the "up" filter alone: trying every filter on every row costs three
    // to four times as long for a file barely smaller on screen pictures.
    if (spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1) || spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1) ||
        spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP) || spng_set_ihdr(ctx.get(), &ihdr))
        return std::nullopt;
    if (spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE))
        return std::nullopt;
    const std::size_t rowBytes = std::size_t(image.width()) * (opaque ? 3 : 4);
    std::vector<std::uint8_t> row(rowBytes);
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        convertRow(image, y, opaque, row.data());
        const int rc = spng_encode_row(ctx.get(), row.data(), row.size());
        if (rc != 0 && !(rc == SPNG_EOI && y + 1 == image.height())) return std::nullopt;
    }
    std::size_t length = 0;
    int err = 0;
    std::unique_ptr<void, decltype(&std::free)> buffer(spng_get_png_buffer(ctx.get(), &length, &err), &std::free);
    if (!buffer || err) return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer.get());
    return std::vector<std::uint8_t>(bytes, bytes + length);
}

std::optional<Image> decodePNG(const std::vector<std::uint8_t>& png) {
    Ctx ctx(spng_ctx_new(0));
    if (!ctx || spng_set_png_buffer(ctx.get(), png.data(), png.size())) return std::nullopt;
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx.get(), &ihdr)) return std::nullopt;
    std::size_t size = 0;
    if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return std::nullopt;
    auto image = Image::create(ihdr.width, ihdr.height, PixelFormat::Rgba8888Premultiplied);
    if (!image || size != image->stride() * image->height()) return std::nullopt;
    if (spng_decode_image(ctx.get(), image->mutableRow(0), size, SPNG_FMT_RGBA8, 0)) return std::nullopt;
    for (std::uint32_t y = 0; y < image->height(); ++y) {
        std::uint8_t* p = image->mutableRow(y);
        for (std::uint32_t x = 0; x < image->width(); ++x) {
            const unsigned a = p[x * 4 + 3];
            for (int c = 0; c < 3; ++c) p[x * 4 + c] = std::uint8_t((p[x * 4 + c] * a + 127) / 255);
        }
    }
    return image;
}

}  // namespace korvani
