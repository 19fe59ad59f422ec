/*
 * Drives a real SelectionView on the fake platform and checks its state, its geometry and the
 * drawing it asks for. The fixture puts the view into a panel; the tests then write fields such as
 * _selection, _gesture and _tool directly and call the method under test, so no drag has to be
 * played out first. A written field does not reach the toolbar by itself, which is why refresh()
 * or syncTools() runs before the widgets are examined. Redraws are counted, not painted: a test
 * notes needsDisplayCount() first and then expects an exact increase.
 */
#include "overlay/selection_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"

namespace korvani {
namespace {

using fake::solidImage;

// One overlay of `bounds` size placed in its panel like the controller places it,
// over a frozen picture of `pixels`.
class SelectionViewTest : public ::testing::Test {
protected:
    // The frame starts at the origin, so panel points and view points have the same numbers. The
    // bounds are in view units and the pixels are those of the frozen picture; their ratio is the
    // scale that pixelRect() works with, for example 2 for 400 x 300 over 800 x 600. The windows
    // are listed from front to back. A test may call this again to go on with a new view.
    void makeView(Size bounds, Size pixels, WindowRectList windows = {}) {
        const Rect frame{0, 0, bounds.width, bounds.height};
        panel = fake.toolkit().createPanel(frame);
        content = fake.toolkit().createView(frame);
        panel->setContentView(*content);
        view = SelectionView::initWithFrame(fake.platform(), frame,
                                            solidImage(std::uint32_t(pixels.width), std::uint32_t(pixels.height)),
                                            std::move(windows));
        ASSERT_TRUE(view);
        // The content view already belongs to the panel here, so joining it makes the view set up
        // its first tracking area. TrackingAreaIsReplacedOnEveryUpdate counts on that.
        content->addSubview(view->view());
    }

    // The constructor fills the bar: copy text, seven tool buttons, colour, undo, redo,
    // copy path, pin and cancel at 28 x 28, save and copy at 51 x 28 (551 x 40 in all).
    void fillToolbar() {
        ASSERT_EQ(view->_toolbar->arrangedSubviews().size(), 16u);
        ASSERT_EQ(view->_toolButtons.size(), 7u);
        ASSERT_TRUE(view->_colorButton && view->_undo && view->_redo);
    }

    // These casts are to references, so a widget that is not the expected fake throws
    // std::bad_cast instead of yielding a null pointer.
    fake::FakeView& fakeView() { return dynamic_cast<fake::FakeView&>(view->view()); }
    fake::FakeStackView& toolbar() { return dynamic_cast<fake::FakeStackView&>(*view->_toolbar); }
    fake::FakeButton& button(Button* b) { return dynamic_cast<fake::FakeButton&>(*b); }

    // A text being typed into a field, as text entry leaves it.
    void openText(const std::string& typed) {
        // finishText() needs both halves: the draft that may become a mark, and the field whose
        // string becomes the mark's text. The draft gets no text here, because a commit fills it
        // from the field.
        view->_draft = std::make_unique<Mark>();
        view->_draft->tool = kToolText;
        view->_textField = fake.toolkit().createTextField({10, 10, 200, 24});
        view->_textField->setStringValue(typed);
        fakeView().addSubview(*view->_textField);
    }

