// The overlay repaints only the parts a change touches. After every step of a
// session (hover, selecting, moving, resizing, drawing marks, clearing) the screen
// patched with just those parts must equal a whole repaint of the new state, pixel
// for pixel, at scale 1 and 2 (the loupe's steps at 1.5 too).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "logic/overlay_fixture.h"
#include "platform/qt/qt_runtime.h"

namespace korvani {
namespace {

constexpr double kWidth = 400, kHeight = 300;

// The parameter is the number of screen pixels per point. The screen is kept as an image from step
// to step, so an area that a step failed to repaint stays wrong until something paints over it.
class PartialRepaintTest : public OverlayTest, public ::testing::WithParamInterface<double> {
protected:
    PartialRepaintTest() : OverlayTest(sharedGraphics()) {}

    // The base class needs the pointer before this class's own members exist, so the graphics live
    // in a function's static, made on first use and shared by the tests.
    static Graphics* sharedGraphics() {
        static std::unique_ptr<Graphics> graphics = qt::createGraphics();
        return graphics.get();
    }

    void SetUp() override {
        // The first window spans x 40 to 160 and y 30 to 120, the second x 150 to 350 and y 100 to
        // 250, so they overlap in a small corner. The third covers the whole view.
        makeView({kWidth, kHeight}, {{40, 30, 120, 90}, {150, 100, 200, 150}, {0, 0, kWidth, kHeight}});
        scale_ = GetParam();
        (void)fakeView().takeDirtyRects();  // what making the view asked for
        // The first screen is painted whole, as there is nothing yet to patch.
        screen_ = paint(std::nullopt, {{0, 0, kWidth, kHeight}});
    }

    // The frozen picture, as the image view beneath shows it: a checkerboard, so a
    // hole in the dimming at the wrong place shows.
    static void picture(GraphicsContext& context) {
        for (double y = 0; y < kHeight; y += 20)
            for (double x = 0; x < kWidth; x += 20)
                context.fillRect({x, y, 20, 20}, (int(x + y) / 20) % 2 ? Color::srgb(0.9, 0.5, 0.1)
                                                                       : Color::srgb(0.1, 0.4, 0.8));
    }

    // `before` (or nothing) with `rects` painted again, each clipped to whole points
    // and then whole screen pixels, as the screen clips them.
    Image paint(const std::optional<Image>& before, const std::vector<Rect>& rects) {
        // At scale 1.5 the 400 by 300 points become 600 by 450 pixels.
        auto context = graphics().createBitmapContext(std::uint32_t(kWidth * scale_), std::uint32_t(kHeight * scale_));
        EXPECT_TRUE(context);
        if (!context) return {};
        context->scale(scale_, scale_);
        // Copied without smoothing or blending, so pixels outside the repainted parts stay exactly
        // as they were. Otherwise the exact comparison would fail where nothing had changed.
        if (before) context->drawImage(*before, {0, 0, kWidth, kHeight}, Interpolation::None, CompositeMode::Copy);
        for (const Rect& r : rects) {
            const Rect points = integralRect(r);
            // Whole points are not always whole pixels: at scale 1.5 an edge at 101 points falls
            // at pixel 151.5. The rectangle is rounded again in pixels and then turned back into
            // points, since the context is scaled.
            const Rect pixels = integralRect({points.x * scale_, points.y * scale_, points.width * scale_,
                                              points.height * scale_});
            const Rect clip{pixels.x / scale_, pixels.y / scale_, pixels.width / scale_, pixels.height / scale_};
            // Each rectangle needs its own clip. Without save and restore the clips would
            // intersect and later rectangles would lose parts.
            context->save();
            context->clipToRect(clip);
            // The picture must go down again before the overlay, or the translucent dimming would
            // be laid over pixels that are already dimmed.
            picture(*context);
            view->drawRect(*context, clip);
            context->restore();
        }
        auto image = context->makeImage();
        EXPECT_TRUE(image);
        return image ? *image : Image();
    }

    Graphics& graphics() { return *sharedGraphics(); }

