// Where a monitor's pixels go between a grab and its picture; plain memory, no X.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/x11/x11_pixel_layout.h"

namespace korvani {
namespace {

using x11::PixelRect;

// Copied instead of read through a cast pointer, because a byte address need not be aligned for a
// 32-bit word.
std::uint32_t word(const std::uint8_t* at) {
    std::uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

// A packed grab of `part`: each pixel's colour names its place in the whole picture,
// and its top byte is left unset, as depth-24 pixels come.
std::vector<std::uint32_t> packedGrab(const PixelRect& part, std::size_t wordsInBuffer) {
    // The filler is neither black nor the colour of a place in these small pictures, so a word
    // that spreading forgets to overwrite shows up.
    std::vector<std::uint32_t> words(wordsInBuffer, 0x5a5a5a5au);
    // Rows follow each other at the part's width, not the picture's: for {1, 1, 3, 2} the first
    // pixel of the second row is word 3 and holds (2 << 8) | 1 = 0x201.
    for (std::uint32_t y = 0; y < part.height; ++y)
        for (std::uint32_t x = 0; x < part.width; ++x)
            words[std::size_t(y) * part.width + x] = (std::uint32_t(part.y + y) << 8) | std::uint32_t(part.x + x);
    return words;
}

// What pixel (x, y) of a picture holds: the grab's colour inside `part`, black
// outside; opaque everywhere.
std::uint32_t expectedAt(std::uint32_t x, std::uint32_t y, const PixelRect& part) {
    // The far edges are exclusive: {1, 1, 3, 2} covers columns 1 to 3 and rows 1 and 2. A part of
    // zero width or height contains nothing, so the whole picture is expected black.
    const bool inside = x >= std::uint32_t(part.x) && x < part.x + part.width && y >= std::uint32_t(part.y) &&
                        y < part.y + part.height;
    return x11::kOpaque | (inside ? (y << 8) | x : 0);
}

// At (-30, -10) the first 30 columns and 10 rows lie off the root, so the part starts at (30, 10)
// and 70 x 40 remain. A monitor that merely touches an edge, starting at x = 200 or ending at x =
// 0, shares no pixel and gives the empty rectangle.
TEST(X11PixelLayout, TheVisiblePartIsWhatLiesOnTheRootRelativeToTheMonitor) {
    struct Case {
        const char* name;
        PixelRect monitor;
        PixelRect visible;
    };
    // On a root of 200 x 100.
    const Case cases[] = {
        {"inside", {10, 20, 100, 50}, {0, 0, 100, 50}},
        {"past the right edge", {150, 0, 100, 50}, {0, 0, 50, 50}},
        {"past the bottom edge", {0, 80, 100, 50}, {0, 0, 100, 20}},
        {"before the left and top edges", {-30, -10, 100, 50}, {30, 10, 70, 40}},
        {"larger than the root", {-10, -10, 220, 120}, {10, 10, 200, 100}},
        {"wholly to the right", {200, 0, 100, 50}, {}},
        {"wholly below", {0, 100, 100, 50}, {}},
        {"wholly before", {-100, 0, 100, 50}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(x11::visiblePart(c.monitor, 200, 100), c.visible);
    }
}

TEST(X11PixelLayout, APackedPartIsSpreadToItsPlaceWithBlackAroundIt) {
    constexpr std::uint32_t width = 5, height = 4;
    const PixelRect parts[] = {
        {0, 0, 5, 4},  // the whole picture
        {1, 1, 3, 2},  // the middle
        {0, 2, 5, 2},  // the bottom rows
        {2, 0, 3, 4},  // the right columns
        {0, 0, 1, 1},  // one corner pixel
    };
    for (const PixelRect& part : parts) {
        SCOPED_TRACE(testing::Message() << part.x << "," << part.y << " " << part.width << "x" << part.height);
        std::vector<std::uint32_t> buffer = packedGrab(part, std::size_t(width) * height);
        auto* bytes = reinterpret_cast<std::uint8_t*>(buffer.data());
        // The part is spread within the one buffer, so a row's new place can cover rows not yet
        // moved. For {2, 0, 3, 4} the first row goes from words 0-2 to words 2-4, over the start
        // of the second row at words 3-5, and the order of the moves matters.
        x11::spreadPart(bytes, width, height, part);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                EXPECT_EQ(buffer[std::size_t(y) * width + x], expectedAt(x, y, part)) << "at " << x << "," << y;
    }
}

TEST(X11PixelLayout, ACopyTakesRowsAtTheirStrideAndIsBlackWhereThePartLeavesIt) {
    struct Case {
        const char* name;
        PixelRect part;
        std::size_t stride;  // of the grab's rows, in bytes
    };
    // At 4 bytes a pixel, four pixels fill a stride of 16 exactly, while 24 leaves 8 bytes of
    // padding and 12 leaves 4 after two pixels.
    const Case cases[] = {
        {"whole, packed", {0, 0, 4, 3}, 16},
        {"whole, padded rows", {0, 0, 4, 3}, 24},
        {"a part, padded rows", {1, 1, 2, 2}, 12},
        {"nothing of it", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The padding keeps the 0x77 filler, so a copy that ignores the stride brings it into the
        // picture. The 4 extra bytes keep the buffer from being empty when the part is.
        std::vector<std::uint8_t> grab(c.stride * c.part.height + 4, 0x77);
        for (std::uint32_t y = 0; y < c.part.height; ++y)
            for (std::uint32_t x = 0; x < c.part.width; ++x) {
                const std::uint32_t v = ((c.part.y + y) << 8) | (c.part.x + x);
                std::memcpy(grab.data() + y * c.stride + x * 4, &v, 4);
            }
        // An empty part comes with a null pointer and still has to give a full 4 x 3 picture, all
        // black.
        const auto picture = x11::copyOut(c.part.height ? grab.data() : nullptr, c.stride, 4, 3, c.part);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width(), 4u);
        EXPECT_EQ(picture->height(), 3u);
        EXPECT_EQ(picture->format(), PixelFormat::Xrgb32);
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 4; ++x)
                EXPECT_EQ(word(picture->row(y) + x * 4), expectedAt(x, y, c.part)) << "at " << x << "," << y;
    }
}

TEST(X11PixelLayout, OpaqueSetsTheTopByteAndKeepsTheColour) {
    std::vector<std::uint32_t> words = {0x00123456u, 0x7f000000u, 0xff00ff00u, 0x00000000u};
    // The length is in bytes, 16 for these four words. The second word starts with 0x7f on top,
    // which shows that the byte is set to 0xff whatever it held.
    x11::setOpaque(reinterpret_cast<std::uint8_t*>(words.data()), words.size() * 4);
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0xff123456u, 0xff000000u, 0xff00ff00u, 0xff000000u}));
}

}  // namespace
}  // namespace korvani
