// When the loupe shows and where, and C copying the colour under it: on the pasteboard
// as text, with a confirmation that goes after a second, the capture going on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "app/capture_app.h"
#include "logic/overlay_fixture.h"

namespace korvani {
namespace {

// Drives the overlay through a fake view and reads back the loupe it would show, its notice and
// the pasteboard. Pointer positions are in points and the frozen picture in device pixels, so the
// scale enters most expectations. The single-monitor tests build their view, place the pointer and
// then send keys or drags; time passes only when a test advances the fake scheduler. The last test
// runs the whole app on two monitors, with the keyboard on one overlay and the pointer on the
// other.
constexpr KeyEvent key(Key k, Modifiers m = Modifiers::None) { return {k, m}; }

class LoupeTest : public OverlayTest {
protected:
    // A 400 x 300 point monitor at `scale` over a patterned picture.
    void open(double scale) {
        // The scale gets in only as the ratio of picture to frame: at 1.5 the 400 x 300 point
        // monitor has a 600 x 450 picture.
        makeViewOver(patternImage(std::uint32_t(400 * scale), std::uint32_t(300 * scale)), {0, 0, 400, 300});
    }
    std::string hexAt(PixelPoint p) const {
        const Image::Rgba c = view->_frozen.pixel(std::uint32_t(p.x), std::uint32_t(p.y));
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", c.r, c.g, c.b);
        return buffer;
    }
};

TEST_F(LoupeTest, ShownWhileASelectionIsLookedForOrMadeAndAfterTheKeysMovedOne) {
    struct Case {
        const char* name;
        Rect selection;
        std::uint64_t gesture;
        bool pointerOver;
        bool shown;
    };
    const Rect s{100, 100, 120, 80};
    const Case cases[] = {
        {"nothing selected", kZeroRect, kGestureIdle, true, true},
        {"button down, not yet moved", kZeroRect, kGesturePressed, true, true},
        {"spanning a selection", s, kGestureDrawing, true, true},
        {"resizing it", s, kGestureResizing, true, true},
        {"moving it", s, kGestureMoving, true, false},
        {"drawing a mark", s, kGestureAnnotating, true, false},
        {"a selection at rest", s, kGestureIdle, true, false},
        {"the pointer on another display", kZeroRect, kGestureIdle, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(1);
        // The point lies inside the selection `s`, so a hidden loupe in those cases comes from the
        // gesture and not from a pointer that is elsewhere.
        if (c.pointerOver) fakeView().sendMouseEntered({150, 120});
        view->_selection = c.selection;
        view->_gesture = c.gesture;
        EXPECT_EQ(view->loupe().has_value(), c.shown);
        EXPECT_EQ(view->furniture().loupe.has_value(), c.shown) << "repaints follow it";
    }
    open(1);
    fakeView().sendMouseEntered({150, 120});
    openText("typing");
    EXPECT_FALSE(view->loupe()) << "not over a text being typed";
}

TEST_F(LoupeTest, BesideThePointerFlippedNearAnEdgeInsideTheMonitorOnWholePixels) {
    struct Case {
        double scale;
        Point pointer;
        bool left, above;  // flipped to that side
    };
    // Each axis flips by itself: at (390, 40) only 10 points remain on the right, so the loupe
    // goes left but not above, while at (399, 299) neither axis has room and both flip.
    const Case cases[] = {
        {1, {50, 40}, false, false},      {1, {390, 40}, true, false},    {1, {50, 290}, false, true},
        {1, {399, 299}, true, true},      {1.5, {50.4, 40.7}, false, false}, {1.5, {300, 200}, true, false},
        {2, {0, 0}, false, false},        {2, {260.25, 10}, true, false},  {2, {10, 290}, false, true},
        // Too low to fit below and too high to fit above: against the top, still beside.
        {2, {10, 230.75}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " at " << c.pointer.x << ", " << c.pointer.y);
        open(c.scale);
        fakeView().sendMouseMoved(c.pointer);
        const auto loupe = view->loupe();
        ASSERT_TRUE(loupe);
        const Rect f = loupe->frame;
        EXPECT_EQ(loupe->centre, view->pixelUnder(c.pointer));
        // Whole device pixels: an odd number of magnified pixels of 8 device pixels each.
        const double across = f.width * c.scale / 8;
        EXPECT_EQ(across, std::round(across));
        EXPECT_EQ(int(across) % 2, 1);
        // The odd count keeps one pixel in the very middle and, with this range, pins the size at
        // scale 1: 19 * 8 = 152 points, where 17 would give 136 and 21 would give 168.
        EXPECT_NEAR(f.width, 150, 8);
        EXPECT_EQ(f.x * c.scale, std::round(f.x * c.scale)) << f.x;
        EXPECT_EQ(f.y * c.scale, std::round(f.y * c.scale)) << f.y;
        EXPECT_GE(f.x, 0);
        EXPECT_GE(f.y, 0);
        EXPECT_LE(f.maxX(), 400);
        EXPECT_LE(f.maxY(), 300);
        EXPECT_FALSE(pointInRect(c.pointer, f)) << "the pointer's own pixel stays in view";
        EXPECT_EQ(f.maxX() <= c.pointer.x, c.left);
        // False does not mean below: in the last case the loupe spans the pointer's height, and
        // only its sideways offset keeps it off the pointer.
        EXPECT_EQ(f.maxY() <= c.pointer.y, c.above);
    }
}

TEST_F(LoupeTest, MadeSizeIsTheSelectionBeingDrawnInDevicePixels) {
    makeViewOver(patternImage(600, 450), {0, 0, 400, 300}, {{20, 200, 100, 50.5}});
    fakeView().sendMouseMoved({40, 40});
    ASSERT_TRUE(view->loupe());
    EXPECT_EQ(view->loupe()->made, (Size{})) << "nothing under the pointer to select";
    fakeView().sendMouseMoved({40, 220});
    ASSERT_TRUE(view->loupe());
    // 100 * 1.5 = 150, and 50.5 * 1.5 = 75.75, which comes out as 76 and is not cut to 75.
    EXPECT_EQ(view->loupe()->made, (Size{150, 76})) << "the window a click would select";
    // This press misses the window, so the drag makes its own selection of 100 x 50 points, 150 x
    // 75 pixels. The centre follows the drag's end: 140 * 1.5 = 210 and 90 * 1.5 = 135.
    press({40, 40});
    drag({140, 90});
    ASSERT_TRUE(view->loupe());
    EXPECT_EQ(view->loupe()->made, (Size{150, 75}));
    EXPECT_EQ(view->loupe()->centre, (PixelPoint{210, 135}));
}

TEST_F(LoupeTest, CCopiesTheColourUnderTheLoupeAsText) {
    struct Case {
        double scale;
        Point pointer;
        Modifiers modifiers;
    };
    const Case cases[] = {
        {1, {10, 20}, Modifiers::None},      {1.5, {10.5, 20.5}, Modifiers::None},
        {2, {210.75, 150.25}, Modifiers::None}, {1.5, {10.5, 20.5}, Modifiers::Shift},
        {2, {0, 299.9}, Modifiers::Shift},   {1, {33, 44}, Modifiers::CapsLock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " at " << c.pointer.x << ", " << c.pointer.y);
        open(c.scale);
        fakeView().sendMouseMoved(c.pointer);
        // A point belongs to the pixel it falls in, hence floor: 10.5 * 1.5 = 15.75 is in pixel
        // 15, and 299.9 * 2 = 599.8 is in the last row, 599, where rounding would ask for a row
        // outside the picture.
        const PixelPoint p{std::int64_t(std::floor(c.pointer.x * c.scale)), std::int64_t(std::floor(c.pointer.y * c.scale))};
        const Image::Rgba colour = view->_frozen.pixel(std::uint32_t(p.x), std::uint32_t(p.y));
        const bool components = contains(c.modifiers, Modifiers::Shift);
        std::string expected = hexAt(p);
        if (components) expected = std::to_string(colour.r) + ", " + std::to_string(colour.g) + ", " + std::to_string(colour.b);

        EXPECT_TRUE(fakeView().sendKeyDown(key(Key::C, c.modifiers)));
        EXPECT_EQ(fake.pasteboard().string(), expected);
        EXPECT_EQ(fake.pasteboard().item()->types(), std::vector<PasteboardType>{PasteboardType::String});
        EXPECT_EQ(view->furniture().notice, "已复制 " + expected);
        EXPECT_TRUE(finishes.empty()) << "the capture goes on";
        EXPECT_TRUE(view->loupe());
    }
}

TEST_F(LoupeTest, TheConfirmationGoesAfterASecondAndALaterOneKeepsItsTime) {
    open(2);
    fakeView().sendMouseMoved({100, 100});
    (void)fakeView().takeDirtyRects();
    // The repaints of the pointer's move were taken just before, so the next ones collected come
    // from the key alone.
    fakeView().sendKeyDown(key(Key::C));
    const Rect frame = view->loupe()->frame;
    EXPECT_EQ(fakeView().takeDirtyRects(), std::vector<Rect>{frame}) << "only the loupe is repainted";

    // The copies are at 0 and 600 ms. At 1200 the first one's second is over, so a timer left from
    // it would already have cleared the notice.
    fake.scheduler().advance(Milliseconds(600));
    fakeView().sendKeyDown(key(Key::C, Modifiers::Shift));
    fake.scheduler().advance(Milliseconds(600));
    EXPECT_NE(view->_notice, "") << "the second confirmation has its own second";
    (void)fakeView().takeDirtyRects();
    // Now 1600 ms, exactly a second after the second copy. The pointer has not moved, so `frame`
    // is still the loupe's.
    fake.scheduler().advance(Milliseconds(400));
    EXPECT_EQ(view->_notice, "");
    EXPECT_EQ(view->furniture().notice, "");
    EXPECT_EQ(fakeView().takeDirtyRects(), std::vector<Rect>{frame});
}

TEST_F(LoupeTest, ARefusedClipboardIsSaidAndLosesNothing) {
    open(1);
    fakeView().sendMouseMoved({100, 100});
    fake.pasteboard().setRefuseWrites(true);
    EXPECT_TRUE(fakeView().sendKeyDown(key(Key::C)));
    EXPECT_EQ(view->furniture().notice, "剪贴板写入失败，可重试");
    EXPECT_TRUE(view->_noticeFailed);
    EXPECT_TRUE(finishes.empty());
    fake.pasteboard().setRefuseWrites(false);
    // The same key is the retry, and its success must also clear the failed flag that the refusal
    // set.
    EXPECT_TRUE(fakeView().sendKeyDown(key(Key::C)));
    EXPECT_EQ(fake.pasteboard().string(), hexAt({100, 100}));
    EXPECT_FALSE(view->_noticeFailed);
}

TEST_F(LoupeTest, WithoutALoupeCIsNotTheOverlays) {
    open(1);
    fakeView().sendMouseMoved({100, 100});
    dragFromTo({50, 50}, {150, 120});
    ASSERT_FALSE(view->loupe());
    for (Modifiers m : {Modifiers::None, Modifiers::Shift, Modifiers::Alt, Modifiers::Super}) {
        EXPECT_FALSE(fakeView().sendKeyDown(key(Key::C, m)));
    }
    EXPECT_FALSE(fake.pasteboard().item());
}

// Two monitors: the keyboard stays with the overlay it was given while the pointer
// goes over the other, and the keys about the pointer follow the pointer.
class LoupeAcrossDisplaysTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The monitors have 2 and 1 device pixels to a point, hence pictures of 2000 x 1600 and
        // 1000 x 800. Their different colours tell from the copied text which overlay answered.
        fake.displays().setScreens({{1, {0, 0, 1000, 800}, 2}, {2, {1000, 0, 1000, 800}, 1}});
        fake.displays().setMouseLocation({500, 400});
        app->startCapture();
        fake.capture().answerFreeze(
            FrozenPictures{{1, fake::solidImage(2000, 1600, 0x111111)}, {2, fake::solidImage(1000, 800, 0x1A2B3C)}});
        // Queued work has to run before the panels are checked. A failed ASSERT here also skips
        // the test body, so `overlay` can count on both panels.
        fake.scheduler().runMainQueue();
        ASSERT_TRUE(app->panels);
        ASSERT_EQ(app->panels->size(), 2u);
    }
    SelectionView& overlay(std::size_t i) { return *(*app->panels)[i]->overlayView(); }
    fake::FakeView& view(std::size_t i) { return dynamic_cast<fake::FakeView&>(overlay(i).view()); }

