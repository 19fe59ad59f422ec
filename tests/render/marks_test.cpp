// Marks and the mosaic drawn by the desktop painter into small bitmaps, checked by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numbers>

#include "annotate/mark.h"
#include "annotate/mosaic.h"
#include "platform/qt/qt_runtime.h"

namespace korvani {
namespace {

using Rgba = Image::Rgba;

constexpr Rgba kClear{0, 0, 0, 0};
constexpr Color kRed = Color::srgb(1, 0, 0);

class MarkTest : public ::testing::Test {
protected:
    // Draws the mark into a transparent w x h bitmap whose view origin sits at `origin`.
    Image draw(const Mark& mark, std::uint32_t w, std::uint32_t h, Point origin = {},
               const std::optional<Image>& mosaic = std::nullopt) {
        auto context = graphics_->createBitmapContext(w, h);
        EXPECT_TRUE(context);
        if (!context) return {};
        context->translate(origin.x, origin.y);
        mark.drawWithMosaic(*context, mosaic, {0, 0, double(w), double(h)});
        std::optional<Image> image = context->makeImage();
        EXPECT_TRUE(image);
        return image ? *image : Image();
    }

    std::unique_ptr<Graphics> graphics_ = qt::createGraphics();
};

Mark arrow(Point start, Point end) {
    Mark m;
    m.tool = kToolArrow;
    m.start = start;
    m.end = end;
    m.color = kRed;
    return m;
}

// How much of one pixel column is painted, in pixels (alpha summed over the column).
double columnCoverage(const Image& image, std::uint32_t x) {
    double sum = 0;
    for (std::uint32_t y = 0; y < image.height(); ++y) sum += image.pixel(x, y).a / 255.0;
    return sum;
}

double rowCoverage(const Image& image, std::uint32_t y) {
    double sum = 0;
    for (std::uint32_t x = 0; x < image.width(); ++x) sum += image.pixel(x, y).a / 255.0;
    return sum;
}

double totalCoverage(const Image& image) {
    double sum = 0;
    for (std::uint32_t y = 0; y < image.height(); ++y) sum += rowCoverage(image, y);
    return sum;
}

bool blank(const Image& image) { return totalCoverage(image) == 0; }

TEST_F(MarkTest, LongArrowHasCappedHeadAndShaftToItsBase) {
    // (0, 0) to (100, 0), drawn 10 pixels in and 20 down: pixel column c covers view x c-10..c-9.
    const Image image = draw(arrow({0, 0}, {100, 0}), 130, 40, {10, 20});
    // Shaft: 3 wide from the tail up to the base at x = 86.
    EXPECT_NEAR(columnCoverage(image, 10 + 50), 3, 0.2);
    EXPECT_NEAR(columnCoverage(image, 10 + 85), 3, 0.2);
    EXPECT_EQ(image.pixel(10 + 85, 20 + 3), kClear);
    EXPECT_EQ(image.pixel(10 + 85, 20 - 4), kClear);
    // Head from the base x = 86 (half-width 6.3) to the tip x = 100: over the column
    // 90..91 its height is 2 * 6.3 * 9.5 / 14.
    EXPECT_NEAR(columnCoverage(image, 10 + 86), 2 * 6.3 * 13.5 / 14, 0.25);
    EXPECT_NEAR(columnCoverage(image, 10 + 90), 2 * 6.3 * 9.5 / 14, 0.25);
    EXPECT_NEAR(columnCoverage(image, 10 + 99), 2 * 6.3 * 0.5 / 14, 0.2);
    EXPECT_EQ(image.pixel(10 + 90, 20 + 3).a, 255);
    EXPECT_EQ(image.pixel(10 + 90, 20 - 4).a, 255);
    EXPECT_EQ(image.pixel(10 + 86, 20 + 7), kClear);
    EXPECT_EQ(image.pixel(10 + 86, 20 - 8), kClear);
    EXPECT_EQ(columnCoverage(image, 10 + 100), 0);
    EXPECT_EQ(image.pixel(10 + 90, 20), (Rgba{255, 0, 0, 255}));
}

TEST_F(MarkTest, ShortArrowHeadIsNearlyHalfItsLength) {
    // (0, 0) to (20, 0): head 9 long, base (11, 0), half-width 4.05.
    const Image image = draw(arrow({0, 0}, {20, 0}), 40, 20, {10, 10});
    EXPECT_NEAR(columnCoverage(image, 10 + 10), 3, 0.2);  // shaft only
    // Column 11..12: the head from its base, half-width falling from 4.05 to 3.6.
    EXPECT_NEAR(columnCoverage(image, 10 + 11), 2 * 4.05 * 8.5 / 9, 0.25);
    EXPECT_NEAR(columnCoverage(image, 10 + 15), 2 * 4.05 * 4.5 / 9, 0.25);
    EXPECT_EQ(image.pixel(10 + 11, 10 + 2).a, 255);
    EXPECT_EQ(image.pixel(10 + 11, 10 - 3).a, 255);
    EXPECT_LT(image.pixel(10 + 11, 10 + 4).a, 255);
    EXPECT_EQ(image.pixel(10 + 11, 10 + 5), kClear);
    EXPECT_EQ(image.pixel(10 + 10, 10 + 3), kClear);
    EXPECT_EQ(columnCoverage(image, 10 + 20), 0);
}

TEST_F(MarkTest, ArrowShorterThanOnePointIsNotDrawn) {
    EXPECT_TRUE(blank(draw(arrow({10, 10}, {10.9, 10}), 30, 30)));
    EXPECT_TRUE(blank(draw(arrow({10, 10}, {10, 10}), 30, 30)));
    const Image one = draw(arrow({10, 10}, {11, 10}), 30, 30);
    EXPECT_GT(totalCoverage(one), 0);
    // Nearly all of it is the shaft's round caps, 3 across.
    EXPECT_NEAR(columnCoverage(one, 10), 3, 0.3);
}

TEST_F(MarkTest, RectangleIsTheSameFromEitherCorner) {
    Mark a;
    a.tool = kToolRectangle;
    a.color = kRed;
    a.start = {50, 40};
    a.end = {10, 20};
    Mark b = a;
    b.start = {10, 20};
    b.end = {50, 40};
    const Image ia = draw(a, 60, 50), ib = draw(b, 60, 50);
    EXPECT_TRUE(ia.samePixels(ib));
    // Outline 3 wide centred on (10, 20, 40, 20): x 8.5..11.5 and 48.5..51.5.
    EXPECT_NEAR(rowCoverage(ia, 30), 6, 0.1);
    EXPECT_NEAR(columnCoverage(ia, 30), 6, 0.1);
    EXPECT_EQ(ia.pixel(9, 30).a, 255);
    EXPECT_EQ(ia.pixel(49, 30).a, 255);
    EXPECT_EQ(ia.pixel(30, 20).a, 255);
    EXPECT_EQ(ia.pixel(30, 30), kClear);
    EXPECT_EQ(ia.pixel(6, 30), kClear);
    EXPECT_EQ(ia.pixel(53, 30), kClear);
    // Round joins: the outer corner, a quarter covered by a miter join, stays nearly empty.
    EXPECT_LT(ia.pixel(8, 18).a, 32);
}

TEST_F(MarkTest, EllipseIsInscribedInTheMarkRectangle) {
    Mark m;
    m.tool = kToolEllipse;
    m.color = kRed;
    m.start = {50, 40};
    m.end = {10, 20};
    const Image image = draw(m, 60, 50);
    EXPECT_EQ(image.pixel(9, 30).a, 255);   // left, at the middle height
    EXPECT_EQ(image.pixel(30, 20).a, 255);  // top, at the middle width
    EXPECT_EQ(image.pixel(10, 20), kClear);  // corners of the rectangle stay empty
    EXPECT_EQ(image.pixel(49, 39), kClear);
    EXPECT_EQ(image.pixel(30, 30), kClear);
}

TEST_F(MarkTest, PenClickShowsADotAndPenStrokeNoDot) {
    auto click = std::make_shared<Path>();
    click->moveTo({20.5, 20.5});
    Mark dot;
    dot.tool = kToolPen;
    dot.color = kRed;
    dot.start = {20.5, 20.5};
    dot.stroke = click;
    const Image dotImage = draw(dot, 40, 40);
    // The painter flattens so small a circle a little inside it: 6.4 of its 7.07 pixels.
    EXPECT_NEAR(totalCoverage(dotImage), std::numbers::pi * 1.5 * 1.5, 0.8);
    EXPECT_EQ(dotImage.pixel(20, 20).a, 255);
    EXPECT_EQ(dotImage.pixel(22, 20), kClear);
    EXPECT_EQ(dotImage.pixel(20, 18), kClear);

    Mark noPath = dot;
    noPath.stroke.reset();
    EXPECT_TRUE(draw(noPath, 40, 40).samePixels(dotImage));

    // With a translucent colour a dot under the stroke would show as a darker start.
    auto line = std::make_shared<Path>();
    line->moveTo({20.5, 20.5});
    line->lineTo({35.5, 20.5});
    Mark pen = dot;
    pen.color = Color::srgb(1, 0, 0, 0.5);
    pen.stroke = line;
    const Image penImage = draw(pen, 40, 40);
    EXPECT_NEAR(columnCoverage(penImage, 28), 3 * 0.5, 0.1);
    EXPECT_EQ(penImage.pixel(20, 20).a, penImage.pixel(28, 20).a);
    // The mark line style is set on the shared path itself.
    EXPECT_EQ(line->lineWidth, 3);
    EXPECT_EQ(line->lineCap, LineCap::Round);
    EXPECT_EQ(line->lineJoin, LineJoin::Round);
    // Round caps reach 1.5 beyond both ends.
    EXPECT_GT(penImage.pixel(19, 20).a, 0);
    EXPECT_GT(penImage.pixel(36, 20).a, 0);
    EXPECT_EQ(penImage.pixel(38, 20), kClear);
}

TEST_F(MarkTest, TextHangsFromItsStartInTheMarkColour) {
    Mark m;
    m.tool = kToolText;
    m.color = Color::srgb(0, 0, 1);
    m.start = {12, 9};
    m.text = "HH";
    const Image image = draw(m, 80, 50);
    std::uint32_t minX = image.width(), minY = image.height(), maxY = 0;
    Rgba strongest = kClear;
    for (std::uint32_t y = 0; y < image.height(); ++y)
        for (std::uint32_t x = 0; x < image.width(); ++x) {
            const Rgba p = image.pixel(x, y);
            if (p.a == 0) continue;
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
            if (p.a > strongest.a) strongest = p;
        }
    // Glyphs start a little right of and below the corner (side bearing, ascent over cap height).
    EXPECT_GE(minX, 12u);
    EXPECT_LE(minX, 16u);
    EXPECT_GE(minY, 9u);
    EXPECT_LE(minY, 9u + 9u);
    // An 18-point capital is about 13 pixels tall.
    EXPECT_GE(maxY - minY, 11u);
    EXPECT_LE(maxY - minY, 16u);
    EXPECT_EQ(strongest, (Rgba{0, 0, 255, 255}));
}

TEST_F(MarkTest, MissingPartsDrawNothing) {
    auto line = std::make_shared<Path>();
    line->moveTo({5, 5});
    line->lineTo({25, 25});
    Mark full;
    full.start = {5, 5};
    full.end = {25, 25};
    full.color = kRed;
    full.stroke = line;
    full.text = "H";

    struct Case {
        const char* what;
        std::int64_t tool;
        bool dropColor, dropText;
    };
    const Case cases[] = {
        {"adjust", kToolAdjust, false, false},
        {"negative tool", -1, false, false},
        {"tool past mosaic", 7, false, false},
        {"rectangle without colour", kToolRectangle, true, false},
        {"arrow without colour", kToolArrow, true, false},
        {"pen without colour", kToolPen, true, false},
        {"text without colour", kToolText, true, false},
        {"text without text", kToolText, false, true},
    };
    for (const Case& c : cases) {
        Mark m = full;
        m.tool = c.tool;
        if (c.dropColor) m.color.reset();
        if (c.dropText) m.text.reset();
        EXPECT_TRUE(blank(draw(m, 30, 30))) << c.what;
    }
}

// Premultiplied opaque pixels, one distinct colour per pixel.
Image patternImage(std::uint32_t w, std::uint32_t h) {
    Image image = *Image::create(w, h, PixelFormat::Rgba8888Premultiplied);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = image.mutableRow(y) + x * 4;
            p[0] = std::uint8_t(40 + 50 * x);
            p[1] = std::uint8_t(30 + 90 * y);
            p[2] = std::uint8_t(200 - 20 * x - 30 * y);
            p[3] = 255;
        }
    return image;
}

TEST_F(MarkTest, MosaicMarksShareOneGridAnchoredAtTheView) {
    // A 48 x 36 view and its 4 x 3 mosaic: blocks of 12 x 12 points.
    const Image mosaic = patternImage(4, 3);
    Mark left;
    left.tool = kToolMosaic;
    left.start = {20, 31};
    left.end = {5, 3};
    Mark right = left;
    right.start = {20, 3};
    right.end = {41, 31};

    auto context = graphics_->createBitmapContext(48, 36);
    ASSERT_TRUE(context);
    left.drawWithMosaic(*context, mosaic, {0, 0, 48, 36});
    right.drawWithMosaic(*context, mosaic, {0, 0, 48, 36});
    // The clip ended with the mark: this lands outside both.
    context->fillRect({0, 0, 2, 2}, kRed);
    const Image image = *context->makeImage();

    for (std::uint32_t y = 0; y < 36; ++y)
        for (std::uint32_t x = 0; x < 48; ++x) {
            const bool inside = x >= 5 && x < 41 && y >= 3 && y < 31;
            const bool corner = x < 2 && y < 2;
            const Rgba expected = inside ? mosaic.pixel(x / 12, y / 12) : corner ? Rgba{255, 0, 0, 255} : kClear;
            ASSERT_EQ(image.pixel(x, y), expected) << x << "," << y;
        }
}

TEST_F(MarkTest, MosaicWithoutImageIsDarkGreyExactlyOverTheMark) {
    Mark m;
    m.tool = kToolMosaic;
    m.start = {30, 25};
    m.end = {10, 5};
    const Image image = draw(m, 40, 30);
    const Rgba grey{85, 85, 85, 255};
    for (std::uint32_t y = 0; y < 30; ++y)
        for (std::uint32_t x = 0; x < 40; ++x) {
            const bool inside = x >= 10 && x < 30 && y >= 5 && y < 25;
            ASSERT_EQ(image.pixel(x, y), inside ? grey : kClear) << x << "," << y;
        }
}

TEST_F(MarkTest, MosaicStaysInsideTheCallersClip) {
    Mark m;
    m.tool = kToolMosaic;
    m.start = {0, 0};
    m.end = {20, 20};
    auto context = graphics_->createBitmapContext(20, 20);
    ASSERT_TRUE(context);
    context->save();
    context->clipToRect({0, 0, 10, 20});
    m.drawWithMosaic(*context, std::nullopt, {0, 0, 20, 20});
    context->restore();
    const Image image = *context->makeImage();
    EXPECT_EQ(image.pixel(9, 10).a, 255);
    EXPECT_EQ(image.pixel(10, 10), kClear);
}

class MosaicTest : public MarkTest {};

TEST_F(MosaicTest, SizeIsOnePixelPerTwelvePoints) {
    const Image frozen = patternImage(4, 3);
    struct Case {
        double width, height;
        std::uint32_t w, h;
    };
    const Case cases[] = {{960, 600, 80, 50}, {970, 605, 81, 51}, {5, 600, 1, 50}, {0, -3, 1, 1}, {12, 12.01, 1, 2}};
    for (const Case& c : cases) {
        const std::optional<Image> mosaic = makeMosaic(*graphics_, frozen, c.width, c.height);
        ASSERT_TRUE(mosaic) << c.width << " x " << c.height;
        EXPECT_EQ(mosaic->width(), c.w) << c.width;
        EXPECT_EQ(mosaic->height(), c.h) << c.height;
    }
}

TEST_F(MosaicTest, EachBlockTakesTheColoursBeneathIt) {
    // A 48 x 24 pixel picture of a 24 x 12 point view: left half red, right half
    // blue, with a thin white line in the blue half that averages in.
    Image frozen = *Image::create(48, 24, PixelFormat::Xrgb32);
    for (std::uint32_t y = 0; y < 24; ++y)
        for (std::uint32_t x = 0; x < 48; ++x) {
            std::uint32_t v = x < 24 ? 0xffff0000u : 0xff0000ffu;
            if (x >= 24 && y == 5) v = 0xffffffffu;
            std::memcpy(frozen.mutableRow(y) + x * 4, &v, 4);
        }
    const std::optional<Image> mosaic = makeMosaic(*graphics_, frozen, 24, 12);
    ASSERT_TRUE(mosaic);
    ASSERT_EQ(mosaic->width(), 2u);
    ASSERT_EQ(mosaic->height(), 1u);
    EXPECT_EQ(mosaic->pixel(0, 0), (Rgba{255, 0, 0, 255}));
    const Rgba right = mosaic->pixel(1, 0);
    EXPECT_EQ(right.a, 255);
    EXPECT_EQ(right.r, right.g);
    // One white row in 24: about 255 / 24 of red and green.
    EXPECT_NEAR(right.r, 255.0 / 24, 4);
    EXPECT_GE(right.b, 254);
}

TEST_F(MosaicTest, BitmapContextRefusesEmptySizes) {
    EXPECT_FALSE(bitmapContext(*graphics_, 0, 10));
    EXPECT_FALSE(bitmapContext(*graphics_, 10, 0));
    const auto context = bitmapContext(*graphics_, 3, 2);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->pixelWidth(), 3u);
    EXPECT_EQ(context->pixelHeight(), 2u);
}

}  // namespace
}  // namespace korvani
