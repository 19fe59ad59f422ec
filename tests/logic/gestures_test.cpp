/*
 * Sends fake presses, drags and releases to the selection overlay and checks what each does to its
 * state. Where a press lands and which tool is chosen decide the gesture: picking a window,
 * drawing, moving or resizing a selection, annotating, or opening a text field. Drags update it,
 * and the release settles it and brings the toolbar back if there is a selection to work on.
 * Coordinates are view points with y growing downward, except in the border test, whose table is
 * in device pixels.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "logic/overlay_fixture.h"

namespace korvani {
namespace {

using GesturesTest = OverlayTest;

// Listed from front to back, and the first hit wins: (300, 200) lies in both windows and picks the
// smaller one. The larger one ends at y = 860, so a point at 880 in a view 900 high hits neither.
const WindowRectList kWindows{{200, 150, 400, 300}, {0, 0, 1440, 860}};

TEST_F(GesturesTest, AClickSelectsTheWindowUnderIt) {
    struct Case {
        const char* name;
        Point press, release;
        Rect expected;
    };
    // The last case travels about 2.83 points, just short of the 3 at which drawing starts, so the
    // drag leaves the gesture at pressed and the release still counts as a click.
    const Case cases[] = {
        {"front window", {300, 200}, {300, 200}, {200, 150, 400, 300}},
        {"back window", {100, 100}, {100, 100}, {0, 0, 1440, 860}},
        {"no window", {100, 880}, {100, 880}, kZeroRect},
        {"travel (2, 2) is still a click", {300, 200}, {302, 202}, {200, 150, 400, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeView({1440, 900}, kWindows);
        press(c.press);
        drag(c.release);
        EXPECT_EQ(view->_gesture, kGesturePressed);
        release(c.release);
        EXPECT_EQ(view->_selection, c.expected);
        EXPECT_EQ(view->_gesture, kGestureIdle);
        EXPECT_EQ(toolbarShown(), !isEmpty(c.expected));
    }
}

TEST_F(GesturesTest, APressOutsideTheSelectionDropsItAtOnce) {
    makeView({1440, 900}, kWindows);
    view->_selection = {700, 500, 100, 100};
    // The old selection goes with the press, not with the release, and the window under the
    // pointer is highlighted straight away as what a click would select.
    press({300, 200});
    EXPECT_EQ(view->_selection, kZeroRect);
    EXPECT_EQ(view->_hover, (Rect{200, 150, 400, 300}));
    EXPECT_FALSE(toolbarShown());
    // The pressed panel takes the keyboard, with the view as its first responder.
    EXPECT_TRUE(fakePanel().isKeyWindow());
    EXPECT_EQ(fakePanel().firstResponder(), &view->view());
}

TEST_F(GesturesTest, DraggingSpansASelectionInAnyDirection) {
    struct Case {
        const char* name;
        Point from, to;
        Rect expected;
    };
    // Pointer positions outside the view are pinned to its border: from (1000, 800), a drag to
    // (1600, 1000) counts as one to (1440, 900) and spans 440 by 100. The corners are put in order
    // as well, so dragging up and left still gives a positive size.
    const Case cases[] = {
        {"exactly 3 points starts drawing", {500, 400}, {503, 400}, {500, 400, 3, 0}},
        {"up and left", {500, 400}, {300, 350}, {300, 350, 200, 50}},
        {"down and right", {100, 100}, {400, 250}, {100, 100, 300, 150}},
        {"beyond the bottom-right border", {1000, 800}, {1600, 1000}, {1000, 800, 440, 100}},
        {"beyond the top-left border", {100, 100}, {-50, -20}, {0, 0, 100, 100}},
        {"purely horizontal", {100, 100}, {300, 100}, {100, 100, 200, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeView({1440, 900}, kWindows);
        press(c.from);
        drag(c.to);
        EXPECT_EQ(view->_gesture, kGestureDrawing);
        EXPECT_EQ(view->_hover, kZeroRect);
        EXPECT_FALSE(toolbarShown());
        release(c.to);
        // The flat rectangle itself stays in _selection even when it has no height; code that
        // needs a real selection has to test both sides.
        EXPECT_EQ(view->_selection, c.expected);
        // A zero-height selection is no selection.
        EXPECT_EQ(toolbarShown(), c.expected.height > 0 && c.expected.width > 0);
    }
}

TEST_F(GesturesTest, MovingKeepsTheSelectionInsideTheView) {
    makeView();
    view->_selection = {100, 100, 200, 100};
    press({150, 150});
    EXPECT_EQ(view->_gesture, kGestureMoving);
    EXPECT_EQ(fake.toolkit().currentCursor(), Cursor::ClosedHand);
    // The selection follows the pointer's travel since the press, here 10 and 20 points, and does
    // not jump to the pointer.
    drag({160, 170});
    EXPECT_EQ(view->_selection, (Rect{110, 120, 200, 100}));
    EXPECT_FALSE(toolbarShown());
    // Far outside, the position is limited and the size is kept: x stops at 1440 - 200 = 1240 and
    // y at 0.
    drag({5000, -5000});
    release({5000, -5000});
    EXPECT_EQ(view->_selection, (Rect{1240, 0, 200, 100}));
    EXPECT_TRUE(toolbarShown());
}

TEST_F(GesturesTest, ResizingMovesTheGrabbedEdges) {
    struct Case {
        const char* name;
        Point from, to;
        std::uint64_t edges;
        Rect expected;
    };
    // The edges start at left 100, right 300, top 100 and bottom 200. A grabbed edge moves by the
    // pointer's travel, keeping the distance at which it was grabbed: from 95 to 50 is 45 up, so
    // the top goes from 100 to 55. An edge cannot cross the opposite one but stops 1 point before
    // it, and at the view's border it stops as well. The edges not grabbed stay where they are.
    const Case cases[] = {
        {"left edge past the right one", {100, 150}, {350, 150}, kEdgeLeft, {299, 100, 1, 100}},
        {"right edge past the left one", {300, 150}, {50, 150}, kEdgeRight, {100, 100, 1, 100}},
        {"left edge beyond the display", {100, 150}, {-500, 150}, kEdgeLeft, {0, 100, 300, 100}},
        {"5 points above the top edge", {200, 95}, {200, 50}, kEdgeTop, {100, 55, 200, 145}},
        {"bottom edge beyond the display", {200, 200}, {200, 5000}, kEdgeBottom, {100, 100, 200, 800}},
        {"bottom-right corner from outside", {303, 204}, {353, 224}, kEdgeRight | kEdgeBottom, {100, 100, 250, 120}},
        {"top-left corner", {98, 98}, {48, 78}, kEdgeLeft | kEdgeTop, {50, 80, 250, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeView();
        view->_selection = {100, 100, 200, 100};
        press(c.from);
        EXPECT_EQ(view->_gesture, kGestureResizing);
        // The edges are bits, so a corner is the combination of two of them and exactly those must
        // be set.
        EXPECT_EQ(view->_edges, c.edges);
        drag(c.to);
        release(c.to);
        EXPECT_EQ(view->_selection, c.expected);
    }
}

TEST_F(GesturesTest, ADragReachesTheFarBordersFromTheOutermostPixels) {
    // The pointer never gets past a monitor's last pixel; there it stands for the
    // border, in both directions and at every scale. Elsewhere a drag spans from
    // pixel corner to pixel corner.
    struct Case {
        const char* name;
        double scale;
        Point from, to;  // device pixels
        Rect expected;   // device pixels
    };
    // In the first case the last pixel 1919 counts as the border 1920, so the width is 1920 - 10 =
    // 1910. One pixel earlier nothing is added: 1918 - 1001 = 917. Each axis is judged alone: at
    // 1.5x the last column reaches the border, while the height remains 50 - 5 = 45.
    const Case cases[] = {
        {"to the bottom-right pixel", 1, {10, 20}, {1919, 1079}, {10, 20, 1910, 1060}},
        {"from the bottom-right pixel", 1, {1919, 1079}, {1000, 600}, {1000, 600, 920, 480}},
        {"the whole monitor at 2x", 2, {0, 0}, {1919, 1079}, {0, 0, 1920, 1080}},
        {"the whole monitor backwards at 2x", 2, {1919, 1079}, {0, 0}, {0, 0, 1920, 1080}},
        {"the last column at 1.5x", 1.5, {1500, 5}, {1919, 50}, {1500, 5, 420, 45}},
        {"odd pixels at 2x", 2, {1001, 201}, {1334, 501}, {1001, 201, 333, 300}},
        {"one short of the last pixel", 2, {1001, 201}, {1918, 1078}, {1001, 201, 917, 877}},
        {"odd pixels at 1.25x", 1.25, {381, 301}, {782, 602}, {381, 301, 401, 301}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The picture stays at 1920 by 1080 and the view shrinks with the scale, to 960 by 540
        // points at 2x.
        makeView({1920 / c.scale, 1080 / c.scale}, {}, {1920, 1080});
        const auto points = [&](Point p) { return Point{p.x / c.scale, p.y / c.scale}; };
        dragFromTo(points(c.from), points(c.to));
        // Compared in pixels because points become fractions, such as 381 / 1.25 = 304.8, and the
        // conversion has to land on the exact pixel again.
        EXPECT_EQ(view->pixelRect(view->_selection), c.expected);
    }
}

TEST_F(GesturesTest, AnEdgeGrabbedBesideItReachesTheBorderFromTheOutermostPixel) {
    // Grabbed 3 points off the edge, the edge alone would stop 3 points short.
    struct Case {
        const char* name;
        Point from, to;
        Rect expected;
    };
    // At two pixels per point the last column starts at 959.5. Grabbed at 303, the right edge
    // would come to 956.5, but from that column it goes to 960, a width of 860. Half a point
    // earlier the plain rule holds: 959 - 3 = 956, a width of 856. The first pixel works alike,
    // which is why y = 0.25 still brings the top edge to 0.
    const Case cases[] = {
        {"right edge to the last pixel", {303, 150}, {959.5, 150}, {100, 100, 860, 100}},
        {"bottom edge to the last pixel", {200, 203}, {200, 539.5}, {100, 100, 200, 440}},
        {"left edge to the first pixel", {97, 150}, {0, 150}, {0, 100, 300, 100}},
        {"top edge to the first pixel", {200, 97}, {200, 0.25}, {100, 0, 200, 200}},
        {"right edge one pixel short", {303, 150}, {959, 150}, {100, 100, 856, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeView({960, 540}, {}, {1920, 1080});
        view->_selection = {100, 100, 200, 100};
        dragFromTo(c.from, c.to);
        EXPECT_EQ(view->_selection, c.expected);
    }
}

TEST_F(GesturesTest, DoubleClickInsideTheSelectionCopiesIt) {
    makeView({1440, 900}, kWindows);
    // The first click selects the window, the second lands inside the new selection.
    press({300, 200});
    release({300, 200});
    // The 2 is the click count. This press copies at once, without waiting for the release, and
    // leaves the gesture idle instead of starting a move.
    press({300, 200}, 2);
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0].kind, kExportCopy);
    ASSERT_TRUE(finishes[0].png);
    EXPECT_EQ(view->_gesture, kGestureIdle);

    // A triple click is a plain press: the selection starts moving, nothing is copied.
    press({300, 200}, 3);
    EXPECT_EQ(view->_gesture, kGestureMoving);
    EXPECT_EQ(finishes.size(), 1u);
}

TEST_F(GesturesTest, AnnotationPressOutsideTheSelectionOnlySettlesTheText) {
    makeView();
    int began = 0;
    view->setBeganSelection([&](SelectionView&) { ++began; });
    view->_selection = {100, 100, 400, 300};
    view->_tool = kToolRectangle;
    openText("kept");

    // With an annotation tool a press outside neither drops the selection nor starts a mark. It
    // still reports through the callback, once, and commits the open text.
    press({50, 50});
    EXPECT_EQ(began, 1);
    ASSERT_EQ(view->_marks.size(), 1u);
    EXPECT_EQ(view->_marks[0]->text, "kept");
    EXPECT_FALSE(view->_draft);
    EXPECT_EQ(view->_gesture, kGestureIdle);
    EXPECT_EQ(view->_selection, (Rect{100, 100, 400, 300}));
}

// A shape without extent would be invisible and is thrown away on release. The pen is the
// exception: its stroke with just the starting element is kept as a dot.
TEST_F(GesturesTest, AClickWithoutMovementLeavesAMarkOnlyWithThePen) {
    for (std::int64_t tool : {kToolRectangle, kToolEllipse, kToolArrow, kToolPen, kToolMosaic}) {
        SCOPED_TRACE(tool);
        makeView();
        view->_selection = {100, 100, 400, 300};
        view->_tool = tool;
        press({200, 200});
        EXPECT_EQ(view->_gesture, kGestureAnnotating);
        ASSERT_TRUE(view->_draft);
        EXPECT_EQ(view->_draft->tool, tool);
        release({200, 200});
        EXPECT_FALSE(view->_draft);
        if (tool == kToolPen) {
            ASSERT_EQ(view->_marks.size(), 1u);
            ASSERT_TRUE(view->_marks[0]->stroke);
            EXPECT_EQ(view->_marks[0]->stroke->elementCount(), 1u);
        } else {
            EXPECT_TRUE(view->_marks.empty());
        }
        EXPECT_TRUE(toolbarShown());
    }
}

TEST_F(GesturesTest, AMarkEndsPinnedToTheSelection) {
    makeView();
    view->_selection = {100, 100, 400, 300};
    view->_tool = kToolArrow;
    view->_colorIndex = 3;
    // Placed here to show that finishing a new mark empties the redo list.
    view->_undone.push_back(mark({1, 1}));
    press({200, 200});
    drag({900, 50});
    // The pointer at (900, 50) is pinned to the selection, which reaches from 100 to 500 across
    // and starts at 100 down, giving (500, 100).
    EXPECT_EQ(view->_draft->end, (Point{500, 100}));
    EXPECT_FALSE(toolbarShown());
    release({900, 50});

    ASSERT_EQ(view->_marks.size(), 1u);
    const Mark& m = *view->_marks[0];
    EXPECT_EQ(m.start, (Point{200, 200}));
    EXPECT_EQ(m.end, (Point{500, 100}));
    EXPECT_EQ(m.color, view->_colors[3]);
    EXPECT_TRUE(view->_undone.empty());
    EXPECT_TRUE(view->_undo->isEnabled());
    EXPECT_FALSE(view->_redo->isEnabled());
}

TEST_F(GesturesTest, ThePenGrowsOnlyWhenThePointChanges) {
    makeView();
    view->_selection = {100, 100, 400, 300};
    view->_tool = kToolPen;
    press({200, 200});
    drag({210, 200});
    drag({210, 200});
    drag({900, 200});  // pinned to (500, 200)
    release({950, 200});  // pinned to the same point again

    // Five events give three elements: the press starts the stroke, and the repeated drag and the
    // release add nothing because their pinned point equals the last one.
    ASSERT_EQ(view->_marks.size(), 1u);
    const Path& stroke = *view->_marks[0]->stroke;
    ASSERT_EQ(stroke.elementCount(), 3u);
    EXPECT_EQ(stroke.elements()[0].op, Path::Op::Move);
    EXPECT_EQ(stroke.elements()[0].p, (Point{200, 200}));
    EXPECT_EQ(stroke.elements()[1].p, (Point{210, 200}));
    EXPECT_EQ(stroke.elements()[2].p, (Point{500, 200}));
}

TEST_F(GesturesTest, ATextPressKeepsTheGestureIdle) {
    makeView();
    view->_selection = {100, 100, 400, 300};
    view->_tool = kToolText;
    view->_colorIndex = 2;
    press({150, 120});
    ASSERT_TRUE(view->_draft);
    EXPECT_EQ(view->_draft->tool, kToolText);
    EXPECT_EQ(view->_draft->color, view->_colors[2]);
    // The field is open and the draft holds its tool and color, but no drag is under way. The
    // release therefore neither commits the text nor drops the draft.
    EXPECT_EQ(view->_gesture, kGestureIdle);
    ASSERT_TRUE(view->_textField);
    EXPECT_EQ(view->_textField->frame().origin(), (Point{150, 120}));
    release({150, 120});
    EXPECT_TRUE(toolbarShown());
    EXPECT_TRUE(view->_marks.empty());

    // The next press commits the first text and opens a new field where it lands.
    view->_textField->setStringValue("first");
    press({300, 300});
    ASSERT_EQ(view->_marks.size(), 1u);
    EXPECT_EQ(view->_marks[0]->text, "first");
    ASSERT_TRUE(view->_textField);
    EXPECT_EQ(view->_textField->frame().origin(), (Point{300, 300}));
    EXPECT_EQ(view->_gesture, kGestureIdle);
}

// Paints nothing; enough for the mosaic to be made, and counts how often it is.
class CountingGraphics : public Graphics {
public:
    class Context : public BitmapContext {
    public:
        Context(std::uint32_t w, std::uint32_t h) : w_(w), h_(h) {}
        void save() override {}
        void restore() override {}
        void clipToRect(const Rect&) override {}
        void translate(double, double) override {}
        void scale(double, double) override {}
        void fillPath(const Path&, Color) override {}
        void strokePath(const Path&, Color) override {}
        void fillRect(const Rect&, Color) override {}
        void fillRoundedRect(const Rect&, double, Color) override {}
        void drawImage(const Image&, const Rect&, Interpolation, CompositeMode) override {}
        void drawText(const std::string&, Point, const Font&, Color) override {}
        Size measureText(const std::string&, const Font&) override { return {}; }
        std::uint32_t pixelWidth() const override { return w_; }
        std::uint32_t pixelHeight() const override { return h_; }
        // Hands back an image of the size asked for, so that checking the mosaic's size checks the
        // size of the context requested for it.
        std::optional<Image> makeImage() override { return fake::solidImage(w_, h_); }

    private:
        std::uint32_t w_, h_;
    };

    std::unique_ptr<BitmapContext> createBitmapContext(std::uint32_t w, std::uint32_t h) override {
        ++contexts;
        return std::make_unique<Context>(w, h);
    }
    int contexts = 0;
};

class MosaicGestureTest : public OverlayTest {
protected:
    // The base class is constructed before the graphics member, so its constructor may only keep
    // this address and must not call through it yet.
    MosaicGestureTest() : OverlayTest(&graphics) {}
    CountingGraphics graphics;
};

TEST_F(MosaicGestureTest, TheMosaicIsMadeOnTheFirstMosaicPressOnly) {
    makeView();
    view->_selection = {100, 100, 400, 300};
    view->_tool = kToolRectangle;
    dragFromTo({150, 150}, {200, 200});
    // Other tools do not cause the mosaic to be made.
    EXPECT_FALSE(view->_mosaic);

    view->_tool = kToolMosaic;
    dragFromTo({150, 150}, {200, 200});
    ASSERT_TRUE(view->_mosaic);
    // One twelfth of 1440 by 900 on each side.
    EXPECT_EQ(view->_mosaic->width(), 120u);
    EXPECT_EQ(view->_mosaic->height(), 75u);

    // Clearing drops both marks drawn so far, so the single mark at the end is the new one. The
    // mosaic is kept: the context count stays at 1 through the second mosaic drag.
    view->clearSelection();
    view->_selection = {100, 100, 400, 300};
    view->_tool = kToolMosaic;
    dragFromTo({150, 150}, {200, 200});
    EXPECT_EQ(graphics.contexts, 1);
    EXPECT_EQ(view->_marks.size(), 1u);
}

TEST_F(GesturesTest, APressOnOneDisplayClearsTheOthers) {
    makeView();
    const Rect frame{0, 0, 800, 600};
    std::unique_ptr<Panel> otherPanel = fake.toolkit().createPanel(frame);
    std::unique_ptr<View> otherContent = fake.toolkit().createView(frame);
    otherPanel->setContentView(*otherContent);
    std::unique_ptr<SelectionView> other =
        SelectionView::initWithFrame(fake.platform(), frame, fake::solidImage(800, 600), {});
    ASSERT_TRUE(other);
    otherContent->addSubview(other->view());

    // Wired like the controller: a press on one overlay clears every other one.
    SelectionView* views[] = {view.get(), other.get()};
    // The callbacks hold the array by reference, so it has to exist for as long as a press can
    // reach them.
    for (SelectionView* v : views) {
        v->setBeganSelection([&views](SelectionView& pressed) {
            for (SelectionView* each : views)
                if (each != &pressed) each->clearSelection();
        });
    }
    view->_selection = {100, 100, 200, 200};
    view->_marks.push_back(mark({110, 110}, {120, 120}));
    other->_selection = {10, 10, 300, 300};
    other->_marks.push_back(mark({20, 20}, {30, 30}));
    other->_tool = kToolRectangle;

    // The press falls inside the other view's own selection with the rectangle tool chosen, so
    // that view keeps its mark and starts a draft while the first one is emptied. The keyboard
    // focus moves to the pressed panel too.
    dynamic_cast<fake::FakeView&>(other->view()).sendMouseDown({50, 50});
    EXPECT_EQ(view->_selection, kZeroRect);
    EXPECT_TRUE(view->_marks.empty());
    EXPECT_EQ(other->_marks.size(), 1u);
    EXPECT_TRUE(other->_draft);
    EXPECT_TRUE(dynamic_cast<fake::FakePanel&>(*otherPanel).isKeyWindow());
    EXPECT_FALSE(fakePanel().isKeyWindow());

    // Destroyed here while the array its callback refers to still exists; at the end of the scope
    // the array would go first.
    other.reset();
}

}  // namespace
}  // namespace korvani
