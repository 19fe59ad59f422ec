// A compositor's screen copy made an output's picture, for every output transform,
// with and without the copy's rows upside down, in both channel orders: each pixel
// lands where grim's mapping puts it (sway here sends only untransformed and turned
// copies the right way up; the tier test checks those against grim itself).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/wayland/screencopy_pixels.h"

namespace korvani {
namespace {

using wayland::ChannelOrder;
using wayland::OutputCopy;

constexpr std::uint32_t kWidth = 5, kHeight = 3;
// Rows longer than their pixels, as a compositor may hand them.
constexpr std::size_t kStride = 6 * 4;

// A distinct colour per pixel, with its undefined fourth byte left at 0.
std::uint32_t word(std::uint32_t x, std::uint32_t row) { return (x * 40 + 10) << 16 | (row * 70 + 5) << 8 | (x + row * 8); }

OutputCopy makeCopy(ChannelOrder order, bool yInverted, std::uint32_t transform) {
    std::shared_ptr<std::uint8_t[]> pixels(new std::uint8_t[kStride * kHeight]());
    for (std::uint32_t row = 0; row < kHeight; ++row)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const std::uint32_t w = word(x, row);
            std::memcpy(pixels.get() + row * kStride + x * 4, &w, 4);
        }
    return OutputCopy{pixels, kWidth, kHeight, kStride, order, yInverted, transform};
}

// grim's chain for one pixel centre, in floating point: about the copy's centre the
// rows flip when inverted, the copy turns by the transform's quarter turns, then
// flips left to right for a flipped transform; then into the picture's corner.
std::pair<int, int> whereGrimPutsIt(std::uint32_t x, std::uint32_t row, bool yInverted, std::uint32_t transform) {
    const bool turned = transform & 1u;
    const double outW = turned ? kHeight : kWidth, outH = turned ? kWidth : kHeight;
    double px = x + 0.5 - kWidth / 2.0, py = (row + 0.5 - kHeight / 2.0) * (yInverted ? -1 : 1);
    const double angle = (transform & 3u) * M_PI / 2;
    const double c = std::round(std::cos(angle)), s = std::round(std::sin(angle));
    double rx = c * px - s * py, ry = s * px + c * py;
    if (transform & 4u) rx = -rx;
    return {int(std::floor(rx + outW / 2)), int(std::floor(ry + outH / 2))};
}

TEST(ScreencopyPixels, EveryTransformInvertedOrNotInEitherChannelOrderLandsWhereGrimPutsIt) {
    for (const ChannelOrder order : {ChannelOrder::Xrgb, ChannelOrder::Xbgr}) {
        for (const bool yInverted : {false, true}) {
            for (std::uint32_t transform = 0; transform < 8; ++transform) {
                SCOPED_TRACE(testing::Message() << "order " << int(order) << ", inverted " << yInverted
                                                << ", transform " << transform);
                auto picture = wayland::pictureFromCopy(makeCopy(order, yInverted, transform));
                ASSERT_TRUE(picture);
                const bool turned = transform & 1u;
                ASSERT_EQ(picture->width(), turned ? kHeight : kWidth);
                ASSERT_EQ(picture->height(), turned ? kWidth : kHeight);
                for (std::uint32_t row = 0; row < kHeight; ++row)
                    for (std::uint32_t x = 0; x < kWidth; ++x) {
                        const auto [px, py] = whereGrimPutsIt(x, row, yInverted, transform);
                        const std::uint32_t w = word(x, row);
                        std::uint8_t r = std::uint8_t(w >> 16), g = std::uint8_t(w >> 8), b = std::uint8_t(w);
                        if (order == ChannelOrder::Xbgr) std::swap(r, b);
                        EXPECT_EQ(picture->pixel(std::uint32_t(px), std::uint32_t(py)), (Image::Rgba{r, g, b, 255}))
                            << "copy pixel " << x << "," << row << " at " << px << "," << py;
                        // The word itself is opaque, as every picture's is.
                        std::uint32_t stored;
                        std::memcpy(&stored, picture->row(std::uint32_t(py)) + std::size_t(px) * 4, 4);
                        EXPECT_EQ(stored >> 24, 0xffu);
                    }
            }
        }
    }
}

TEST(ScreencopyPixels, AnUntransformedCopyBecomesThePictureInItsOwnMemory) {
    OutputCopy copy = makeCopy(ChannelOrder::Xrgb, true, 0);
    const std::uint8_t* memory = copy.pixels.get();
    auto picture = wayland::pictureFromCopy(std::move(copy));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->row(0), memory);
    EXPECT_EQ(picture->stride(), kStride);
}

}  // namespace
}  // namespace korvani
