// The exported PNG of a selection, decoded and checked by pixel against the frozen picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "annotate/export.h"
#include "annotate/mosaic.h"
#include "platform/png.h"
#include "platform/qt/qt_runtime.h"

namespace korvani {
namespace {

using Rgba = Image::Rgba;

// Renders selections of a synthetic frozen picture, decodes the PNG and compares it pixel by
// pixel. frozenPicture gives known colours, mark builds the annotations, and exportSelection in
// the fixture runs the encode and decode; frozenAt then tells what an untouched pixel must be.
// Marks are given in view points but the selection in picture pixels, so at 2 pixels per point a
// mark coordinate p lands at crop pixel 2p minus the selection's origin. FailuresGiveNoPng calls
// renderSelection directly because it expects nothing back.
constexpr Rgba kRedPixel{255, 0, 0, 255};
constexpr Rgba kGreyPixel{85, 85, 85, 255};

// A frozen display of 384 x 288 pixels shown in a 192 x 144 point view: 2 pixels per point.
constexpr Rect kView{0, 0, 192, 144};

// Red follows x, green follows y and blue mixes both, so a crop shifted by less than 256 pixels
// shows up as wrong colours. Beyond that the pattern repeats, which the small selections here do
// not reach.
Image frozenPicture() {
    Image image = *Image::create(384, 288, PixelFormat::Xrgb32);
    for (std::uint32_t y = 0; y < image.height(); ++y)
        for (std::uint32_t x = 0; x < image.width(); ++x) {
            // Pixel (200, 100) gets red 200, green 100 and blue (600 + 700) & 0xff = 20. The top
            // byte is set so that the pixel reads back as opaque.
            const std::uint32_t v = 0xff000000u | (x & 0xff) << 16 | (y & 0xff) << 8 | ((x * 3 + y * 7) & 0xff);
            std::memcpy(image.mutableRow(y) + x * 4, &v, 4);
        }
    return image;
}

// Without a colour the mark's own stays empty, as the mosaic marks here use it. A text mark needs
// its text set afterwards.
std::unique_ptr<Mark> mark(std::int64_t tool, Point start, Point end, std::optional<Color> color = std::nullopt) {
    auto m = std::make_unique<Mark>();
    m->tool = tool;
    m->start = start;
    m->end = end;
    m->color = color;
    return m;
}

// GoogleTest builds a new fixture for each test, so the painter and the frozen picture are not
// carried over from one test to the next.
class ExportTest : public ::testing::Test {
protected:
    // The selection as the decoded PNG; a null image when there is none.
    Image exportSelection(const std::vector<std::unique_ptr<Mark>>& marks, const Rect& pixelRect,
                          const std::optional<Image>& mosaic = std::nullopt) {
        const auto png = renderSelection(*graphics_, frozen_, marks, mosaic, pixelRect, kView);
        // EXPECT rather than ASSERT, because ASSERT can only return from a void function. The
        // early return below keeps a missing PNG from being dereferenced.
        EXPECT_TRUE(png);
        if (!png) return {};
        std::optional<Image> image = decodePNG(*png);
        EXPECT_TRUE(image);
        return image ? *image : Image();
    }

    // The frozen picture under the crop pixel (x, y) of a selection starting at `origin`.
    [[nodiscard]] Rgba frozenAt(Point origin, std::uint32_t x, std::uint32_t y) const {
        // The origin must be whole and not negative, as it is cut to an unsigned number before the
        // crop offset is added.
        return frozen_.pixel(std::uint32_t(origin.x) + x, std::uint32_t(origin.y) + y);
    }

