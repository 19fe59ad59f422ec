// Pixels of the desktop painter, checked on small bitmaps.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/graphics.h"
#include "platform/qt/qt_runtime.h"

namespace korvani {
namespace {

using Rgba = Image::Rgba;

// Pixels are premultiplied, so a wholly transparent one has zero colour as well, and comparing all
// four channels with this is exact.
constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kOpaqueRed{255, 0, 0, 255};
constexpr Rgba kOpaqueBlue{0, 0, 255, 255};

class GraphicsTest : public ::testing::Test {
protected:
    // A failure is recorded without ending the test, because a function that returns a value
    // cannot hold a fatal assertion.
    std::unique_ptr<BitmapContext> bitmap(std::uint32_t w, std::uint32_t h) {
        auto context = graphics_->createBitmapContext(w, h);
        EXPECT_TRUE(context);
        return context;
    }

    static Image finish(BitmapContext& context) {
        std::optional<Image> image = context.makeImage();
        EXPECT_TRUE(image);
        // After a failed makeImage an empty image is returned instead of reading the empty
        // optional.
        return image ? *image : Image();
    }

    std::unique_ptr<Graphics> graphics_ = qt::createGraphics();
};

// Rows (or columns) where the pixel is fully opaque along one line of the image.
int opaqueRun(const Image& image, std::uint32_t column) {
    // Counts opaque pixels wherever they lie in the column, gaps or not. It gives the thickness of
    // a single line only; the test that uses it checks the edges separately.
    int n = 0;
    for (std::uint32_t y = 0; y < image.height(); ++y) n += image.pixel(column, y).a == 255 ? 1 : 0;
    return n;
}

TEST_F(GraphicsTest, BitmapStartsTransparentWithTopLeftOrigin) {
    auto context = bitmap(10, 6);
    EXPECT_EQ(context->pixelWidth(), 10u);
    EXPECT_EQ(context->pixelHeight(), 6u);
    // Covers columns 0 to 2 and rows 0 to 1, as the right and bottom edges are not included. With
    // the origin at the bottom left the red would be in rows 4 and 5, and pixel (0, 0) would be
    // clear.
    context->fillRect({0, 0, 3, 2}, Color::srgb(1, 0, 0));
    const Image image = finish(*context);
    ASSERT_EQ(image.format(), PixelFormat::Rgba8888Premultiplied);
    EXPECT_EQ(image.pixel(0, 0), kOpaqueRed);
    EXPECT_EQ(image.pixel(2, 1), kOpaqueRed);
    EXPECT_EQ(image.pixel(3, 1), kClear);
    EXPECT_EQ(image.pixel(0, 2), kClear);
    EXPECT_EQ(image.pixel(9, 5), kClear);
}

TEST_F(GraphicsTest, NoBitmapForZeroSize) {
    // One zero side is enough for no context at all, so callers get null to check and not an empty
    // bitmap.
    EXPECT_FALSE(graphics_->createBitmapContext(0, 10));
    EXPECT_FALSE(graphics_->createBitmapContext(10, 0));
    EXPECT_FALSE(graphics_->createBitmapContext(0, 0));
}

TEST_F(GraphicsTest, LineWidthScalesWithContext) {
    auto context = bitmap(40, 40);
    // The scale acts on the line's width as well as its points. Three points become six whole
    // pixels with both edges on pixel borders, so no row is half covered and exact counts are
    // possible.
    context->scale(2, 2);
    Path line;
    line.moveTo({2, 10});
    line.lineTo({18, 10});
    line.lineWidth = 3;
    context->strokePath(line, Color::black());
    const Image image = finish(*context);
    // 8.5 to 11.5 points, 17 to 23 pixels.
    EXPECT_EQ(opaqueRun(image, 20), 6);
    EXPECT_EQ(image.pixel(20, 17).a, 255);
    EXPECT_EQ(image.pixel(20, 22).a, 255);
    // Rows 16 and 23 lie directly outside the stroke. A line shifted by one pixel would still be
    // six rows thick, but it would colour one of these.
    EXPECT_EQ(image.pixel(20, 16), kClear);
    EXPECT_EQ(image.pixel(20, 23), kClear);
    // Butt caps end the line at its points: 4 to 36 pixels.
    EXPECT_EQ(image.pixel(3, 20), kClear);
    EXPECT_EQ(image.pixel(36, 20), kClear);
}

TEST_F(GraphicsTest, LineCapFromPath) {
    auto context = bitmap(40, 20);
    Path line;
    line.moveTo({10, 10});
    line.lineTo({30, 10});
    line.lineWidth = 6;
    // The cap travels with the path and not with the context. Half the width of 6 is added at both
    // ends, so the line covers 7 to 33; with butt caps the pixel at x = 8 would be clear.
    line.lineCap = LineCap::Square;
    context->strokePath(line, Color::black());
    const Image image = finish(*context);
    EXPECT_EQ(image.pixel(8, 10).a, 255);  // square caps reach 3 points past the ends
    EXPECT_EQ(image.pixel(32, 10).a, 255);
    EXPECT_EQ(image.pixel(34, 10), kClear);
}

TEST_F(GraphicsTest, EvenOddPathLeavesHole) {
    auto context = bitmap(20, 20);
    Path dim = Path::rect({0, 0, 20, 20});
    dim.addRect({5, 5, 10, 10});
    // A point in the inner rectangle lies within two outlines, an even number, and so counts as
    // outside. This leaves the inner part untouched while everything around it is dimmed.
    dim.windingRule = WindingRule::EvenOdd;
    context->fillPath(dim, Color::grey(0, 0.5));
    const Image image = finish(*context);
    // Half of 255 is 127.5, which is rounded up to 128.
    EXPECT_EQ(image.pixel(2, 2).a, 128);
    EXPECT_EQ(image.pixel(10, 10), kClear);
    // The hole begins exactly at 5: the pixel there is clear, while column 4 just before it is
    // dimmed.
    EXPECT_EQ(image.pixel(5, 5), kClear);
    EXPECT_EQ(image.pixel(4, 10).a, 128);
}

TEST_F(GraphicsTest, FilledOvalAndClosedTriangle) {
    auto context = bitmap(40, 20);
    context->fillPath(Path::oval({0, 0, 20, 20}), Color::srgb(0, 0, 1));
    Path triangle;
    triangle.moveTo({20, 0});
    triangle.lineTo({40, 0});
    triangle.lineTo({20, 20});
    // The long side joins (20, 20) to (20, 0) here, while the slanted one follows x + y = 40.
    // Pixel (22, 2) lies well inside it and (37, 17) well outside, so neither is touched by a
    // softened edge.
    triangle.close();
    context->fillPath(triangle, Color::srgb(1, 0, 0));
    const Image image = finish(*context);
    EXPECT_EQ(image.pixel(10, 10), kOpaqueBlue);
    EXPECT_EQ(image.pixel(1, 1), kClear);  // outside the oval, inside its square
    EXPECT_EQ(image.pixel(22, 2), kOpaqueRed);
    EXPECT_EQ(image.pixel(37, 17), kClear);
}

TEST_F(GraphicsTest, RoundedRectCutsCorners) {
    auto context = bitmap(20, 20);
    // The corner's arc has its centre at (6, 6). Even the nearest point of pixel (0, 0), at (1,
    // 1), is about 7.1 away from it, more than the radius of 6, so the pixel is wholly clear and
    // not merely faint.
    context->fillRoundedRect({0, 0, 20, 20}, 6, Color::srgb(1, 0, 0));
    const Image image = finish(*context);
    EXPECT_EQ(image.pixel(0, 0), kClear);
    // The top edge is straight between x = 6 and x = 14, so its middle is filled right up to the
    // first row.
    EXPECT_EQ(image.pixel(10, 0), kOpaqueRed);
    EXPECT_EQ(image.pixel(10, 10), kOpaqueRed);
}

TEST_F(GraphicsTest, ClipsIntersectAndRestore) {
    auto context = bitmap(12, 12);
    context->save();
    context->clipToRect({0, 0, 6, 6});
    // The second clip narrows the first and does not replace it: 0 to 6 and 4 to 10 leave 4 to 6,
    // which is pixels 4 and 5. Had it replaced the first, (8, 8) would be red.
    context->clipToRect({4, 4, 6, 6});
    context->fillRect({0, 0, 12, 12}, Color::srgb(1, 0, 0));
    context->restore();
    context->fillRect({10, 10, 2, 2}, Color::srgb(0, 0, 1));  // no clip after restore
    const Image image = finish(*context);
    EXPECT_EQ(image.pixel(4, 4), kOpaqueRed);
    EXPECT_EQ(image.pixel(5, 5), kOpaqueRed);
    EXPECT_EQ(image.pixel(3, 4), kClear);
    EXPECT_EQ(image.pixel(6, 5), kClear);
    EXPECT_EQ(image.pixel(8, 8), kClear);
    EXPECT_EQ(image.pixel(11, 11), kOpaqueBlue);
}

TEST_F(GraphicsTest, EmptyClipDrawsNothing) {
    auto context = bitmap(8, 8);
    // A clip of zero width must shut out everything. Taken for no clip at all, it would let the
    // black through.
    context->clipToRect({2, 2, 0, 4});
    context->fillRect({0, 0, 8, 8}, Color::black());
    const Image image = finish(*context);
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) ASSERT_EQ(image.pixel(x, y), kClear) << x << "," << y;
}

TEST_F(GraphicsTest, NearestNeighbourCopyDrawsFlatBlocks) {
    // Two by two pixels, one of them half transparent, enlarged four times over red.
    auto source = bitmap(2, 2);
    // Four different colours, one to a pixel, so a swapped row or column shows in the enlarged
    // copy.
    source->fillRect({0, 0, 1, 1}, Color::srgb(0, 0, 1));
    source->fillRect({1, 0, 1, 1}, Color::srgb(0, 1, 0));
    source->fillRect({0, 1, 1, 1}, Color::srgb(1, 1, 1));
    source->fillRect({1, 1, 1, 1}, Color::srgb(0, 0, 0, 0.5));
    const Image small = finish(*source);

    auto context = bitmap(8, 8);
    context->fillRect({0, 0, 8, 8}, Color::srgb(1, 0, 0));
    context->drawImage(small, {0, 0, 8, 8}, Interpolation::None, CompositeMode::Copy);
    const Image image = finish(*context);
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            // Whole-number division maps each block of four by four pixels to its source pixel: x
            // = 3 still reads column 0 and x = 4 reads column 1. Any smoothing at the borders
            // between blocks would fail here.
            const Rgba want = small.pixel(x / 4, y / 4);
            ASSERT_EQ(image.pixel(x, y), want) << x << "," << y;
        }
    }
    // Copy replaced the red beneath the half-transparent block instead of blending.
    EXPECT_EQ(image.pixel(6, 6).a, 128);
    // Blended over the red, half-transparent black would have left about half of the red and full
    // opacity.
    EXPECT_EQ(image.pixel(6, 6).r, 0);
}

