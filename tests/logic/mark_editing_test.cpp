// Marks already drawn, changed by the pointer, the colour button and the keys as a
// user changes them, each change one undo step that undo and redo walk exactly.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "annotate/mark_geometry.h"
#include "logic/overlay_fixture.h"

namespace korvani {
namespace {

const Rect kSelection{100, 100, 600, 400};

Mark shape(std::int64_t tool, Point start, Point end) {
    Mark m;
    m.tool = tool;
    m.start = start;
    m.end = end;
    // Yellow: the colour button's next colour is green.
    if (tool != kToolMosaic) m.color = kAnnotationColors[1];
    return m;
}

Mark pen(const std::vector<Point>& points) {
    Mark m = shape(kToolPen, points.front(), points.back());
    m.stroke = std::make_shared<Path>();
    m.stroke->moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) m.stroke->lineTo(points[i]);
    return m;
}

Mark text(Point start, const char* value) {
    Mark m = shape(kToolText, start, start);
    m.text = value;
    return m;
}

class MarkEditingTest : public OverlayTest {
protected:
    // A view with the selection, a mark out of the way and `mark` on top of it.
    void setUp(const Mark& mark) {
        makeView();
        view->_selection = kSelection;
        view->refresh();
        Mark behind = shape(kToolRectangle, {600, 420}, {650, 470});
        view->_marks.push_back(std::make_unique<Mark>(behind));
        view->_marks.push_back(std::make_unique<Mark>(mark));
    }

    std::vector<Mark> marks() const {
        std::vector<Mark> out;
        for (const auto& m : view->_marks) out.push_back(*m);
        return out;
    }
    static ::testing::AssertionResult same(const std::vector<Mark>& actual, const std::vector<Mark>& expected) {
        if (actual.size() != expected.size())
            return ::testing::AssertionFailure() << actual.size() << " marks, expected " << expected.size();
        for (std::size_t i = 0; i < actual.size(); ++i) {
            if (!sameMark(actual[i], expected[i]))
                return ::testing::AssertionFailure()
                       << "mark " << i << " starts at (" << actual[i].start.x << ", " << actual[i].start.y
                       << "), expected (" << expected[i].start.x << ", " << expected[i].start.y << ")";
        }
        return ::testing::AssertionSuccess();
    }

