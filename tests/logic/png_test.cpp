// PNG encoding in row stripes: every file must decode, with libspng as the reference
// decoder, to exactly the pixels it was made from, and hold one well-formed zlib
// stream, whatever the stripe count and the image's shape.
#include <gtest/gtest.h>
#include <spng.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/png.h"

namespace korvani {
namespace {

enum class Pixels { Screen, OpaqueBitmap, AlphaBitmap };
enum class Content { TextLike, Noisy };

std::uint32_t hashOf(std::uint32_t x, std::uint32_t y, std::uint32_t salt) {
    std::uint32_t h = x * 0x9e3779b1u ^ y * 0x85ebca6bu ^ salt * 0xc2b2ae35u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return h;
}

// Straight colour and alpha of one pixel of the test picture.
Image::Rgba sourcePixel(Content content, Pixels pixels, std::uint32_t x, std::uint32_t y) {
    Image::Rgba c;
    if (content == Content::Noisy) {
        const std::uint32_t h = hashOf(x, y, 1);
        c = {std::uint8_t(h), std::uint8_t(h >> 8), std::uint8_t(h >> 16), std::uint8_t(h >> 24)};
    } else {
        // Light background, dark strokes every few pixels with grey edges.
        const bool stroke = (x % 7 == 2 || y % 11 == 5) && hashOf(x / 7, y / 11, 2) % 3 == 0;
        const bool edge = (x % 7 == 3) && hashOf(x / 7, y / 11, 2) % 3 == 0;
        const std::uint8_t v = stroke ? 30 : edge ? 140 : 245;
        c = {v, v, std::uint8_t(v + (stroke ? 20 : 0)), std::uint8_t(x % 5 == 0 ? 0 : 128 + y % 128)};
    }
    if (pixels != Pixels::AlphaBitmap) c.a = 255;
    return c;
}

Image makeImage(std::uint32_t width, std::uint32_t height, Pixels pixels, Content content) {
    Image image = *Image::create(width, height, pixels == Pixels::Screen ? PixelFormat::Xrgb32 : PixelFormat::Rgba8888Premultiplied);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const Image::Rgba c = sourcePixel(content, pixels, x, y);
            std::uint8_t* p = image.mutableRow(y) + std::size_t(x) * 4;
            if (pixels == Pixels::Screen) {
                const std::uint32_t v = 0xff000000u | std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
                std::memcpy(p, &v, 4);
            } else {
                auto pre = [&](std::uint8_t v) { return std::uint8_t((v * c.a + 127) / 255); };
                p[0] = pre(c.r);
                p[1] = pre(c.g);
                p[2] = pre(c.b);
                p[3] = c.a;
            }
        }
    return image;
}

struct Decoded {
    std::string error;  // empty when the file is good
    spng_ihdr ihdr{};
    std::vector<std::uint8_t> rgba;  // straight RGBA8
};

Decoded decodeWithSpng(const std::vector<std::uint8_t>& png) {
    Decoded out;
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
    std::size_t size = 0;
    if (!ctx || spng_set_png_buffer(ctx.get(), png.data(), png.size()) || spng_get_ihdr(ctx.get(), &out.ihdr) ||
        spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) {
        out.error = "libspng does not read the header";
        return out;
    }
    out.rgba.resize(size);
    if (const int rc = spng_decode_image(ctx.get(), out.rgba.data(), size, SPNG_FMT_RGBA8, 0))
        out.error = std::string("libspng: ") + spng_strerror(rc);
    return out;
}

std::uint32_t bigEndian(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The IDAT contents must be exactly one zlib stream (its Adler-32 checked by zlib)
// holding `expected` bytes, with nothing after it; every chunk's CRC must match.
std::string checkStream(const std::vector<std::uint8_t>& png, std::size_t expected) {
    std::vector<std::uint8_t> zdata;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = bigEndian(&png[at]);
        if (at + 12 + length > png.size()) return "a chunk runs past the end";
        const std::uint8_t* type = &png[at + 4];
        if (crc32(0, type, 4 + length) != bigEndian(type + 4 + length)) return "a chunk's CRC is wrong";
        if (std::memcmp(type, "IDAT", 4) == 0) zdata.insert(zdata.end(), type + 4, type + 4 + length);
        at += 12 + length;
    }
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return "inflateInit failed";
    std::vector<std::uint8_t> out(expected + 1);
    z.next_in = zdata.data();
    z.avail_in = uInt(zdata.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const std::size_t produced = out.size() - z.avail_out, left = z.avail_in;
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return "the zlib stream does not end well (" + std::to_string(rc) + ")";
    if (produced != expected) return "the stream holds " + std::to_string(produced) + " bytes";
    if (left != 0) return std::to_string(left) + " bytes follow the stream";
    return "";
}

struct Case {
    const char* name;
    std::uint32_t width, height;
    Pixels pixels;
    Content content;
    unsigned stripes;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr unsigned kOwnChoice = ~0u;  // encodePNG without a stripe count

class StripedPng : public ::testing::TestWithParam<Case> {};

TEST_P(StripedPng, DecodesToTheSamePixels) {
    const Case& c = GetParam();
    const Image image = makeImage(c.width, c.height, c.pixels, c.content);
    const auto png = c.stripes == kOwnChoice ? encodePNG(image) : encodePNG(image, c.stripes);
    ASSERT_TRUE(png);

    const Decoded decoded = decodeWithSpng(*png);
    ASSERT_EQ(decoded.error, "");
    ASSERT_EQ(decoded.ihdr.width, c.width);
    ASSERT_EQ(decoded.ihdr.height, c.height);
    const bool alpha = c.pixels == Pixels::AlphaBitmap;
    EXPECT_EQ(decoded.ihdr.color_type, alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR);
    EXPECT_EQ(decoded.ihdr.bit_depth, 8);
    const std::size_t rowBytes = std::size_t(c.width) * (alpha ? 4 : 3) + 1;
    EXPECT_EQ(checkStream(*png, rowBytes * c.height), "");

    for (std::uint32_t y = 0; y < c.height; ++y)
        for (std::uint32_t x = 0; x < c.width; ++x) {
            const std::uint8_t* d = &decoded.rgba[(std::size_t(y) * c.width + x) * 4];
            const Image::Rgba want = image.pixel(x, y);
            ASSERT_EQ((Image::Rgba{d[0], d[1], d[2], d[3]}), want) << "pixel " << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, StripedPng,
    ::testing::Values(
        Case{"OneStripe", 64, 48, Pixels::Screen, Content::TextLike, 1},
        Case{"RowsNotDivisibleByStripes", 97, 61, Pixels::Screen, Content::Noisy, 3},
        Case{"EightStripesOfUnevenRows", 130, 67, Pixels::AlphaBitmap, Content::TextLike, 8},
        Case{"MoreStripesThanRows", 5, 3, Pixels::AlphaBitmap, Content::Noisy, 8},
        Case{"OneRow", 300, 1, Pixels::AlphaBitmap, Content::Noisy, 4},
        Case{"OneColumn", 1, 300, Pixels::Screen, Content::TextLike, 4},
        Case{"OnePixel", 1, 1, Pixels::OpaqueBitmap, Content::Noisy, 4},
        Case{"OpaqueBitmapAsRgb", 200, 90, Pixels::OpaqueBitmap, Content::TextLike, 4},
        Case{"NoisyOpaqueBitmap", 150, 77, Pixels::OpaqueBitmap, Content::Noisy, 5},
        // Rows longer than the 32 KB window that each stripe takes from the one before.
        Case{"RowsWiderThanTheWindow", 3000, 41, Pixels::AlphaBitmap, Content::Noisy, 6},
        Case{"ZeroStripesMeansOne", 40, 20, Pixels::Screen, Content::Noisy, 0},
        // Large enough that the encoder splits it by itself on a machine of several threads.
        Case{"EncodersOwnChoice", 1280, 900, Pixels::AlphaBitmap, Content::TextLike, kOwnChoice},
        Case{"EncodersOwnChoiceNoisy", 1024, 768, Pixels::Screen, Content::Noisy, kOwnChoice}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// The same picture in 1 and in 7 stripes: equal pixels, and splitting costs almost
// nothing in size (each stripe starts from the last 32 KB before it).
TEST(StripedPngSize, StripesKeepTheFileSize) {
    const Image image = makeImage(900, 700, Pixels::Screen, Content::TextLike);
    const auto one = encodePNG(image, 1), seven = encodePNG(image, 7);
    ASSERT_TRUE(one && seven);
    const Decoded a = decodeWithSpng(*one), b = decodeWithSpng(*seven);
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(a.rgba, b.rgba);
    EXPECT_LT(double(seven->size()), double(one->size()) * 1.01) << one->size() << " vs " << seven->size();
}

TEST(StripedPngSize, NoImageGivesNoPng) {
    EXPECT_FALSE(encodePNG(Image()));
    EXPECT_FALSE(encodePNG(Image(), 4));
}

// A flag left clear changes nothing; a set one ends the encode with no PNG.
TEST(StripedPngSize, ACancelledEncodeGivesNoPng) {
    const Image image = makeImage(2000, 1200, Pixels::Screen, Content::Noisy);
    std::atomic<bool> cancelled{false};
    const auto kept = encodePNG(image, cancelled);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, *encodePNG(image));
    cancelled = true;
    EXPECT_FALSE(encodePNG(image, cancelled));
}

}  // namespace
}  // namespace korvani