    // Declared first and therefore destroyed last: the panel and the views come from its toolkit,
    // and the selection view was built on its platform.
    fake::FakePlatform fake;
    std::unique_ptr<Panel> panel;
    std::unique_ptr<View> content;
    std::unique_ptr<SelectionView> view;
};

TEST_F(SelectionViewTest, StartsEmptyWithAHiddenDarkToolbar) {
    makeView({400, 300}, {800, 600});
    EXPECT_EQ(view->_pixels, (Size{800, 600}));
    EXPECT_EQ(view->_tool, kToolAdjust);
    EXPECT_EQ(view->_colorIndex, 0u);
    // The order counts as much as the values, since _colorIndex points into this list.
    // SyncToolsShowsToolColourAndHistory relies on index 3 being the blue.
    ASSERT_EQ(view->_colors.size(), 6u);
    EXPECT_EQ(view->_colors[0], Color::srgb(1, 0.23, 0.18, 1));
    EXPECT_EQ(view->_colors[3], Color::srgb(0.18, 0.58, 1, 1));
    EXPECT_EQ(view->_colors[5], Color::black());
    EXPECT_EQ(view->_selection, kZeroRect);
    EXPECT_EQ(view->_gesture, kGestureIdle);
    EXPECT_FALSE(view->finish());
    EXPECT_FALSE(view->beganSelection());

    fake::FakeStackView& bar = toolbar();
    EXPECT_TRUE(bar.isHidden());
    // The bar is a child of the selection view itself, so its frame and the selection share one
    // coordinate system and can be compared directly.
    EXPECT_EQ(bar.parentNode(), dynamic_cast<fake::FakeNode*>(&fakeView()));
    EXPECT_EQ(bar.spacing(), 3);
    EXPECT_EQ(bar.edgeInsets().top, 6);
    EXPECT_EQ(bar.edgeInsets().right, 6);
    EXPECT_TRUE(bar.isDark());
    EXPECT_EQ(bar.layerBackgroundColor(), Color::grey(0.12, 0.98));
    EXPECT_EQ(bar.cornerRadius(), 7);
}

// A failed view creation must come out of initWithFrame() as an empty pointer. The factory is
// called directly because makeView() asserts that it got a view.
TEST_F(SelectionViewTest, NoViewWhenThePlatformCannotMakeOne) {
    fake.toolkit().failViewCreation(true);
    EXPECT_FALSE(SelectionView::initWithFrame(fake.platform(), {0, 0, 10, 10}, solidImage(10, 10), {}));
}

// The list order decides between overlapping windows: the first one that contains the point wins,
// whatever its size. A window includes its left and top edges but not its right and bottom ones,
// so two windows side by side do not both claim the border between them. A miss gives kZeroRect,
// not an error.
TEST_F(SelectionViewTest, WindowAtFindsTheFrontMostContainingWindow) {
    makeView({400, 300}, {400, 300}, {{50, 50, 100, 100}, {0, 0, 300, 200}});
    struct Case {
        Point p;
        Rect expected;
    };
    const Case cases[] = {
        {{60, 60}, {50, 50, 100, 100}},   // in both: the front one
        {{50, 50}, {50, 50, 100, 100}},   // left and top edges are inside
        {{150, 100}, {0, 0, 300, 200}},   // right edge of the front one is outside
        {{300, 100}, kZeroRect},          // right edge of the back one too
        {{100, 200}, kZeroRect},          // and its bottom edge
        {{350, 250}, kZeroRect},
    };
    for (const Case& c : cases) EXPECT_EQ(view->windowAt(c.p), c.expected) << c.p.x << ", " << c.p.y;
}

// The band around the selection reaches 5 units out and is half-open: x = 95 is still in it, x =
// 305 is not. Each axis is judged separately and the flags are combined, so {303, 204}, 3 past the
// right edge and 4 past the bottom, gives both.
TEST_F(SelectionViewTest, EdgesAtTheSelection) {
    makeView({400, 300}, {400, 300});
    struct Case {
        Rect selection;
        Point p;
        std::uint64_t edges;
    };
    // In a selection 6 wide, x = 103 lies 3 from the left edge and 3 from the right. The tie goes
    // to the right edge, so the result does not name two opposite sides at once.
    const Case cases[] = {
        {{100, 100, 200, 100}, {97, 150}, kEdgeLeft},
        {{100, 100, 200, 100}, {303, 204}, kEdgeRight | kEdgeBottom},
        {{100, 100, 200, 100}, {200, 150}, kEdgeNone},  // on both midlines
        {{100, 100, 200, 100}, {95, 150}, kEdgeLeft},
        {{100, 100, 200, 100}, {305, 150}, kEdgeNone},  // outside the grown rectangle
        {{100, 100, 200, 100}, {150, 96}, kEdgeTop},
        {{100, 100, 200, 100}, {96, 96}, kEdgeLeft | kEdgeTop},
        {{100, 100, 200, 100}, {150, 150}, kEdgeNone},
        {{100, 100, 6, 100}, {103, 150}, kEdgeRight},   // exactly on the vertical midline
        {{100, 100, 0, 100}, {100, 150}, kEdgeNone},    // no selection
        {kZeroRect, {0, 0}, kEdgeNone},
    };
    for (const Case& c : cases) {
        view->_selection = c.selection;
        EXPECT_EQ(view->edgesAt(c.p), c.edges) << c.p.x << ", " << c.p.y;
    }
}

// The result covers every pixel the rectangle touches: at scale 2, 10.25 to 30.25 becomes 20.5 to
// 60.5, which widens to 20 to 61 and so is 41 across. Clipping to the picture comes on top: 390 to
// 410 becomes 780 to 820 and is cut at 800. An empty rectangle, or one wholly outside, gives
// kZeroRect.
TEST_F(SelectionViewTest, PixelRectScalesWidensAndClips) {
    makeView({400, 300}, {800, 600});
    struct Case {
        Rect r;
        Rect expected;
    };
    const Case cases[] = {
        {{10.25, 10.25, 20, 20}, {20, 20, 41, 41}},
        {{390, 290, 20, 20}, {780, 580, 20, 20}},
        {{-5, -5, 10, 10}, {0, 0, 10, 10}},
        {{0, 0, 400, 300}, {0, 0, 800, 600}},
        {{100, 100, 0, 50}, kZeroRect},
        {{500, 400, 10, 10}, kZeroRect},
    };
    for (const Case& c : cases) EXPECT_EQ(view->pixelRect(c.r), c.expected) << c.r.x << ", " << c.r.y;
}

// The two axes have their own scales: 1367 / 683.25 is slightly more than 2, while 768 / 384 is
// exactly 2. Across, 100 to 150 becomes about 200.07 to 300.11 and widens to 200 to 301, hence
// 101; down, 10 to 20 becomes exactly 20 to 40.
TEST_F(SelectionViewTest, PixelRectOnAFractionalScale) {
    makeView({683.25, 384}, {1367, 768});
    EXPECT_EQ(view->pixelRect({0, 0, 683.25, 384}), (Rect{0, 0, 1367, 768}));
    EXPECT_EQ(view->pixelRect({100, 10, 50, 10}), (Rect{200, 20, 101, 20}));
}

TEST_F(SelectionViewTest, PixelRectKeepsPixelsThatCameBackFromAScale) {
    // Pointer pixels and window pixels reach the view divided by the monitor's
    // scale; back in pixels they must be the same pixels, not one more or one less.
    struct Case {
        double scale;
        Rect pixels;  // what the user pointed at, in device pixels
    };
    const Case cases[] = {
        {1.5, {300, 200, 400, 300}},  {1.5, {301, 199, 285, 93}}, {1.5, {1, 1, 1918, 1078}},
        {1.25, {381, 301, 401, 301}}, {1.25, {7, 3, 13, 11}},     {2, {1001, 201, 333, 300}},
        {2, {301, 201, 400, 300}},    {1.75, {3, 5, 997, 707}},   {3, {2, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        const Size pixels{1920, 1080};
        // The scale follows from the sizes given at creation, so each row needs a view of its own.
        makeView({pixels.width / c.scale, pixels.height / c.scale}, pixels);
        const Rect& p = c.pixels;
        // Corners, as a pointer gives them, through the reciprocal of the scale as Qt
        // scales them; a hair off the grid either way.
        const double inverse = 1 / c.scale;
        const Point from{p.minX() * inverse, p.minY() * inverse}, to{p.maxX() * inverse, p.maxY() * inverse};
        // Plain rounding outwards would fail here. If pixel 301 comes back as a value just below
        // 301, rounding down gives 300; if a far corner comes back just above its pixel, rounding
        // up adds one. pixelRect() has to accept such a near miss as the whole pixel while still
        // widening a real fraction like 20.5.
        EXPECT_EQ(view->pixelRect(rectSpanning(from, to)), p) << "scale " << c.scale << " at " << p.x << ", " << p.y;
    }
}

// Three places are tried in order: 7 below the selection, 7 above it, then inside, 7 above its
// bottom edge. With a bottom edge at 880 the bar would end at 927, past 900; above a top edge at
// 30 it would start at -17; so it goes inside at 880 - 7 - 40 = 833.
TEST_F(SelectionViewTest, RefreshPlacesTheToolbarBesideTheSelection) {
    makeView({1440, 900}, {1440, 900});
    fillToolbar();
    // The width is 14 x 28 + 2 x 51 for the buttons, 15 gaps of 3 and insets of 6 on both sides:
    // 392 + 102 + 45 + 12 = 551. The frames below are built on this size, so another button or
    // spacing changes them too.
    ASSERT_EQ(toolbar().fittingSize(), (Size{551, 40}));
    struct Case {
        Rect selection;
        Rect frame;
    };
    // The bar's left edge is the selection's right edge minus 551, held at 0: 562 gives 11, while
    // 300 would give -251 and becomes 0.
    const Case cases[] = {
        {{162, 100, 400, 300}, {11, 407, 551, 40}},     // below, right edges aligned
        {{162, 800, 400, 80}, {11, 753, 551, 40}},      // no room below: above
        {{0, 0, 1440, 900}, {889, 853, 551, 40}},       // no room at all: inside
        {{0, 0, 300, 100}, {0, 107, 551, 40}},          // held at the left border
        {{1300, 100, 140, 100}, {889, 207, 551, 40}},
        {{162, 30, 400, 850}, {11, 833, 551, 40}},      // inside, 7 above the bottom edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selection.x << ", " << c.selection.y);
        view->_selection = c.selection;
        const int redraws = fakeView().needsDisplayCount();
        view->refresh();
        EXPECT_FALSE(toolbar().isHidden());
        EXPECT_EQ(toolbar().frame(), c.frame);
        EXPECT_EQ(fakeView().needsDisplayCount(), redraws + 1);
    }
}

// The bar is cut to the view's 400 units instead of running past the right border. Its vertical
// place still follows the usual rule: 110 + 7 = 117.
TEST_F(SelectionViewTest, ToolbarOnADisplayNarrowerThanItTakesTheWholeWidth) {
    makeView({400, 300}, {400, 300});
    fillToolbar();
    view->_selection = {10, 10, 100, 100};
    view->refresh();
    EXPECT_EQ(toolbar().frame(), (Rect{0, 117, 400, 40}));
}

// The bar shows only for an idle gesture and a selection with both width and height. The redraw is
// asked for in either case, because the selection has to be painted during a gesture as well.
TEST_F(SelectionViewTest, ToolbarHiddenWithoutSelectionAndDuringGestures) {
    makeView({1440, 900}, {1440, 900});
    fillToolbar();
    struct Case {
        Rect selection;
        std::uint64_t gesture;
        bool hidden;
    };
    const Case cases[] = {
        {kZeroRect, kGestureIdle, true},
        {{100, 100, 0, 50}, kGestureIdle, true},
        {{100, 100, 50, 0}, kGestureIdle, true},
        {{100, 100, 50, 50}, kGestureDrawing, true},
        {{100, 100, 50, 50}, kGestureMoving, true},
        {{100, 100, 50, 50}, kGesturePressed, true},
        {{100, 100, 50, 50}, kGestureIdle, false},
    };
    for (const Case& c : cases) {
        view->_selection = c.selection;
        view->_gesture = c.gesture;
        const int redraws = fakeView().needsDisplayCount();
        view->refresh();
        EXPECT_EQ(toolbar().isHidden(), c.hidden) << "gesture " << c.gesture << " width " << c.selection.width;
        EXPECT_EQ(fakeView().needsDisplayCount(), redraws + 1);
    }
}

// A tool button is matched to the current tool by its tag, not by its place in the bar. Undo
// depends on _marks and redo on _undone, so the first half has only redo enabled and the second
// half only undo.
TEST_F(SelectionViewTest, SyncToolsShowsToolColourAndHistory) {
    makeView({400, 300}, {400, 300});
    fillToolbar();
    view->_tool = kToolArrow;
    view->_colorIndex = 3;
    view->_undone.push_back(std::make_unique<Mark>());
    view->syncTools();

    for (Button* b : view->_toolButtons) {
        SCOPED_TRACE(b->tag());
        const bool chosen = b->tag() == kToolArrow;
        // A button that is not chosen must have no background at all, which differs from a
        // transparent colour; otherwise the highlight of an earlier choice could stay.
        EXPECT_EQ(b->layerBackgroundColor(), chosen ? std::optional<Color>(Color::grey(1, 0.2)) : std::nullopt);
        EXPECT_EQ(b->contentTintColor(), chosen ? kAccentGreen : Color::white());
        EXPECT_EQ(b->accessibilityValue(), chosen);
    }
    EXPECT_EQ(view->_colorButton->contentTintColor(), Color::srgb(0.18, 0.58, 1, 1));
    EXPECT_EQ(view->_colorButton->toolTip(), "标注颜色：蓝（点按切换）");
    EXPECT_EQ(view->_colorButton->layerBackgroundColor(), Color::grey(0.48, 0.6));
    EXPECT_FALSE(view->_undo->isEnabled());
    EXPECT_TRUE(view->_redo->isEnabled());

    view->_marks.push_back(std::make_unique<Mark>());
    view->_undone.clear();
    view->syncTools();
    EXPECT_TRUE(view->_undo->isEnabled());
    EXPECT_FALSE(view->_redo->isEnabled());
}

// A field with no characters is dropped even on commit, and the redo history then survives, since
// nothing was added. Spaces count as characters: three of them become a mark. Whatever the
// outcome, the field and the draft are gone afterwards and exactly one redraw is requested.
TEST_F(SelectionViewTest, FinishTextCommitsOnlyATextWithCharacters) {
    makeView({400, 300}, {400, 300});
    fillToolbar();
    struct Case {
        const char* typed;
        bool commit;
        bool becomesMark;
    };
    const Case cases[] = {
        {"hello", true, true}, {"", true, false}, {"   ", true, true}, {"abc", false, false}, {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.typed << "' commit " << c.commit);
        view->_marks.clear();
        view->_undone.clear();
        view->_undone.push_back(std::make_unique<Mark>());
        openText(c.typed);
        // Kept only as an address to compare with the remaining subviews; it is not dereferenced
        // after finishText().
        TextField* field = view->_textField.get();
        const int redraws = fakeView().needsDisplayCount();

        view->finishText(c.commit);
        EXPECT_FALSE(view->_textField);
        EXPECT_FALSE(view->_draft);
        EXPECT_EQ(view->_marks.size(), c.becomesMark ? 1u : 0u);
        EXPECT_EQ(view->_undone.empty(), c.becomesMark) << "committing empties the redo history";
        if (c.becomesMark) {
            EXPECT_EQ(view->_marks[0]->text, std::string(c.typed));
            EXPECT_EQ(view->_marks[0]->tool, kToolText);
        }
        for (Widget* w : fakeView().subviews()) EXPECT_NE(w, field) << "the field left the view";
        // The keyboard focus has to return to the selection view, or later keys would not reach it
        // once the field has gone.
        EXPECT_EQ(panel->firstResponder(), &view->view());
        EXPECT_EQ(view->_undo->isEnabled(), c.becomesMark);
        EXPECT_EQ(fakeView().needsDisplayCount(), redraws + 1);
    }
}

// Shapes and texts share _draft, so the presence of _textField is what marks a text entry. Without
// that check, finishing a text could commit or discard a shape that is still being drawn.
TEST_F(SelectionViewTest, FinishTextWithoutAFieldChangesNothing) {
    makeView({400, 300}, {400, 300});
    view->_draft = std::make_unique<Mark>();  // a shape being drawn, not a text
    const int redraws = fakeView().needsDisplayCount();
    view->finishText(true);
    EXPECT_TRUE(view->_draft);
    EXPECT_TRUE(view->_marks.empty());
    EXPECT_EQ(fakeView().needsDisplayCount(), redraws);
}

// The colour and the mosaic survive a new selection, whereas marks, redo history, tool and hover
// belong to the old one.
TEST_F(SelectionViewTest, ClearSelectionForgetsEverythingButColourAndMosaic) {
    makeView({1440, 900}, {1440, 900});
    fillToolbar();
    view->_selection = {100, 100, 400, 300};
    view->_hover = {0, 0, 10, 10};
    view->_gesture = kGestureIdle;
    view->_tool = kToolPen;
    view->_colorIndex = 2;
    view->_mosaic = solidImage(120, 75);
    view->_marks.push_back(std::make_unique<Mark>());
    view->_undone.push_back(std::make_unique<Mark>());
    view->refresh();
    // Without a visible bar at this point, the later check that it is hidden would prove nothing.
    ASSERT_FALSE(toolbar().isHidden());
    openText("pending");

    view->clearSelection();
    EXPECT_EQ(view->_selection, kZeroRect);
    EXPECT_EQ(view->_hover, kZeroRect);
    EXPECT_EQ(view->_gesture, kGestureIdle);
    EXPECT_EQ(view->_tool, kToolAdjust);
    EXPECT_TRUE(view->_marks.empty()) << "the pending text is discarded, not committed";
    EXPECT_TRUE(view->_undone.empty());
    EXPECT_FALSE(view->_draft);
    EXPECT_FALSE(view->_textField);
    EXPECT_TRUE(toolbar().isHidden());
    EXPECT_FALSE(view->_undo->isEnabled());
    EXPECT_FALSE(view->_redo->isEnabled());
    // The first button belongs to kToolAdjust. Its value shows that clearing also updated the
    // buttons and did not just reset _tool.
    EXPECT_EQ(view->_toolButtons[0]->accessibilityValue(), true);
    EXPECT_EQ(view->_colorIndex, 2u);
    EXPECT_EQ(view->_colorButton->contentTintColor(), view->_colors[2]);
    EXPECT_TRUE(view->_mosaic);
}

// A hover is a suggestion for the first selection, so an existing selection turns it off even
// while the pointer is over a window. A redraw is requested when the hovered window changes, not
// for every move inside it.
TEST_F(SelectionViewTest, HoverFollowsTheWindowOnlyWithoutSelection) {
    makeView({400, 300}, {400, 300}, {{50, 50, 100, 100}});
    const int redraws = fakeView().needsDisplayCount();
    view->updateHover({60, 60});
    EXPECT_EQ(view->_hover, (Rect{50, 50, 100, 100}));
    EXPECT_EQ(fakeView().needsDisplayCount(), redraws + 1);
    view->updateHover({70, 70});
    EXPECT_EQ(fakeView().needsDisplayCount(), redraws + 1) << "same window: no redraw";

    view->_selection = {200, 200, 50, 50};
    view->updateHover({60, 60});
    EXPECT_EQ(view->_hover, kZeroRect);

    view->clearSelection();
    // highlightUnderPointer() takes no point and asks the displays for the pointer, so a window
    // can light up again without a mouse event.
    fake.displays().setMouseLocation({60, 60});
    view->highlightUnderPointer();
    EXPECT_EQ(view->_hover, (Rect{50, 50, 100, 100}));
}

// The visible toolbar comes first, then the selection's edges, then its inside, and the crosshair
// is left for the rest. A drawing tool changes the inside to a crosshair but leaves the edges
// resizable. A corner keeps the crosshair, as it belongs to both directions.
TEST_F(SelectionViewTest, CursorFollowsEdgesToolAndToolbar) {
    makeView({1440, 900}, {1440, 900});
    fillToolbar();
    struct Case {
        const char* name;
        Rect selection;
        std::int64_t tool;
        std::uint64_t gesture;  // a gesture hides the toolbar
        Point p;
        Cursor cursor;
    };
    const Rect s{100, 100, 200, 100};
    // For the selection s the bar lies at {0, 207, 551, 40}. So {200, 220} is over it, while {150,
    // 203} is still only on the bottom edge. With the full-screen selection, {1438, 880} is over
    // both the bar and the right edge, and hiding the bar uncovers the edge.
    const Case cases[] = {
        {"left edge", s, kToolAdjust, kGestureIdle, {97, 150}, Cursor::ResizeLeftRight},
        {"right edge", s, kToolAdjust, kGestureIdle, {302, 150}, Cursor::ResizeLeftRight},
        {"top edge", s, kToolAdjust, kGestureIdle, {150, 97}, Cursor::ResizeUpDown},
        {"bottom edge", s, kToolAdjust, kGestureIdle, {150, 203}, Cursor::ResizeUpDown},
        {"corner", s, kToolAdjust, kGestureIdle, {97, 97}, Cursor::Crosshair},
        {"inside", s, kToolAdjust, kGestureIdle, {200, 150}, Cursor::OpenHand},
        {"inside with a tool", s, kToolRectangle, kGestureIdle, {200, 150}, Cursor::Crosshair},
        {"edge with a tool", s, kToolPen, kGestureIdle, {97, 150}, Cursor::ResizeLeftRight},
        {"away", s, kToolAdjust, kGestureIdle, {700, 700}, Cursor::Crosshair},
        {"no selection", kZeroRect, kToolAdjust, kGestureIdle, {200, 150}, Cursor::Crosshair},
        {"over the toolbar", s, kToolAdjust, kGestureIdle, {200, 220}, Cursor::Arrow},
        {"toolbar over an edge", {0, 0, 1440, 900}, kToolAdjust, kGestureIdle, {1438, 880}, Cursor::Arrow},
        {"edge with the toolbar hidden", {0, 0, 1440, 900}, kToolAdjust, kGestureMoving, {1438, 880},
         Cursor::ResizeLeftRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->_selection = c.selection;
        view->_tool = c.tool;
        view->_gesture = c.gesture;
        // Places and hides the bar for this row; updateHover() would otherwise test the point
        // against the bar of the previous row.
        view->refresh();
        const std::size_t before = fake.toolkit().cursorHistory().size();
        view->updateHover(c.p);
        EXPECT_EQ(fake.toolkit().currentCursor(), c.cursor);
        EXPECT_EQ(fake.toolkit().cursorHistory().size(), before + 1) << "the cursor is set on every call";
    }
}

// A move is ignored while a gesture runs, because the drag owns the cursor then. Entering is
// handled regardless, and leaving clears the hover but does not touch the cursor.
TEST_F(SelectionViewTest, PointerEventsDuringAGestureLeaveHoverAndCursor) {
    makeView({400, 300}, {400, 300}, {{50, 50, 100, 100}});
    view->_gesture = kGestureDrawing;
    fakeView().sendMouseMoved({60, 60});
    EXPECT_EQ(view->_hover, kZeroRect);
    EXPECT_TRUE(fake.toolkit().cursorHistory().empty());

    fakeView().sendMouseEntered({60, 60});
    EXPECT_EQ(view->_hover, (Rect{50, 50, 100, 100})) << "entering updates whatever the gesture";

    const std::size_t cursors = fake.toolkit().cursorHistory().size();
    fakeView().sendMouseExited({60, 60});
    EXPECT_EQ(view->_hover, kZeroRect);
    EXPECT_EQ(fake.toolkit().cursorHistory().size(), cursors);

    view->_gesture = kGestureIdle;
    fakeView().sendMouseMoved({60, 60});
    EXPECT_EQ(view->_hover, (Rect{50, 50, 100, 100}));
    EXPECT_EQ(fake.toolkit().currentCursor(), Cursor::Crosshair);
}

TEST_F(SelectionViewTest, TrackingAreaIsReplacedOnEveryUpdate) {
    makeView({400, 300}, {400, 300});
    // Joining the panel's view tree asked for the first one.
    ASSERT_EQ(fakeView().trackingAreas().size(), 1u);
    // This is a copy, so it still holds the old id after the update has replaced the entry in the
    // list.
    const auto first = fakeView().trackingAreas()[0];
    EXPECT_EQ(first.options, (TrackingOptions{.enteredAndExited = true, .moved = true, .wholeView = true}));
    EXPECT_EQ(first.rect, kZeroRect);

    fakeView().sendUpdateTrackingAreas();
    ASSERT_EQ(fakeView().trackingAreas().size(), 1u);
    // A single area with a new id means the old one was removed. Adding without removing would
    // leave two, and the view must remember the new id to remove it next time.
    EXPECT_NE(fakeView().trackingAreas()[0].id, first.id);
    EXPECT_EQ(view->_tracking, fakeView().trackingAreas()[0].id);
}

}  // namespace
}  // namespace korvani