TEST_F(GraphicsTest, SourceOverBlendsAndSmoothEnlargementInterpolates) {
    auto source = bitmap(2, 1);
    source->fillRect({0, 0, 1, 1}, Color::black());
    source->fillRect({1, 0, 1, 1}, Color::white());
    const Image pair = finish(*source);

    auto context = bitmap(16, 1);
    // Nearest-neighbour drawing would give only 0 or 255. A value well between them at the middle
    // shows interpolation, and the wide limits leave the exact filter open.
    context->drawImage(pair, {0, 0, 16, 1}, Interpolation::High, CompositeMode::SourceOver);
    const Image image = finish(*context);
    EXPECT_EQ(image.pixel(0, 0).r, 0);
    EXPECT_EQ(image.pixel(15, 0).r, 255);
    const int middle = image.pixel(8, 0).r;
    EXPECT_GT(middle, 40);
    EXPECT_LT(middle, 215);
}

TEST_F(GraphicsTest, SmoothShrinkAveragesEveryPixel) {
    // White blocks of 12 x 12 with a black 2 x 2 core, shrunk 12 times: an average
    // over the block is nearly white, while a filter sampling only the pixels around
    // each block's centre would see black.
    std::optional<Image> board = Image::create(48, 48, PixelFormat::Xrgb32);
    ASSERT_TRUE(board);
    for (std::uint32_t y = 0; y < 48; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(board->mutableRow(y));
        for (std::uint32_t x = 0; x < 48; ++x) {
            // The core is at the fifth and sixth place of each block, counted from 0, which is its
            // very centre. That is where a filter looking at few pixels would read.
            const bool core = (x % 12 == 5 || x % 12 == 6) && (y % 12 == 5 || y % 12 == 6);
            row[x] = core ? 0xff000000u : 0xffffffffu;
        }
    }
    auto context = bitmap(4, 4);
    context->drawImage(*board, {0, 0, 4, 4}, Interpolation::High, CompositeMode::Copy);
    const Image image = finish(*context);
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            // Of 144 pixels in a block 4 are black, so the true average is 255 x 140 / 144, about
            // 248. The limit leaves some room for rounding and the filter's weights.
            EXPECT_GT(image.pixel(x, y).r, 225) << x << "," << y;
            EXPECT_EQ(image.pixel(x, y).a, 255);
        }
    }
}