    std::unique_ptr<Graphics> graphics_ = qt::createGraphics();
    Image frozen_ = frozenPicture();
};

// The plain case: no mark is drawn, so a wrong offset, channel order or lossy step would be the
// only source of a difference.
TEST_F(ExportTest, WithoutMarksThePngHoldsTheFrozenPixels) {
    const Rect pixelRect{200, 100, 60, 40};
    const Image image = exportSelection({}, pixelRect);
    ASSERT_EQ(image.width(), 60u);
    ASSERT_EQ(image.height(), 40u);
    for (std::uint32_t y = 0; y < 40; ++y)
        for (std::uint32_t x = 0; x < 60; ++x) ASSERT_EQ(image.pixel(x, y), frozenAt({200, 100}, x, y)) << x << "," << y;
}

TEST_F(ExportTest, MarksAreScaledFromViewPointsToPicturePixels) {
    std::vector<std::unique_ptr<Mark>> marks;
    // 110 * 2 - 200 = 20 and 60 * 2 - 100 = 20 for the first corner, 120 * 2 - 200 = 40 and 70 * 2
    // - 100 = 40 for the second.
    marks.push_back(mark(kToolRectangle, {110, 60}, {120, 70}, Color::srgb(1, 0, 0)));
    const Image image = exportSelection(marks, {200, 100, 60, 50});
    ASSERT_EQ(image.width(), 60u);
    ASSERT_EQ(image.height(), 50u);
    // Corners at crop pixels (20, 20) and (40, 40); the 3-point outline is 6 pixels wide,
    // 17..22 and 37..42 across the middle row.
    for (std::uint32_t x = 0; x < 60; ++x) {
        // Row 30 lies midway between the top and bottom sides, so it crosses only the two upright
        // ones. The frozen pixels expected at 23..36 also prove that the rectangle is not filled.
        const bool onOutline = (x >= 17 && x < 23) || (x >= 37 && x < 43);
        EXPECT_EQ(image.pixel(x, 30), onOutline ? kRedPixel : frozenAt({200, 100}, x, 30)) << x;
    }
    for (std::uint32_t y = 0; y < 50; ++y) {
        const bool onOutline = (y >= 17 && y < 23) || (y >= 37 && y < 43);
        EXPECT_EQ(image.pixel(30, y), onOutline ? kRedPixel : frozenAt({200, 100}, 30, y)) << y;
    }
    EXPECT_EQ(image.pixel(20, 20), kRedPixel);
    EXPECT_EQ(image.pixel(40, 40), kRedPixel);
    EXPECT_EQ(image.pixel(50, 45), frozenAt({200, 100}, 50, 45));
}

TEST_F(ExportTest, MarksStartAtTheSelectionCornerAndAreCutAtItsEdges) {
    // The selection (200, 100, 60, 40) in pixels is (100, 50, 30, 20) in points.
    std::vector<std::unique_ptr<Mark>> marks;
    // Covers picture pixels 200..219 by 100..119, which is the crop's first 20 x 20 pixels. No
    // mosaic picture is passed in this test, so the marks come out in plain grey.
    marks.push_back(mark(kToolMosaic, {100, 50}, {110, 60}));
    // Starts at crop pixel (50, 30) and would run on to (160, 80); only the part inside the 60 x
    // 40 crop may appear.
    marks.push_back(mark(kToolMosaic, {125, 65}, {180, 90}));
    const Image image = exportSelection(marks, {200, 100, 60, 40});
    ASSERT_EQ(image.width(), 60u);
    ASSERT_EQ(image.height(), 40u);
    for (std::uint32_t y = 0; y < 40; ++y)
        for (std::uint32_t x = 0; x < 60; ++x) {
            const bool first = x < 20 && y < 20;
            const bool second = x >= 50 && y >= 30;
            ASSERT_EQ(image.pixel(x, y), first || second ? kGreyPixel : frozenAt({200, 100}, x, y)) << x << "," << y;
        }
}

TEST_F(ExportTest, MosaicBlocksKeepTheViewGridAtFullResolution) {
    // One mosaic pixel stands for one block of 12 points, so the 192-point view gives 192 / 12 =
    // 16 columns.
    const std::optional<Image> mosaic = makeMosaic(*graphics_, frozen_, kView.width, kView.height);
    ASSERT_TRUE(mosaic);
    ASSERT_EQ(mosaic->width(), 16u);
    std::vector<std::unique_ptr<Mark>> marks;
    // Dragged from the lower right to the upper left, so the corners must be put in order before
    // drawing. The area is crop pixels 0..59 both ways.
    marks.push_back(mark(kToolMosaic, {130, 80}, {100, 50}));
    const Image image = exportSelection(marks, {200, 100, 80, 80}, mosaic);
    // Blocks of 12 points are 24 pixels, counted from the display's corner, not the selection's.
    for (std::uint32_t y = 0; y < 80; ++y)
        for (std::uint32_t x = 0; x < 80; ++x) {
            // At x = 0 the block is 200 / 24 = 8, which began at pixel 192, so the first block
            // edge falls at crop column 16. Counting from the selection would put it at column 24.
            const Rgba expected = x < 60 && y < 60 ? mosaic->pixel((200 + x) / 24, (100 + y) / 24)
                                                   : frozenAt({200, 100}, x, y);
            ASSERT_EQ(image.pixel(x, y), expected) << x << "," << y;
        }
}

TEST_F(ExportTest, TextScalesWithThePicture) {
    std::vector<std::unique_ptr<Mark>> marks;
    marks.push_back(mark(kToolText, {105, 55}, {105, 55}, Color::srgb(0, 0, 1)));
    marks.back()->text = "HH";
    const Image image = exportSelection(marks, {200, 100, 120, 80});
    // The bounds of the changed pixels start inverted. If no text is drawn, minX stays 120 and the
    // upper limit on it below fails.
    std::uint32_t minX = 120, minY = 80, maxY = 0;
    for (std::uint32_t y = 0; y < 80; ++y)
        for (std::uint32_t x = 0; x < 120; ++x)
            if (image.pixel(x, y) != frozenAt({200, 100}, x, y)) {
                minX = std::min(minX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    // The corner (105, 55) is crop pixel (10, 10); an 18-point capital, about 13 points
    // tall, is twice that in pixels.
    EXPECT_GE(minX, 10u);
    // The limits are ranges because the glyph's side space and height depend on the font.
    EXPECT_LE(minX, 16u);
    EXPECT_GE(minY, 10u);
    EXPECT_LE(minY, 10u + 18u);
    // About 13 points should give some 26 pixels. Text drawn without the scale of 2 would be about
    // 13 pixels tall and fail here.
    EXPECT_GE(maxY - minY, 22u);
    EXPECT_LE(maxY - minY, 32u);
}

TEST_F(ExportTest, LaterMarksCoverEarlierOnes) {
    std::vector<std::unique_ptr<Mark>> marks;
    marks.push_back(mark(kToolRectangle, {110, 60}, {120, 70}, Color::srgb(1, 0, 0)));
    marks.push_back(mark(kToolRectangle, {110, 60}, {120, 70}, Color::srgb(0, 0, 1)));
    const Image image = exportSelection(marks, {200, 100, 60, 50});
    // Crop pixel (20, 30) is on the left side of both rectangles, which share the same corners, so
    // the colour there tells which was drawn last.
    EXPECT_EQ(image.pixel(20, 30), (Rgba{0, 0, 255, 255}));
}

TEST_F(ExportTest, FailuresGiveNoPng) {
    std::vector<std::unique_ptr<Mark>> marks;
    marks.push_back(mark(kToolMosaic, {0, 0}, {50, 50}));
    const std::vector<std::unique_ptr<Mark>> none;
    struct Case {
        const char* what;
        Rect pixelRect;
        Rect view;
    };
    // The picture is 384 x 288: 380 + 20 = 400 passes its right edge and 280 + 20 = 300 its
    // bottom. Such a selection is refused as a whole, not cut down to the part that fits.
    const Case cases[] = {
        {"beyond the right edge", {380, 0, 20, 20}, kView},
        {"beyond the bottom edge", {0, 280, 20, 20}, kView},
        {"left of the picture", {-1, 0, 10, 10}, kView},
        {"empty", {10, 10, 0, 5}, kView},
        {"not whole pixels", {10.5, 0, 10, 10}, kView},
    };
    for (const Case& c : cases) {
        // Each rectangle is tried with a mark and without, so that the refusal does not depend on
        // there being something to draw.
        EXPECT_FALSE(renderSelection(*graphics_, frozen_, marks, std::nullopt, c.pixelRect, c.view)) << c.what;
        EXPECT_FALSE(renderSelection(*graphics_, frozen_, none, std::nullopt, c.pixelRect, c.view)) << c.what;
    }
    // Marks cannot be placed in a view without a size.
    EXPECT_FALSE(renderSelection(*graphics_, frozen_, marks, std::nullopt, {0, 0, 10, 10}, {0, 0, 0, 144}));
    // A null picture has no pixels to crop, so even a selection without marks gives nothing.
    EXPECT_FALSE(renderSelection(*graphics_, Image(), none, std::nullopt, {0, 0, 10, 10}, kView));
}

}  // namespace
}  // namespace korvani
