// Marks already drawn, changed by the pointer, the colour button and the keys as a
// user changes them once they are picked, each change one undo step that undo and
// redo walk exactly.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "annotate/mark_geometry.h"
#include "logic/mark_editing_fixture.h"

namespace korvani {
namespace {

// Changes marks with the clicks, drags, buttons and keys a user has, then compares the list of
// marks with what it should be, mostly before and after undo and redo. The fixture puts the mark
// under test second, so index 1 is the one the first click picks. Marks it puts straight into the
// list still count as drawn, so one undo beyond a change takes the tested mark away. Picking comes
// first in each test, since the handles, the colour button and the delete keys act on the picked
// mark.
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
             click(k.grab);
             EXPECT_EQ(view->_picked, std::optional<std::size_t>(1)) << "the click picks it";
             press(k.grab);
             // Several steps of a hand, one undo step.
             drag({k.grab.x + 10, k.grab.y + 5});
             drag({k.grab.x + 60, k.grab.y - 20});
             drag({k.grab.x + 40, k.grab.y + 30});
             release({k.grab.x + 40, k.grab.y + 30});
             // The mark ends where the last drag puts it, 40 and 30 from the point it was grabbed
             // at, and not at the sum of the three steps.
             return std::vector<Mark>{before[0], movedMark(before[1], 40, 30)};
         }},
        {"resize",
         [this](const Kind& k) {
             const std::vector<Mark> before = marks();
             click(k.grab);
             if (k.grip == MarkGrip::None) {
                 EXPECT_EQ(handleAt(before[1], k.grab), MarkGrip::None) << "a " << k.name << " has no handles";
                 // Handing back the marks unchanged sends the loop below down its path for a
                 // change that made no step.
                 return before;
             }
             press(k.handle);
             drag({k.handle.x + 50, k.handle.y + 50});
             drag({k.handle.x + 25, k.handle.y - 15});
             release({k.handle.x + 25, k.handle.y - 15});
             // The expected mark comes from `reshapedMark` itself, so this checks which grip was
             // taken and how far it went, not the reshaping.
             return std::vector<Mark>{before[0], reshapedMark(before[1], k.grip, 25, -15)};
         }},
        {"recolour",
         [this](const Kind& k) {
             std::vector<Mark> after = marks();
             click(k.grab);
             // The current colour goes from index 0 to 1. The fixture draws in colour 4, so a mark
             // that takes the new one visibly differs.
             button(view->_colorButton).performClick();
             // The current colour goes on to the next as it always did, and the
             // picked mark takes it; a mosaic has none.
             EXPECT_EQ(view->_colorIndex, 1u);
             if (after[1].color) after[1].color = kAnnotationColors[1];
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
    // Six kinds by four changes, each pair on a new view. Two of the 24 change nothing: resizing
    // the text and recolouring the mosaic.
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
            // Enabled even when nothing changed, because the drawing of the marks can itself be
            // undone.
            EXPECT_TRUE(view->_undo->isEnabled());

            if (!changed) {
                // A text has no handles, a mosaic no colour: no step was made.
                view->undoMark();
                // Had the change without effect recorded an empty step, this undo would use that
                // up and leave both marks in place.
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
            // Reaching the drawing with just one more undo shows that redo put back a single step
            // and no duplicate.
            view->undoMark();
            EXPECT_TRUE(same(marks(), {before[0]})) << "the step before the change: the mark's drawing";
        }
    }
}