    // Declared before `app`, which is built from its platform, so it is constructed first and
    // destroyed last.
    fake::FakePlatform fake;
    std::shared_ptr<CaptureApp> app = std::make_shared<CaptureApp>(fake.platform());
};

TEST_F(LoupeAcrossDisplaysTest, KeysAboutThePointerGoToTheOverlayUnderIt) {
    ASSERT_TRUE(overlay(0).loupe()) << "the pointer starts over the first";
    view(0).sendMouseExited({1000, 400});
    // This position is global while the views take their own: the second monitor starts at x =
    // 1000, so (1300, 200) is its (300, 200).
    fake.displays().setMouseLocation({1300, 200});
    view(1).sendMouseEntered({300, 200});
    ASSERT_TRUE(fake.toolkit().panel(0)->isKeyWindow()) << "the keyboard stayed";

    EXPECT_TRUE(view(0).sendKeyDown(key(Key::C)));
    EXPECT_EQ(fake.pasteboard().string(), "#1A2B3C");
    EXPECT_EQ(overlay(1).furniture().notice, "已复制 #1A2B3C");
    EXPECT_EQ(overlay(0)._notice, "");

    EXPECT_TRUE(view(0).sendKeyDown(key(Key::Right)));
    EXPECT_EQ(overlay(1).loupe()->centre, (PixelPoint{301, 200}));
    // The warp aims at the middle of the pixel: 301.5 at scale 1, plus the monitor's 1000.
    EXPECT_EQ(fake.displays().warps().back(), (Point{1301.5, 200.5}));
    EXPECT_FALSE(overlay(0).loupe());

    // Once a selection exists the arrows are its own, wherever the pointer is.
    overlay(0)._selection = {100, 100, 50, 50};
    EXPECT_TRUE(view(0).sendKeyDown(key(Key::Right)));
    // Half a point is one device pixel at this monitor's scale of 2.
    EXPECT_EQ(overlay(0)._selection, (Rect{100.5, 100, 50, 50}));
    EXPECT_EQ(overlay(1).loupe()->centre, (PixelPoint{301, 200}));
}

}  // namespace
}  // namespace korvani