    // Runs one step, patches the screen with what it asked to redraw and compares.
    void step(const std::string& what, const std::function<void()>& action) {
        SCOPED_TRACE(what);
        action();
        // Each step takes the list after its action, so the rectangles patched here are those of
        // this step alone.
        const std::vector<Rect> dirty = fakeView().takeDirtyRects();
        screen_ = paint(screen_, dirty);
        const Image whole = paint(std::nullopt, {{0, 0, kWidth, kHeight}});
        EXPECT_TRUE(screen_.samePixels(whole)) << what << ": the patched screen differs from a whole repaint";
        // Overlapping rectangles are counted twice, so this is at least the area really covered.
        double area = 0;
        for (const Rect& r : dirty) area += r.width * r.height;
        areas_.push_back(area);
    }

    // Sets the fields directly and is not a step, so it adds no entry to the recorded areas.
    void tool(std::int64_t t) {
        view->_tool = t;
        view->_colorIndex = 0;
    }

    double scale_ = 1;
    Image screen_;
    // One entry for each step, in order, counted from 0. The checks at the end of the tests use
    // fixed indices, so adding or removing a step before them shifts what they measure.
    std::vector<double> areas_;
};

TEST_P(PartialRepaintTest, PatchedScreenEqualsWholeRepaint) {
    step("hover onto a window", [&] { view->updateHover({60, 50}); });
    step("hover onto a window overlapping it", [&] { view->updateHover({300, 200}); });
    step("pointer leaves", [&] { fakeView().sendMouseExited({0, 0}); });
    // Outside both smaller windows, so only the rectangle of the whole view contains it.
    step("press on the desktop", [&] { press({20, 200}); });
    step("span a selection", [&] { drag({180, 140}); });
    // Fractional corners put the selection's edges between whole points, which tests the rounding
    // of the repainted parts.
    step("span it further", [&] { drag({230.5, 260.25}); });
    step("release: handles and toolbar", [&] { release({230.5, 260.25}); });
    // The selection now spans x 20 to 230.5 and y 200 to 260.25, so this point is well inside it.
    step("grab it", [&] { press({100, 230}); });
    step("move it", [&] { drag({130, 180}); });
    step("move it to the top edge: the label goes inside", [&] { drag({130, 100}); });
    step("let go", [&] { release({130, 100}); });
    step("resize from the right edge", [&] {
        // A copy, because the drag changes the selection while the later points must still be
        // worked out from the old edge.
        const Rect s = view->_selection;
        press({s.maxX() - 1, s.midY()});
        drag({s.maxX() + 120, s.midY()});
        release({s.maxX() + 120, s.midY()});
    });
    tool(kToolRectangle);
    step("rectangle begins", [&] { press({60, 60}); });
    step("rectangle grows", [&] { drag({150, 110}); });
    // The corner comes back from (150, 110) to (90, 80), so the larger old outline has to be
    // repainted as well as the new one.
    step("rectangle shrinks", [&] { drag({90, 80}); });
    step("rectangle is kept", [&] { release({90, 80}); });
    tool(kToolArrow);
    step("arrow", [&] {
        press({200, 40});
        drag({260, 90});
    });
    // The head swings from the right of the start to its left, so the old and new arrows hardly
    // share any area.
    step("arrow turns", [&] { drag({180, 95}); });
    step("arrow is kept", [&] { release({180, 95}); });
    tool(kToolPen);
    step("pen dot", [&] { press({70, 100}); });
    // Goes right by 17 points each time, with y going between 115 and 100. The sixth point is
    // (172, 100), where the pen is then released.
    for (int i = 1; i <= 6; ++i)
        step("pen stroke " + std::to_string(i), [&, i] { drag({70.0 + i * 17, 100.0 + (i % 2) * 15}); });
    step("pen is kept", [&] { release({172, 100}); });
    tool(kToolAdjust);
    step("move the selection: marks are cut differently", [&] {
        press({150, 60});
        drag({190, 80});
        release({190, 80});
    });
    step("undo", [&] { view->undoMark(); });
    step("cleared", [&] { view->clearSelection(); });
    step("hover again", [&] { view->updateHover({60, 50}); });

    // Moving the selection or a mark repaints a part of the view, not all of it.
    const double whole = kWidth * kHeight;
    // Index 8 is the step "move it".
    EXPECT_LT(areas_[8], whole * 0.8) << "a move step";
    // Index 17 is "arrow turns", which must cover both the old and the new arrow.
    EXPECT_LT(areas_[17], whole * 0.2) << "an arrow step";
    // Index 21 is "pen stroke 2". The limit is 6000 of the view's 120000 square points, so
    // repainting everything for each new piece of stroke would fail.
    EXPECT_LT(areas_[21], whole * 0.05) << "a pen step";
}

TEST_P(PartialRepaintTest, ChangingMarksPatchesTheScreenExactly) {
    // The selection covers x 20 to 380 and y 20 to 280. The marks below are drawn inside it.
    step("select", [&] {
        press({20, 20});
        drag({380, 280});
        release({380, 280});
    });
    tool(kToolRectangle);
    step("rectangle", [&] { dragFromTo({60, 60}, {160, 130}); });
    tool(kToolArrow);
    step("arrow", [&] { dragFromTo({200, 200}, {320, 120}); });
    tool(kToolPen);
    step("pen", [&] {
        press({60, 220});
        drag({120, 250});
        drag({170, 210});
        release({170, 210});
    });
    tool(kToolText);
    step("text", [&] {
        press({220, 60});
        view->_textField->setStringValue("Korvani 标注");
        view->finishText(true);
    });
    tool(kToolAdjust);
    // A drag that ends where it began is a click. The point lies on the rectangle's top side,
    // which runs from x 60 to 160 at y 60.
    step("pick the rectangle: its handles", [&] { dragFromTo({80, 60}, {80, 60}); });
    ASSERT_EQ(view->_picked, std::optional<std::size_t>(0));
    step("grab it: the handles go", [&] { press({80, 60}); });
    // Each step goes 9 right and 7 down, ending at (107, 81), where the mark is let go.
    for (int i = 1; i <= 3; ++i) step("move it " + std::to_string(i), [&, i] { drag({80.0 + 9 * i, 60.0 + 7 * i}); });
    step("let go: the handles come back", [&] { release({107, 81}); });
    // The move added (27, 21) in all, so the corner drawn at (160, 130) is now at (187, 151). Only
    // that corner may follow the drag; the start stays at (87, 81).
    step("resize it by its bottom-right handle", [&] {
        press({187, 151});
        drag({230.5, 170.25});
        release({230.5, 170.25});
    });
    EXPECT_EQ(view->_marks[0]->start, (Point{87, 81}));
    EXPECT_EQ(view->_marks[0]->end, (Point{230.5, 170.25}));
    step("recolour it", [&] { view->nextColor(); });
    // The middle of the arrow's line from (200, 200) to (320, 120).
    step("pick the arrow", [&] { dragFromTo({260, 160}, {260, 160}); });
    step("drag its head beyond the selection", [&] {
        press({320, 120});
        drag({390, 10});
        release({390, 10});
    });
    EXPECT_EQ(view->_marks[1]->end, (Point{380, 20})) << "pinned to the selection";
    // The middle of the stroke's first leg, from (60, 220) to (120, 250).
    step("pick the pen stroke", [&] { dragFromTo({90, 235}, {90, 235}); });
    // The stroke's points span y 210 to 250, so its left handle is halfway down at (60, 230).
    // Pulling it 30 to the left takes the start from x 60 to 30 and leaves its y at 220.
    step("stretch it by its left handle", [&] {
        press({60, 230});
        drag({30, 230});
        release({30, 230});
    });
    EXPECT_EQ(view->_marks[2]->start, (Point{30, 220}));
    step("remove it", [&] { fakeView().sendKeyDown({Key::Delete, Modifiers::None}); });
    // The rectangle, the arrow and the text remain, so the text moves from index 3 to index 2 for
    // the checks below.
    ASSERT_EQ(view->_marks.size(), 3u);
    step("pick the text", [&] { dragFromTo({230, 70}, {230, 70}); });
    step("type the text again", [&] {
        press({230, 70});
        release({230, 70});
        // The second argument is the click count. A press counted as 2 after a plain click makes
        // the double-click that opens the field.
        press({230, 70}, 2);
    });
    ASSERT_TRUE(view->_textField);
    step("commit it", [&] {
        view->_textField->setStringValue("改过");
        view->finishText(true);
    });
    step("pick the text again", [&] { dragFromTo({225, 70}, {225, 70}); });
    // The drag goes by (-25, 180), which takes the text's start from (220, 60) to (195, 240).
    step("move the text", [&] {
        press({225, 70});
        drag({200, 250});
        release({200, 250});
    });
    EXPECT_EQ(view->_marks[2]->start, (Point{195, 240}));
    EXPECT_EQ(view->_marks[2]->text, "改过");
    // The first undo takes back the move and the second the new wording. The redo brings back the
    // wording alone, so the text reads as changed but stands at (220, 60).
    step("undo", [&] { view->undoMark(); });
    step("undo again", [&] { view->undoMark(); });
    step("redo", [&] { view->redoMark(); });
    EXPECT_EQ(view->_marks[2]->start, (Point{220, 60}));
    EXPECT_EQ(view->_marks[2]->text, "改过");
    step("click away: the pick goes", [&] { dragFromTo({300, 260}, {300, 260}); });

    // A step of a move repaints around the mark, not the whole view.
    EXPECT_LT(areas_[8], kWidth * kHeight * 0.4) << "a move step";
}

std::string scaleName(const ::testing::TestParamInfo<double>& param) {
    std::string name = "scale" + std::to_string(int(param.param));
    // Test names may hold only letters, digits and underscores, so 1.5 becomes "scale1_5". One
    // decimal digit is kept: 1.25 would give "scale1_2".
    if (param.param != std::floor(param.param)) name += "_" + std::to_string(int(param.param * 10) % 10);
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scales, PartialRepaintTest, ::testing::Values(1.0, 2.0), scaleName);

// The loupe moving with the pointer and the keys, its confirmation coming and going,
// at fractional scales too.
using LoupeRepaintTest = PartialRepaintTest;

// The fixture is the same class under another name, which gives these steps a suite of their own
// and so their own list of scales.
TEST_P(LoupeRepaintTest, PatchedScreenEqualsWholeRepaint) {
    step("pointer comes in", [&] { fakeView().sendMouseEntered({100, 100}); });
    step("pointer moves within a pixel", [&] { fakeView().sendMouseMoved({100.2, 100.1}); });
    step("pointer moves by a fraction of a point", [&] { fakeView().sendMouseMoved({101.5, 100.25}); });
    // Ten points from both the right and the bottom edge, too close for the loupe to stay on its
    // usual side.
    step("near the bottom-right corner: flipped", [&] { fakeView().sendMouseMoved({390, 290}); });
    step("near the top-left corner", [&] { fakeView().sendMouseMoved({5, 5}); });
    step("a key moves the pointer", [&] { fakeView().sendKeyDown({Key::Right}); });
    const double frameArea = view->loupe()->frame.width * view->loupe()->frame.height;
    // Read before the next step runs, as each step adds its own area at the end of the list.
    const double keyStep = areas_.back();
    step("by ten", [&] { fakeView().sendKeyDown({Key::Down, Modifiers::Shift}); });
    // All twenty presses belong to one step, so their repaints are gathered and patched together.
    step("back to the edge", [&] {
        for (int i = 0; i < 20; ++i) fakeView().sendKeyDown({Key::Left});
    });
    step("C copies", [&] { fakeView().sendKeyDown({Key::C}); });
    // Time is moved on by hand in the fake scheduler, so the test does not wait for the
    // confirmation to go.
    step("the confirmation goes", [&] { fake.scheduler().advance(Milliseconds(1000)); });
    step("press", [&] { press({60, 50}); });
    step("span", [&] { drag({250.5, 210.25}); });
    step("span further", [&] { drag({300, 240}); });
    step("release: no loupe", [&] { release({300, 240}); });
    step("an edge by key", [&] { fakeView().sendKeyDown({Key::Right, Modifiers::Ctrl}); });
    step("the other edge by key", [&] { fakeView().sendKeyDown({Key::Up, Modifiers::Ctrl | Modifiers::Shift}); });
    step("the selection moved by key", [&] { fakeView().sendKeyDown({Key::Left, Modifiers::Shift}); });
    step("the pointer moved by hand", [&] { fakeView().sendMouseMoved({20, 20}); });
    step("pointer leaves", [&] { fakeView().sendMouseExited({0, 0}); });

    // Moving the pointer repaints the loupe where it was and where it is, no more.
    EXPECT_LE(keyStep, 2 * frameArea + 1);
    // Without this, a key that repainted nothing would pass the upper limit too.
    EXPECT_GT(keyStep, 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, LoupeRepaintTest, ::testing::Values(1.0, 1.5, 2.0), scaleName);

}  // namespace
}  // namespace korvani