TEST_F(MarkEditingTest, ADoubleClickTypesATextAgainAndItsCommitReplacesTheMark) {
    struct Case {
        const char* name;
        const char* typed;
        TextCommand command;
        std::optional<std::string> result;  // the mark's text; none when it is gone
    };
    // Only Escape leaves the marks as they were, so it must make no undo step. Committing an empty
    // text removes the mark and does not keep one with nothing in it.
    const Case cases[] = {
        {"Return replaces the text", "新的", TextCommand::InsertNewline, "新的"},
        {"Escape keeps the old one", "新的", TextCommand::CancelOperation, "标注"},
        {"emptied, the mark goes", "", TextCommand::InsertNewline, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setUp(text({300, 300}, "标注"));
        const std::vector<Mark> before = marks();
        // Picked first; then the double click.
        click({310, 310});
        click({310, 310});
        // The count of 2 makes this the double click; the single click before it is its first
        // half.
        click({310, 310}, 2);
        ASSERT_TRUE(view->_textField);
        auto& field = dynamic_cast<fake::FakeTextField&>(*view->_textField);
        EXPECT_EQ(field.stringValue(), "标注");
        EXPECT_EQ(field.frame().origin(), (Point{300, 300})) << "over the mark itself";
        EXPECT_EQ(field.textColor(), kAnnotationColors[4]) << "in the mark's colour";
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
        // After Escape the nearest step is the mark's drawing, so undo leaves only the mark
        // behind; the redo below then brings the text back.
        EXPECT_TRUE(same(marks(), changed ? before : std::vector<Mark>{before[0]}));
        view->redoMark();
        EXPECT_TRUE(same(marks(), after));
    }
}

TEST_F(MarkEditingTest, DeleteAndBackspaceRemoveOnlyAPickedMark) {
    setUp(shape(kToolArrow, {150, 300}, {300, 250}));
    EXPECT_FALSE(key(Key::Delete)) << "nothing picked: the key is not the overlay's";
    EXPECT_EQ(view->_marks.size(), 2u);
    click({225, 275});
    EXPECT_TRUE(key(Key::Backspace));
    EXPECT_EQ(view->_marks.size(), 1u);
    // The removed mark was index 1 and one mark is left, so a pick that stayed would point past
    // the end of the list.
    EXPECT_FALSE(key(Key::Backspace)) << "the pick went with the mark";
    // On the top side of the mark behind, which runs from (600, 420) to (650, 470).
    click({620, 420});
    EXPECT_TRUE(key(Key::Delete));
    EXPECT_TRUE(view->_marks.empty());
    EXPECT_TRUE(view->_undo->isEnabled()) << "no marks left, yet two removals to undo";
    view->undoMark();
    // Removals come back last first: the mark behind, then the arrow, which must be on top again
    // at index 1.
    view->undoMark();
    EXPECT_EQ(view->_marks.size(), 2u);
    EXPECT_TRUE(sameMark(*view->_marks[1], shape(kToolArrow, {150, 300}, {300, 250})));
}

TEST_F(MarkEditingTest, PickingLeavesTheCurrentColourWhichTheColourButtonCyclesAsBefore) {
    // The ellipse is in the fifth colour; the current one is the third.
    setUp(shape(kToolEllipse, {150, 150}, {300, 250}));
    // Set without the button, so `syncTools` has to run for the button's tint to follow.
    view->_colorIndex = 2;
    view->syncTools();
    // The ellipse is centred on (225, 200) and reaches 75 points to each side, so this is the
    // rightmost point of its outline.
    click({300, 200});
    ASSERT_EQ(view->_picked, std::optional<std::size_t>(1));
    EXPECT_EQ(view->_colorIndex, 2u) << "the current colour is the new marks', not the picked one's";
    EXPECT_EQ(view->_colorButton->contentTintColor(), kAnnotationColors[2]);

    button(view->_colorButton).performClick();
    EXPECT_EQ(view->_colorIndex, 3u) << "the next colour, as every press of the button gives";
    EXPECT_EQ(view->_colorButton->contentTintColor(), kAnnotationColors[3]);
    EXPECT_EQ(view->_marks[1]->color, kAnnotationColors[3]) << "the picked mark takes the new colour";

    button(view->_toolButtons[kToolEllipse]).performClick();
    EXPECT_EQ(view->_picked, std::optional<std::size_t>(1)) << "its own tool keeps it";
    button(view->_toolButtons[kToolArrow]).performClick();
    EXPECT_FALSE(view->_picked);
    button(view->_colorButton).performClick();
    EXPECT_EQ(view->_colorIndex, 4u);
    EXPECT_EQ(view->_marks[1]->color, kAnnotationColors[3]) << "no pick: colours apply to new marks only";
    // The arrow tool is still on, so this draws a third mark, in the colour reached by cycling
    // from 2 through 3 to 4.
    dragFromTo({400, 300}, {450, 350});
    ASSERT_EQ(view->_marks.size(), 3u);
    EXPECT_EQ(view->_marks[2]->color, kAnnotationColors[4]);
}

TEST_F(MarkEditingTest, UndoInTheMiddleOfADragTakesBackWhatTheDragDidSoFar) {
    const Mark rectangle = shape(kToolRectangle, {150, 150}, {300, 250});
    setUp(rectangle);
    click({200, 150});
    press({200, 150});
    drag({240, 180});
    // The drag has moved the mark by 40 and 30 so far; its remaining points would have taken it to
    // 100 and 70.
    view->undoMark();
    EXPECT_TRUE(sameMark(*view->_marks[1], rectangle));
    drag({300, 220});
    release({300, 220});
    EXPECT_TRUE(sameMark(*view->_marks[1], rectangle)) << "the rest of the drag holds nothing";
    EXPECT_EQ(view->_gesture, kGestureIdle);
    view->redoMark();
    // Redo gives the move as it stood at the undo: the later points neither added to that step nor
    // threw it away.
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
    // (200, 250) is on the rectangle's bottom side, while (200, 200) is inside it, 50 points from
    // the nearest side, where its tool would start a new mark.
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