TEST_F(GraphicsTest, ImagePixelsSurviveTheTripThroughThePainter) {
    // Both formats, at 1:1 with Copy: what comes back is what went in.
    std::optional<Image> screen = Image::create(5, 3, PixelFormat::Xrgb32);
    ASSERT_TRUE(screen);
    for (std::uint32_t y = 0; y < 3; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(screen->mutableRow(y));
        // The largest values are 4 x 50 and 2 x 100, both 200, so no channel overflows into the
        // next and the fifteen pixels all differ.
        for (std::uint32_t x = 0; x < 5; ++x) row[x] = 0xff000000u | (x * 50u) << 16 | (y * 100u) << 8 | 7u;
    }
    std::optional<Image> translucent = Image::create(3, 2, PixelFormat::Rgba8888Premultiplied);
    ASSERT_TRUE(translucent);
    // No colour is above the alpha of 120, as premultiplied pixels require. Blending or a second
    // multiplication on the way would change these values.
    const std::uint8_t px[4] = {60, 30, 0, 120};  // premultiplied
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 3; ++x) std::copy(px, px + 4, translucent->mutableRow(y) + x * 4);

    for (const Image& original : {*screen, *translucent}) {
        auto context = bitmap(original.width(), original.height());
        context->drawImage(original, {0, 0, double(original.width()), double(original.height())},
                           Interpolation::None, CompositeMode::Copy);
        const Image back = finish(*context);
        EXPECT_TRUE(back.samePixels(original));
    }
    // A cropped image keeps its own offset and stride through the conversion.
    std::optional<Image> corner = screen->cropped({2, 1, 3, 2});
    ASSERT_TRUE(corner);
    auto context = bitmap(3, 2);
    context->drawImage(*corner, {0, 0, 3, 2}, Interpolation::None, CompositeMode::Copy);
    EXPECT_TRUE(finish(*context).samePixels(*corner));
}

