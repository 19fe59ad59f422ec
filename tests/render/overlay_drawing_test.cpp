// The overlay painted by the desktop painter over a stand-in for the frozen picture,
// checked by pixel: what is dimmed, what shows through, where marks stop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "overlay/selection_view.h"
#include "platform/fake/fake_platform.h"
#include "platform/qt/qt_runtime.h"

namespace korvani {
namespace {

using Rgba = Image::Rgba;

// The bitmap has one pixel per point, so a point's coordinates in the view are also its pixel's.
constexpr std::uint32_t kWidth = 200, kHeight = 150;
constexpr Color kPicture = Color::srgb(0.2, 0.6, 1.0);
// The same colour in bytes: 0.2 × 255 = 51, 0.6 × 255 = 153 and 1.0 × 255 = 255.
constexpr Rgba kPicturePixel{51, 153, 255, 255};
// The picture under black at alpha 0.47.
constexpr Rgba kDimmedPixel{27, 81, 135, 255};
constexpr Rgba kRedPixel{255, 0, 0, 255};
constexpr Rgba kAccentPixel{13, 212, 115, 255};

::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance = 2) {
    // The tolerance itself still passes: with 2, a channel of 29 matches 27 and 30 does not.
    const auto off = [&](std::uint8_t a, std::uint8_t b) { return std::abs(int(a) - int(b)) > tolerance; };
    if (off(actual.r, expected.r) || off(actual.g, expected.g) || off(actual.b, expected.b) ||
        off(actual.a, expected.a)) {
        return ::testing::AssertionFailure() << "pixel (" << int(actual.r) << ", " << int(actual.g) << ", "
                                             << int(actual.b) << ", " << int(actual.a) << ") expected ("
                                             << int(expected.r) << ", " << int(expected.g) << ", "
                                             << int(expected.b) << ", " << int(expected.a) << ")";
    }
    return ::testing::AssertionSuccess();
}

class OverlayPixelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        view = SelectionView::initWithFrame(fake.platform(), {0, 0, kWidth, kHeight},
                                            fake::solidImage(kWidth, kHeight), {});
        ASSERT_TRUE(view);
    }

    // The picture as the image view beneath shows it, then the overlay on top.
    Image draw() {
        std::unique_ptr<BitmapContext> context = graphics->createBitmapContext(kWidth, kHeight);
        EXPECT_TRUE(context);
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // above and an empty image returned instead of using a null context.
        if (!context) return {};
        // The fill comes first because the dimming is translucent and blends with what lies
        // beneath it.
        context->fillRect({0, 0, kWidth, kHeight}, kPicture);
        view->drawRect(*context, {0, 0, kWidth, kHeight});
        std::optional<Image> image = context->makeImage();
        EXPECT_TRUE(image);
        return image ? *image : Image();
    }

    // The order of these members matters: the fake platform is given the graphics pointer, and the
    // view is made from the platform, so they are destroyed in the reverse order, view first.
    std::unique_ptr<Graphics> graphics = qt::createGraphics();
    fake::FakePlatform fake{graphics.get()};
    std::unique_ptr<SelectionView> view;
};

TEST_F(OverlayPixelsTest, PictureShowsUnchangedInsideTheSelectionAndDimmedOutside) {
    // Covers x 20 to 180 and y 60 to 130. It is set directly, so no mouse events are needed.
    view->_selection = {20, 60, 160, 70};
    const Image image = draw();
    // Stops here if drawing failed and gave an empty image, before any pixel is read.
    ASSERT_EQ(image.width(), kWidth);

    // No tolerance: nothing at all may be painted inside, even at x 22, just beside the outline.
    for (auto [x, y] : {std::pair{100u, 95u}, {40u, 110u}, {170u, 70u}, {22u, 80u}})
        EXPECT_TRUE(near(image.pixel(x, y), kPicturePixel, 0)) << "inside at " << x << ", " << y;
    // Black at 0.47 leaves 0.53 of each channel, so 51 becomes 27, 153 becomes 81 and 255 becomes
    // 135. The tolerance allows for rounding in the blend.
    for (auto [x, y] : {std::pair{5u, 5u}, {195u, 145u}, {100u, 140u}, {100u, 20u}, {18u, 80u}})
        EXPECT_TRUE(near(image.pixel(x, y), kDimmedPixel)) << "outside at " << x << ", " << y;
    // The outline's 1.5 points, half a point in from the left edge, cover pixel column 20.
    EXPECT_TRUE(near(image.pixel(20, 80), kAccentPixel));
}

TEST_F(OverlayPixelsTest, HoveredWindowShowsThroughUntilNothingIsUnderThePointer) {
    // Covers x 30 to 90 and y 40 to 90, so (60, 65) is its centre and (150, 65) lies on the same
    // row outside it.
    view->_hover = {30, 40, 60, 50};
    Image image = draw();
    EXPECT_TRUE(near(image.pixel(60, 65), kPicturePixel, 0));
    EXPECT_TRUE(near(image.pixel(150, 65), kDimmedPixel));

    // The zero rectangle stands for no hovered window, so the point that showed through before
    // must now be dimmed.
    view->_hover = kZeroRect;
    image = draw();
    EXPECT_TRUE(near(image.pixel(60, 65), kDimmedPixel)) << "the whole display is dimmed";
    EXPECT_TRUE(near(image.pixel(150, 65), kDimmedPixel));
}

TEST_F(OverlayPixelsTest, MarkIsCutAtTheSelectionEdge) {
    view->_selection = {20, 60, 160, 70};
    auto mark = std::make_unique<Mark>();
    mark->tool = kToolRectangle;
    mark->start = {40, 80};
    mark->end = {190, 110};  // the right side lies beyond the selection
    mark->color = Color::srgb(1, 0, 0);
    view->_marks.push_back(std::move(mark));
    const Image image = draw();

    EXPECT_TRUE(near(image.pixel(40, 95), kRedPixel)) << "left side, inside";
    EXPECT_TRUE(near(image.pixel(176, 80), kRedPixel)) << "top side up to the edge";
    EXPECT_TRUE(near(image.pixel(190, 95), kDimmedPixel)) << "right side, outside";
    // The selection ends at x 180. Starting at 182 keeps clear of its outline, and going on to 194
    // passes the mark's own right side at 190.
    for (std::uint32_t x = 182; x < 195; ++x)
        EXPECT_TRUE(near(image.pixel(x, 80), kDimmedPixel)) << "top side beyond the edge at x " << x;
}

}  // namespace
}  // namespace korvani