    void click(Point p, int clicks = 1) {
        press(p, clicks);
        release(p);
    }
    bool key(Key k) { return fakeView().sendKeyDown({k, Modifiers::None}); }
};

struct Kind {
    const char* name;
    Mark mark;
    Point grab;  // a point on what the mark paints, away from its handles
    MarkGrip grip;  // the handle a resize drags; None for a mark that only moves
    Point handle;
};

std::vector<Kind> kinds() {
    return {
        {"rectangle", shape(kToolRectangle, {150, 150}, {300, 250}), {200, 150}, MarkGrip::BottomRight, {300, 250}},
        {"ellipse", shape(kToolEllipse, {150, 150}, {300, 250}), {300, 200}, MarkGrip::Top, {225, 150}},
        {"arrow", shape(kToolArrow, {150, 300}, {300, 250}), {225, 275}, MarkGrip::End, {300, 250}},
        {"pen", pen({{150, 150}, {250, 150}, {250, 250}}), {200, 151}, MarkGrip::Right, {250, 200}},
        {"text", text({300, 300}, "标注"), {310, 310}, MarkGrip::None, {}},
        {"mosaic", shape(kToolMosaic, {150, 150}, {300, 250}), {200, 200}, MarkGrip::Left, {150, 200}},
    };
}

TEST_F(MarkEditingTest, EachChangeOfEachKindIsOneStepThatUndoAndRedoWalkExactly) {
    struct Change {
        const char* name;
        // Does the change to the mark (the second of the list, picked or not) and
        // answers the marks as they should be after it.
        std::function<std::vector<Mark>(const Kind&)> apply;
    };
    const Change changes[] = {
        {"move",
         [this](const Kind& k) {
             const std::vector<Mark> before = marks();
             press(k.grab);
             // Several steps of a hand, one undo step.
             drag({k.grab.x + 10, k.grab.y + 5});
             drag({k.grab.x + 60, k.grab.y - 20});
             drag({k.grab.x + 40, k.grab.y + 30});
             release({k.grab.x + 40, k.grab.y + 30});
             return std::vector<Mark>{before[0], movedMark(before[1], 40, 30)};
         }},
        {"resize",
         [this](const Kind& k) {
             const std::vector<Mark> before = marks();
             click(k.grab);
             if (k.grip == MarkGrip::None) {
                 EXPECT_EQ(handleAt(before[1], k.grab), MarkGrip::None) << "a " << k.name << " has no handles";
                 return before;
             }
             press(k.handle);
             drag({k.handle.x + 50, k.handle.y + 50});
             drag({k.handle.x + 25, k.handle.y - 15});
             release({k.handle.x + 25, k.handle.y - 15});
             return std::vector<Mark>{before[0], reshapedMark(before[1], k.grip, 25, -15)};
         }},
        {"recolour",
         [this](const Kind& k) {
             std::vector<Mark> after = marks();
             click(k.grab);
             button(view->_colorButton).performClick();
             if (after[1].color) after[1].color = kAnnotationColors[2];  // mosaic has none
             return after;
         }},
        {"delete",
         [this](const Kind& k) {
             const std::vector<Mark> before = marks();
             click(k.grab);
             EXPECT_TRUE(key(Key::Delete));
             return std::vector<Mark>{before[0]};
         }},
    };
    for (const Kind& k : kinds()) {
        for (const Change& c : changes) {
            SCOPED_TRACE(std::string(k.name) + ", " + c.name);
            setUp(k.mark);
            const std::vector<Mark> before = marks();
            const std::vector<Mark> after = c.apply(k);
            EXPECT_TRUE(same(marks(), after)) << "the change";
            EXPECT_EQ(view->_gesture, kGestureIdle);
            EXPECT_TRUE(toolbarShown());
            const bool changed = !same(after, before);
            EXPECT_TRUE(view->_undo->isEnabled());

            if (!changed) {
                // A text has no handles, a mosaic no colour: no step was made.
                view->undoMark();
                EXPECT_TRUE(same(marks(), {before[0]})) << "undo takes the mark's drawing back";
                continue;
            }
            view->undoMark();
            EXPECT_TRUE(same(marks(), before)) << "one undo takes the whole change back";
            EXPECT_TRUE(view->_redo->isEnabled());
            view->redoMark();
            EXPECT_TRUE(same(marks(), after)) << "redo makes it again";
            EXPECT_FALSE(view->_redo->isEnabled());
            view->undoMark();
            EXPECT_TRUE(same(marks(), before)) << "and undo takes it back again";
            view->undoMark();
            EXPECT_TRUE(same(marks(), {before[0]})) << "the step before the change: the mark's drawing";
        }
    }
}

TEST_F(MarkEditingTest, WithAToolDraggingDrawsAndOnlyThePickedMarkOfThatToolIsChanged) {
    const Mark rectangle = shape(kToolRectangle, {150, 150}, {300, 250});
    struct Case {
        const char* name;
        std::int64_t tool;
        bool pickFirst;  // a click on the mark with no tool chosen picks it first
        Point from, to;
        std::size_t marks;  // how many afterwards
        bool moved;         // the rectangle was moved by (to - from)
        bool picked;        // the rectangle is picked afterwards
    };
    const Case cases[] = {
        {"drag on an unpicked mark of the tool draws", kToolRectangle, false, {200, 150}, {260, 200}, 3, false, false},
        {"click on a mark of the tool picks it", kToolRectangle, false, {200, 150}, {201, 151}, 2, false, true},
        {"drag on the picked mark of the tool moves it", kToolRectangle, true, {200, 150}, {260, 200}, 2, true, true},
        {"drag on a picked mark of another tool draws", kToolEllipse, true, {200, 150}, {260, 200}, 3, false, false},
        {"click on a mark of another tool picks nothing", kToolEllipse, false, {200, 150}, {200, 150}, 2, false,
         false},
        {"drag away from the picked mark draws", kToolRectangle, true, {400, 400}, {450, 450}, 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setUp(rectangle);
        if (c.pickFirst) click({200, 150});
        view->_tool = c.tool;
        press(c.from);
        drag(c.to);
        release(c.to);
        ASSERT_EQ(view->_marks.size(), c.marks);
        const Mark expected = c.moved ? movedMark(rectangle, c.to.x - c.from.x, c.to.y - c.from.y) : rectangle;
        EXPECT_TRUE(sameMark(*view->_marks[1], expected));
        EXPECT_EQ(view->_picked == std::optional<std::size_t>(1), c.picked);
        if (c.marks == 3) {
            EXPECT_EQ(view->_marks[2]->tool, c.tool);
        }
    }
}

TEST_F(MarkEditingTest, WithThePenAClickOnAStrokePicksItAndElsewhereLeavesADot) {
    setUp(pen({{150, 150}, {250, 150}}));
    view->_tool = kToolPen;
    click({200, 152});
    EXPECT_EQ(view->_marks.size(), 2u);
    EXPECT_EQ(view->_picked, std::optional<std::size_t>(1));
    click({400, 400});
    ASSERT_EQ(view->_marks.size(), 3u) << "a dot, as a click away from any stroke always left";
    EXPECT_EQ(view->_marks[2]->stroke->elementCount(), 1u);
    EXPECT_FALSE(view->_picked);
}

TEST_F(MarkEditingTest, WithTheTextToolAPressOnATextPicksItInsteadOfOpeningAField) {
    setUp(text({300, 300}, "标注"));
    view->_tool = kToolText;
    press({310, 310});
    EXPECT_FALSE(view->_textField);
    EXPECT_EQ(view->_picked, std::optional<std::size_t>(1));
    drag({330, 330});
    release({330, 330});
    EXPECT_EQ(view->_marks[1]->start, (Point{320, 320}));
    press({500, 200});
    EXPECT_TRUE(view->_textField) << "away from any text a press opens a field as before";
    EXPECT_FALSE(view->_picked);
}

TEST_F(MarkEditingTest, APressAwayFromMarksLetsGoOfThePickAndKeepsTheSelectionsGestures) {
    struct Case {
        const char* name;
        Point press;
        std::uint64_t gesture;
        Rect selection;  // after dragging by (20, 10)
    };
    const Case cases[] = {
        {"inside: the selection moves", {500, 300}, kGestureMoving, offsetRect(kSelection, 20, 10)},
        {"on its right edge: it is resized", {700, 300}, kGestureResizing, {100, 100, 620, 400}},
        {"outside: a new one is drawn", {50, 50}, kGestureDrawing, {50, 50, 20, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setUp(shape(kToolRectangle, {150, 150}, {300, 250}));
        const std::vector<Mark> before = marks();
        click({200, 150});
        ASSERT_EQ(view->_picked, std::optional<std::size_t>(1));
        press(c.press);
        EXPECT_FALSE(view->_picked);
        drag({c.press.x + 20, c.press.y + 10});
        EXPECT_EQ(view->_gesture, c.gesture);
        release({c.press.x + 20, c.press.y + 10});
        EXPECT_EQ(view->_selection, c.selection);
        EXPECT_TRUE(same(marks(), before)) << "marks stay where they were drawn";
    }
}

TEST_F(MarkEditingTest, HandlesOfThePickedMarkComeBeforeTheSelectionsEdgesAndEdgesBeforeOtherMarks) {
    // A rectangle drawn along the selection's left edge.
    const Mark along = shape(kToolRectangle, {100, 150}, {200, 250});
    setUp(along);
    press({101, 200});
    EXPECT_EQ(view->_gesture, kGestureResizing) << "unpicked, the mark leaves the edge to the selection";
    release({101, 200});
    EXPECT_EQ(view->_selection, kSelection);

    click({150, 150});
    ASSERT_EQ(view->_picked, std::optional<std::size_t>(1));
    view->updateHover({101, 200});
    EXPECT_EQ(fake.toolkit().currentCursor(), Cursor::ResizeLeftRight);
    press({101, 200});
    EXPECT_EQ(view->_gesture, kGestureEditingMark) << "picked, its left handle takes the press";
    drag({131, 200});
    release({131, 200});
    EXPECT_TRUE(sameMark(*view->_marks[1], reshapedMark(along, MarkGrip::Left, 30, 0)));
    EXPECT_EQ(view->_selection, kSelection);
}

TEST_F(MarkEditingTest, ADoubleClickTypesATextAgainAndItsCommitReplacesTheMark) {
    struct Case {
        const char* name;
        const char* typed;
        TextCommand command;
        std::optional<std::string> result;  // the mark's text; none when it is gone
    };
    const Case cases[] = {
        {"Return replaces the text", "新的", TextCommand::InsertNewline, "新的"},
        {"Escape keeps the old one", "新的", TextCommand::CancelOperation, "标注"},
        {"emptied, the mark goes", "", TextCommand::InsertNewline, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setUp(text({300, 300}, "标注"));
        const std::vector<Mark> before = marks();
        click({310, 310});
        click({310, 310}, 2);
        ASSERT_TRUE(view->_textField);
        auto& field = dynamic_cast<fake::FakeTextField&>(*view->_textField);
        EXPECT_EQ(field.stringValue(), "标注");
        EXPECT_EQ(field.frame().origin(), (Point{300, 300})) << "over the mark itself";
        EXPECT_EQ(field.textColor(), kAnnotationColors[1]);
        EXPECT_TRUE(finishes.empty()) << "a double click on a text does not copy";

        field.setStringValue(c.typed);
        field.sendCommand(c.command);
        EXPECT_FALSE(view->_textField);
        ASSERT_EQ(view->_marks.size(), c.result ? 2u : 1u);
        if (c.result) {
            EXPECT_EQ(view->_marks[1]->text, *c.result);
            EXPECT_EQ(view->_marks[1]->start, (Point{300, 300}));
        }
        const std::vector<Mark> after = marks();
        const bool changed = !same(after, before);
        view->undoMark();
        EXPECT_TRUE(same(marks(), changed ? before : std::vector<Mark>{before[0]}));
        view->redoMark();
        EXPECT_TRUE(same(marks(), after));
    }
}

TEST_F(MarkEditingTest, ADoubleClickOnAnyOtherMarkStillCopies) {
    setUp(shape(kToolRectangle, {150, 150}, {300, 250}));
    click({200, 150});
    click({200, 150}, 2);
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0].kind, kExportCopy);
}

TEST_F(MarkEditingTest, DeleteAndBackspaceRemoveOnlyAPickedMark) {
    setUp(shape(kToolArrow, {150, 300}, {300, 250}));
    EXPECT_FALSE(key(Key::Delete)) << "nothing picked: the key is not the overlay's";
    EXPECT_EQ(view->_marks.size(), 2u);
    click({225, 275});
    EXPECT_TRUE(key(Key::Backspace));
    EXPECT_EQ(view->_marks.size(), 1u);
    EXPECT_FALSE(key(Key::Backspace)) << "the pick went with the mark";
    click({620, 420});
    EXPECT_TRUE(key(Key::Delete));
    EXPECT_TRUE(view->_marks.empty());
    EXPECT_TRUE(view->_undo->isEnabled()) << "no marks left, yet two removals to undo";
    view->undoMark();
    view->undoMark();
    EXPECT_EQ(view->_marks.size(), 2u);
    EXPECT_TRUE(sameMark(*view->_marks[1], shape(kToolArrow, {150, 300}, {300, 250})));
}

TEST_F(MarkEditingTest, PickingShowsTheMarksColourAndAnotherToolLetsGoOfIt) {
    setUp(shape(kToolEllipse, {150, 150}, {300, 250}));
    view->_colorIndex = 4;
    click({300, 200});
    EXPECT_EQ(view->_colorIndex, 1u);
    EXPECT_EQ(view->_colorButton->contentTintColor(), kAnnotationColors[1]);

    button(view->_toolButtons[kToolEllipse]).performClick();
    EXPECT_EQ(view->_picked, std::optional<std::size_t>(1)) << "its own tool keeps it";
    button(view->_toolButtons[kToolArrow]).performClick();
    EXPECT_FALSE(view->_picked);
    button(view->_colorButton).performClick();
    EXPECT_EQ(view->_marks[1]->color, kAnnotationColors[1]) << "no pick: colours apply to new marks only";
}

TEST_F(MarkEditingTest, AClickOnAMarkDoesNotNudgeIt) {
    setUp(shape(kToolRectangle, {150, 150}, {300, 250}));
    press({200, 150});
    drag({202, 151});
    release({202, 151});
    EXPECT_TRUE(sameMark(*view->_marks[1], shape(kToolRectangle, {150, 150}, {300, 250})));
    EXPECT_EQ(view->_picked, std::optional<std::size_t>(1));
    EXPECT_FALSE(view->_redo->isEnabled());
    view->undoMark();
    EXPECT_EQ(view->_marks.size(), 1u) << "no step was made: undo takes the mark's drawing back";
}

TEST_F(MarkEditingTest, UndoInTheMiddleOfADragTakesBackWhatTheDragDidSoFar) {
    const Mark rectangle = shape(kToolRectangle, {150, 150}, {300, 250});
    setUp(rectangle);
    press({200, 150});
    drag({240, 180});
    view->undoMark();
    EXPECT_TRUE(sameMark(*view->_marks[1], rectangle));
    drag({300, 220});
    release({300, 220});
    EXPECT_TRUE(sameMark(*view->_marks[1], rectangle)) << "the rest of the drag holds nothing";
    EXPECT_EQ(view->_gesture, kGestureIdle);
    view->redoMark();
    EXPECT_TRUE(sameMark(*view->_marks[1], movedMark(rectangle, 40, 30)));
}

TEST_F(MarkEditingTest, CursorOverThePickedMark) {
    setUp(shape(kToolRectangle, {150, 150}, {300, 250}));
    click({200, 150});
    struct Case {
        const char* name;
        std::int64_t tool;
        Point p;
        Cursor cursor;
    };
    const Case cases[] = {
        {"right handle", kToolAdjust, {300, 200}, Cursor::ResizeLeftRight},
        {"top handle", kToolAdjust, {225, 150}, Cursor::ResizeUpDown},
        {"corner handle", kToolAdjust, {150, 150}, Cursor::Crosshair},
        {"its outline, no tool", kToolAdjust, {200, 250}, Cursor::OpenHand},
        {"its outline, its tool", kToolRectangle, {200, 250}, Cursor::OpenHand},
        {"beside it, its tool", kToolRectangle, {200, 200}, Cursor::Crosshair},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->_tool = c.tool;
        view->updateHover(c.p);
        EXPECT_EQ(fake.toolkit().currentCursor(), c.cursor);
    }
}

}  // namespace
}  // namespace korvani