// The box of drawn pixels, with both ends included. It starts inside out, so a maxX still at -1
// means that nothing was drawn.
struct Ink {
    int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
};

Ink inkOf(const Image& image) {
    Ink ink;
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        for (std::uint32_t x = 0; x < image.width(); ++x) {
            // Faint pixels at softened edges are ignored, as they would widen the box by an amount
            // that depends on the font and its smoothing.
            if (image.pixel(x, y).a < 64) continue;
            ink.minX = std::min(ink.minX, int(x));
            ink.maxX = std::max(ink.maxX, int(x));
            ink.minY = std::min(ink.minY, int(y));
            ink.maxY = std::max(ink.maxY, int(y));
        }
    }
    return ink;
}

TEST_F(GraphicsTest, TextHangsFromItsTopLeftInsideItsMeasuredBox) {
    const Font font{18, FontWeight::Bold, false};
    const std::string text = "Hg";
    auto context = bitmap(80, 60);
    const Size size = context->measureText(text, font);
    // The limits are loose because the font found on a machine decides the exact size: at 18
    // points a line should be somewhat higher than 18 but below 30.
    EXPECT_GT(size.width, 10);
    EXPECT_GT(size.height, 18);
    EXPECT_LT(size.height, 30);
    context->drawText(text, {10, 20}, font, Color::white());
    const Ink ink = inkOf(finish(*context));
    // The test stops here when no ink was found, since the untouched starting values would make
    // the checks below meaningless.
    ASSERT_GE(ink.maxX, 0) << "no text drawn";
    EXPECT_GE(ink.minX, 10);
    // One pixel more than the measured width is allowed, because a glyph's softened edge may reach
    // a little past it.
    EXPECT_LE(ink.maxX, 10 + size.width + 1);
    EXPECT_GE(ink.minY, 20);
    EXPECT_LE(ink.maxY, 20 + size.height);
    // The capital's top lies near the box's top, the descender near its bottom.
    EXPECT_LT(ink.minY, 20 + size.height * 0.35);
    EXPECT_GT(ink.maxY, 20 + size.height * 0.7);
}

