// Which press picks a mark and which takes hold of the picked one; every press on a
// mark not picked does what it did before marks could be changed: with no tool a drag
// moves the selection and a double click copies, the pen draws, the text tool opens a
// new text, the shape tools draw.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "annotate/mark_geometry.h"
#include "logic/mark_editing_fixture.h"

namespace korvani {
namespace {

using MarkPickingTest = MarkEditingTest;

TEST_F(MarkPickingTest, APressOnAMarkNotPickedDoesWhatItDidBeforeMarksCouldBeChanged) {
    // What the input draws is in the current colour, the first.
    const auto drawn = [](Mark m) {
        // Marks are compared with their colour, so the expected ones must carry the colour that
        // new drawings get.
        m.color = kAnnotationColors[0];
        return m;
    };
    struct Case {
        std::string name;
        Mark mark;
        std::int64_t tool;
        // Kept as a function so that the gestures run only after the view has been set up for the
        // row.
        std::function<void()> input;
        Rect selection;
        std::vector<Mark> added;    // after the two marks there were
        std::vector<int> finished;  // the export kinds handed over
        std::optional<Rect> field;  // the text field open afterwards
        bool picked;                // the mark is picked afterwards
    };
    std::vector<Case> cases;
    for (const Kind& k : kinds()) {
        // Copied into a local and captured by value, because the lambdas run after this loop, when
        // the list from kinds() is gone.
        const Point g = k.grab;
        cases.push_back({std::string("no tool, a drag on a ") + k.name + " moves the selection", k.mark, kToolAdjust,
                         [this, g] {
                             press(g);
                             drag({g.x + 20, g.y + 10});
                             // The selection follows the distance from the press and not the sum
                             // of the drags: it ends 40 by 20 away, not 60 by 30.
                             drag({g.x + 40, g.y + 20});
                             release({g.x + 40, g.y + 20});
                         },
                         offsetRect(kSelection, 40, 20), {}, {}, std::nullopt, false});
        // Its first click picks it; the double click copies all the same.
        cases.push_back({std::string("no tool, a double click on a ") + k.name + " copies", k.mark, kToolAdjust,
                         [this, g] {
                             // A double click arrives as two presses, the first with a count of 1.
                             // That first one picks the mark, which is why this row expects it
                             // picked even though the selection is copied.
                             click(g);
                             click(g, 2);
                         },
                         kSelection, {}, {kExportCopy}, std::nullopt, true});
    }
    const Mark stroke = pen({{150, 150}, {250, 150}, {250, 250}});
    const Mark label = text({300, 300}, "标注");
    const Mark rectangle = shape(kToolRectangle, {150, 150}, {300, 250});
    // The field a press at (310, 310) opens: 240 x 27 at the press point.
    const Rect field{310, 310, 240, 27};
    const Case more[] = {
        {"pen, a click on a stroke leaves a dot", stroke, kToolPen, [this] { click({175, 151}); }, kSelection,
         {drawn(pen({{175, 151}}))}, {}, std::nullopt, false},
        {"pen, a drag along a stroke draws another", stroke, kToolPen, [this] { dragFromTo({175, 151}, {215, 151}); },
         kSelection, {drawn(pen({{175, 151}, {215, 151}}))}, {}, std::nullopt, false},
        {"text, a press on a text opens a field there", label, kToolText, [this] { click({310, 310}); }, kSelection,
         {}, {}, field, false},
        {"text, what is typed there is a new text over the old", label, kToolText,
         [this] {
             click({310, 310});
             // A failed ASSERT leaves only this lambda, so the checks after the input still run;
             // it is here to keep the next lines from using a field that did not open.
             ASSERT_TRUE(view->_textField);
             view->_textField->setStringValue("新");
             // The newline command ends the typing and turns the field's text into a mark, so the
             // row expects one more mark and no open field.
             dynamic_cast<fake::FakeTextField&>(*view->_textField).sendCommand(TextCommand::InsertNewline);
         },
         kSelection, {drawn(text({310, 310}, "新"))}, {}, std::nullopt, false},
        {"text, a double click on a text opens a field and copies nothing", label, kToolText,
         [this] {
             click({310, 310});
             click({310, 310}, 2);
         },
         kSelection, {}, {}, field, false},
        {"rectangle, a drag on a rectangle draws another", rectangle, kToolRectangle,
         [this] { dragFromTo({200, 150}, {260, 200}); }, kSelection,
         {drawn(shape(kToolRectangle, {200, 150}, {260, 200}))}, {}, std::nullopt, false},
        {"rectangle, a drag of one point on a rectangle draws a tiny one", rectangle, kToolRectangle,
         [this] { dragFromTo({200, 150}, {201, 151}); }, kSelection,
         {drawn(shape(kToolRectangle, {200, 150}, {201, 151}))}, {}, std::nullopt, false},
    };
    // Joins the rows generated for each kind with the ones written by hand, so that both go
    // through the same checks.
    cases.insert(cases.end(), std::begin(more), std::end(more));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setUp(c.mark);
        // Sets the tool directly, so nothing that a toolbar button does on a click takes part in
        // these rows.
        view->_tool = c.tool;
        // Read after the setup and before the input, so a row needs to name only the marks it
        // adds; the marks already there must come through unchanged and in the same order.
        std::vector<Mark> expected = marks();
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        c.input();
        EXPECT_EQ(view->_selection, c.selection);
        EXPECT_TRUE(same(marks(), expected));
        std::vector<int> finished;
        for (const Finish& f : finishes) finished.push_back(f.kind);
        EXPECT_EQ(finished, c.finished);
        EXPECT_EQ(bool(view->_textField), bool(c.field));
        // The expectation above does not stop the test, so both sides are checked again before the
        // field is used.
        if (c.field && view->_textField) {
            EXPECT_EQ(view->_textField->frame(), *c.field);
        }
        // The mark under test is at index 1, behind the fixed rectangle that the setup puts first.
        // A pick of that other mark counts as not picked here.
        EXPECT_EQ(view->_picked == std::optional<std::size_t>(1), c.picked);
        EXPECT_EQ(view->_gesture, kGestureIdle);
    }
}

TEST_F(MarkPickingTest, WithAToolDraggingDrawsAndOnlyThePickedMarkOfThatToolIsChanged) {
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
    // Picking depends on the press not travelling: with a tool chosen, a drag of a single point
    // from (200, 150) to (201, 151) already draws. Three marks afterwards means that one was
    // drawn, two that none was.
    const Case cases[] = {
        {"drag on an unpicked mark of the tool draws", kToolRectangle, false, {200, 150}, {260, 200}, 3, false, false},
        {"click on a mark of the tool picks it", kToolRectangle, false, {200, 150}, {200, 150}, 2, false, true},
        {"a trembling click on a mark of the tool draws a tiny mark, as ever", kToolRectangle, false, {200, 150},
         {201, 151}, 3, false, false},
        {"drag on the picked mark of the tool moves it", kToolRectangle, true, {200, 150}, {260, 200}, 2, true, true},
        {"drag on a picked mark of another tool draws", kToolEllipse, true, {200, 150}, {260, 200}, 3, false, false},
        {"click on a mark of another tool picks nothing", kToolEllipse, false, {200, 150}, {200, 150}, 2, false,
         false},
        {"drag away from the picked mark draws", kToolRectangle, true, {400, 400}, {450, 450}, 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setUp(rectangle);
        // Must come before the tool is set, since the rows are about a mark that was picked with
        // no tool chosen.
        if (c.pickFirst) pick({200, 150});
        view->_tool = c.tool;
        press(c.from);
        // Sent for the click rows too, where it has the same point as the press, so a drag event
        // without any travel must still count as a click.
        drag(c.to);
        release(c.to);
        ASSERT_EQ(view->_marks.size(), c.marks);
        // A moved rectangle is shifted by the whole way from press to release, here (60, 50); in
        // the other rows it has to equal the one that was set up.
        const Mark expected = c.moved ? movedMark(rectangle, c.to.x - c.from.x, c.to.y - c.from.y) : rectangle;
        EXPECT_TRUE(sameMark(*view->_marks[1], expected));
        EXPECT_EQ(view->_picked == std::optional<std::size_t>(1), c.picked);
        // Index 2 exists only when the gesture drew something.
        if (c.marks == 3) {
            EXPECT_EQ(view->_marks[2]->tool, c.tool);
        }
    }
}

TEST_F(MarkPickingTest, WithThePenAndTheTextToolOnlyAMarkPickedWithNoToolIsChanged) {
    const Mark stroke = pen({{150, 150}, {250, 150}, {250, 250}});
    const Mark label = text({300, 300}, "标注");
    struct Case {
        const char* name;
        Mark mark;
        std::int64_t tool;
        Point grab;
        std::function<void(Point)> input;
        // Also the argument for movedMark below: a shift by (0, 0) gives an equal mark, so one
        // comparison serves both the moved and the untouched rows.
        Point movedBy;  // (0, 0): left as it was
        bool field;     // a field is open afterwards
    };
    const Case cases[] = {
        {"pen: a drag on the picked stroke moves it", stroke, kToolPen, {175, 151},
         [this](Point p) { dragFromTo(p, {p.x + 30, p.y + 20}); }, {30, 20}, false},
        {"pen: a click on the picked stroke leaves no dot", stroke, kToolPen, {175, 151},
         [this](Point p) { click(p); }, {0, 0}, false},
        {"text: a drag on the picked text moves it", label, kToolText, {310, 310},
         [this](Point p) { dragFromTo(p, {p.x + 30, p.y + 20}); }, {30, 20}, false},
        {"text: a double click on the picked text types it again", label, kToolText, {310, 310},
         [this](Point p) {
             click(p);
             click(p, 2);
         },
         {0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setUp(c.mark);
        click(c.grab);
        ASSERT_EQ(view->_picked, std::optional<std::size_t>(1)) << "picked with no tool";
        // Goes through the toolbar button, unlike the tests that set the tool directly, because
        // choosing a tool could itself let go of the pick. The buttons are indexed by the tool's
        // number.
        button(view->_toolButtons[std::size_t(c.tool)]).performClick();
        EXPECT_EQ(view->_picked, std::optional<std::size_t>(1)) << "its own tool keeps the pick";
        c.input(c.grab);
        ASSERT_EQ(view->_marks.size(), 2u) << "no new mark";
        EXPECT_TRUE(sameMark(*view->_marks[1], movedMark(c.mark, c.movedBy.x, c.movedBy.y)));
        EXPECT_EQ(bool(view->_textField), c.field);
        if (c.field) {
            EXPECT_EQ(view->_textField->stringValue(), "标注") << "the field holds the mark's text";
            // Remembers which mark is being typed again. The mark stays in the list meanwhile,
            // which is why the count is still two while the field is open.
            EXPECT_EQ(view->_retyping, std::optional<std::size_t>(1));
        }
        // A double click with no tool may copy the selection, but with the text tool it must hand
        // over nothing.
        EXPECT_TRUE(finishes.empty());
    }
}

TEST_F(MarkPickingTest, APressAwayFromMarksLetsGoOfThePickAndKeepsTheSelectionsGestures) {
    struct Case {
        const char* name;
        Point press;
        std::uint64_t gesture;
        Rect selection;  // after dragging by (20, 10)
    };
    // The selection spans 100 to 700 by 100 to 500. Dragging its right edge by 20 widens it from
    // 600 to 620 and ignores the 10 downwards, while the press at (50, 50) starts a new one that
    // reaches (70, 60), so 20 by 10.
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
        // Checked between the press and the first drag: the pick goes with the press itself and
        // does not wait for the release.
        EXPECT_FALSE(view->_picked);
        drag({c.press.x + 20, c.press.y + 10});
        // Read while the button is still down, because the gesture is idle again once it is
        // released.
        EXPECT_EQ(view->_gesture, c.gesture);
        release({c.press.x + 20, c.press.y + 10});
        EXPECT_EQ(view->_selection, c.selection);
        EXPECT_TRUE(same(marks(), before)) << "marks stay where they were drawn";
    }
}

TEST_F(MarkPickingTest, HandlesOfThePickedMarkComeBeforeTheSelectionsEdgesAndEdgesBeforeOtherMarks) {
    // A rectangle drawn along the selection's left edge.
    const Mark along = shape(kToolRectangle, {100, 150}, {200, 250});
    setUp(along);
    // One point from the selection's left edge at x = 100 and equally near the mark's left middle
    // handle at (100, 200), so both could claim the press. Which one does depends only on whether
    // the mark is picked.
    press({101, 200});
    EXPECT_EQ(view->_gesture, kGestureResizing) << "unpicked, the mark leaves the edge to the selection";
    release({101, 200});
    EXPECT_EQ(view->_selection, kSelection);

    // On the mark's top side and 50 points from the shared left edge, so this click reaches the
    // mark and picks it.
    click({150, 150});
    ASSERT_EQ(view->_picked, std::optional<std::size_t>(1));
    // Hovering has to rank the handle and the edge as a press does, or the cursor would announce
    // something else than what follows.
    view->updateHover({101, 200});
    EXPECT_EQ(fake.toolkit().currentCursor(), Cursor::ResizeLeftRight);
    press({101, 200});
    EXPECT_EQ(view->_gesture, kGestureEditingMark) << "picked, its left handle takes the press";
    drag({131, 200});
    release({131, 200});
    // The left edge moves from 100 to 130, by the full travel of the drag, and the selection keeps
    // its edge at 100.
    EXPECT_TRUE(sameMark(*view->_marks[1], reshapedMark(along, MarkGrip::Left, 30, 0)));
    EXPECT_EQ(view->_selection, kSelection);
}

TEST_F(MarkPickingTest, WithNoToolADoubleClickCopiesUnlessItIsOnATextPickedBeforeIt) {
    struct Case {
        const char* name;
        Mark mark;
        Point at;
        // Means before the double click starts. Its first click picks an unpicked text as well, so
        // being picked at the second click cannot decide between copying and typing again.
        bool pickedBefore;
        bool copies;
    };
    const Case cases[] = {
        {"a rectangle", shape(kToolRectangle, {150, 150}, {300, 250}), {200, 150}, false, true},
        {"a rectangle picked before", shape(kToolRectangle, {150, 150}, {300, 250}), {200, 150}, true, true},
        {"its handle", shape(kToolRectangle, {150, 150}, {300, 250}), {300, 250}, true, true},
        {"a text", text({300, 300}, "标注"), {310, 310}, false, true},
        {"a text picked before", text({300, 300}, "标注"), {310, 310}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setUp(c.mark);
        // An extra click of its own, so that the pair below finds the mark already picked.
        if (c.pickedBefore) click(c.at);
        click(c.at);
        click(c.at, 2);
        ASSERT_EQ(finishes.size(), c.copies ? 1u : 0u);
        if (c.copies) {
            EXPECT_EQ(finishes[0].kind, kExportCopy);
        }
        EXPECT_EQ(bool(view->_textField), !c.copies) << "typed again instead";
        // Holds for the typed-again row too: opening the field leaves the text mark in the list,
        // unchanged.
        EXPECT_TRUE(same(marks(), {shape(kToolRectangle, {600, 420}, {650, 470}), c.mark}));
    }
}

TEST_F(MarkPickingTest, AClickPicksWhileAPressThatTravelsDoesNotAndThePickedMarkIsNotNudged) {
    const Mark rectangle = shape(kToolRectangle, {150, 150}, {300, 250});
    struct Case {
        const char* name;
        bool pickedBefore;
        std::vector<Point> path;  // from the press to the release
        Rect selection;
        bool picked;
    };
    // What counts is the furthest the pointer got, not where it ended: going out by 30 and back
    // picks nothing, although press and release share a point. A travel of (2, 1) still passes for
    // a click. On an unpicked mark that travel moves the selection as well, while on the picked
    // one it moves neither.
    const Case cases[] = {
        {"a trembling click picks it, the selection moved as a press inside it moves it", false,
         {{200, 150}, {202, 151}}, offsetRect(kSelection, 2, 1), true},
        {"a drag that comes back picks nothing", false, {{200, 150}, {230, 150}, {200, 150}}, kSelection, false},
        {"a trembling click on the picked mark moves neither", true, {{200, 150}, {202, 151}}, kSelection, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setUp(rectangle);
        if (c.pickedBefore) click({200, 150});
        press(c.path.front());
        // Starts at 1 because the first point of the path was the press.
        for (std::size_t i = 1; i < c.path.size(); ++i) drag(c.path[i]);
        release(c.path.back());
        EXPECT_EQ(view->_selection, c.selection);
        EXPECT_TRUE(sameMark(*view->_marks[1], rectangle));
        EXPECT_EQ(view->_picked == std::optional<std::size_t>(1), c.picked);
        EXPECT_FALSE(view->_redo->isEnabled());
        // Used as a probe: a step recorded by the gesture would be taken back first and leave two
        // marks, so a count of one shows that the last step was still the drawing of the mark.
        view->undoMark();
        EXPECT_EQ(view->_marks.size(), 1u) << "no step was made: undo takes the mark's drawing back";
    }
}

}  // namespace
}  // namespace korvani