TEST_F(GraphicsTest, TextFollowsSizeAndScale) {
    auto context = bitmap(200, 80);
    const Font small{12, FontWeight::Medium, true};
    const Font large{24, FontWeight::Medium, true};
    const Size s = context->measureText("1234 × 5678", small);
    const Size l = context->measureText("1234 × 5678", large);
    // Double the size gives roughly double the width. The 15 percent leave room for glyph widths
    // that are rounded or adjusted at small sizes.
    EXPECT_NEAR(l.width, 2 * s.width, 0.15 * l.width);
    EXPECT_GT(l.height, s.height);
    // Empty text is allowed and takes no width.
    EXPECT_EQ(context->measureText("", small).width, 0);
    // Tabular digits: every digit as wide as every other.
    EXPECT_DOUBLE_EQ(context->measureText("1111", small).width, context->measureText("8888", small).width);

    // At scale 2 the same text covers twice as many pixels.
    context->scale(2, 2);
    // The starting point is scaled too, so (1, 1) becomes pixel 2. The height s was measured
    // before the scale was set, hence the doubling in the lower limit.
    context->drawText("88", {1, 1}, small, Color::black());
    const Ink ink = inkOf(finish(*context));
    ASSERT_GE(ink.maxX, 0);
    EXPECT_GE(ink.minY, 2);
    EXPECT_LE(ink.maxY, 2 + 2 * s.height);
    // Without the scale the digit would be some 9 pixels high and fail this; with it, about 18.
    EXPECT_GT(ink.maxY - ink.minY, 12);  // an 8 is some 9 points high at 12 points
}

TEST_F(GraphicsTest, ChineseTextHasInk) {
    auto context = bitmap(120, 30);
    const Font font{13, FontWeight::Semibold, false};
    const Size size = context->measureText("保存…", font);
    // Two Chinese characters at 13 points take about 13 each, so more than 26 means that the
    // ellipsis has added its own width.
    EXPECT_GT(size.width, 26);
    context->drawText("保存…", {0, 0}, font, Color::black());
    const Ink ink = inkOf(finish(*context));
    ASSERT_GE(ink.maxX, 0);
    // More than 20 pixels of ink across cannot come from a single character of this size, so at
    // least two were drawn.
    EXPECT_GT(ink.maxX - ink.minX, 20);
}

}  // namespace
}  // namespace korvani
