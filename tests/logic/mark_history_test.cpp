// Changes to marks and the adding of marks, undone and redone in the order they were made.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "annotate/mark_geometry.h"
#include "annotate/mark_history.h"

namespace korvani {
namespace {

// Both corners derive from x, so the start's x alone identifies a mark in the lists that the tests
// compare.
std::unique_ptr<Mark> mark(double x) {
    auto m = std::make_unique<Mark>();
    m->tool = kToolRectangle;
    m->start = {x, x};
    m->end = {x + 10, x + 10};
    return m;
}

// The marks by their start's x, e.g. "1 2 3".
std::string xs(const MarkList& marks) {
    std::string out;
    // The cast to int drops the decimals that std::to_string would print for a double. An empty
    // list gives an empty string.
    for (const auto& m : marks) out += (out.empty() ? "" : " ") + std::to_string(int(m->start.x));
    return out;
}

// A new step has to clear the undone list and make edits forget its undone records together, or a
// redo could bring back something from before that step. Adding is a plain push onto marks with
// nothing recorded in edits, yet undo must still take it back in its turn.
class MarkHistoryTest : public ::testing::Test {
protected:
    void add(double x) {
        marks.push_back(mark(x));
        undone.clear();
        edits.forgetUndone();
    }
    // Moves marks[index] to start at x, as one step.
    void move(std::size_t index, double x) {
        // The copy has to be taken before the mark is overwritten, since it is the state that undo
        // restores.
        auto before = std::make_unique<Mark>(*marks[index]);
        *marks[index] = movedMark(*marks[index], x - marks[index]->start.x, x - marks[index]->start.x);
        undone.clear();
        edits.forgetUndone();
        edits.changed(marks, index, std::move(before));
    }
    void remove(std::size_t index) {
        undone.clear();
        edits.forgetUndone();
        edits.remove(marks, index);
    }

    MarkList marks, undone;
    MarkEdits edits;
};

TEST_F(MarkHistoryTest, UndoAndRedoWalkBackAndForthThroughEveryStep) {
    // Each state after a step, oldest first.
    std::vector<std::string> states{""};
    add(1);
    states.push_back(xs(marks));
    add(2);
    states.push_back(xs(marks));
    // From here the list reads "50 2", "50 2 3", "50 3", "50 70" and finally "70".
    move(0, 50);
    states.push_back(xs(marks));
    add(3);
    states.push_back(xs(marks));
    remove(1);
    states.push_back(xs(marks));
    move(1, 70);
    states.push_back(xs(marks));
    remove(0);
    states.push_back(xs(marks));
    ASSERT_EQ(states.back(), "70");

    // Starts one below the last state, which the list is already in. Testing before decrementing
    // lets the unsigned index reach 0 without wrapping.
    for (std::size_t i = states.size() - 1; i-- > 0;) {
        ASSERT_TRUE(edits.undo(marks, undone));
        EXPECT_EQ(xs(marks), states[i]) << "undone back to step " << i;
    }
    EXPECT_FALSE(edits.undo(marks, undone));
    EXPECT_FALSE(edits.canUndo());
    for (std::size_t i = 1; i < states.size(); ++i) {
        ASSERT_TRUE(edits.redo(marks, undone));
        EXPECT_EQ(xs(marks), states[i]) << "redone up to step " << i;
    }
    EXPECT_FALSE(edits.redo(marks, undone));
    EXPECT_FALSE(edits.canRedo());
}

TEST_F(MarkHistoryTest, AMarkComesBackWhereItWasInTheOrderOfDrawing) {
    add(1);
    add(2);
    add(3);
    // Ownership passes to the history on removal, so the address stays valid for the comparison
    // after undo.
    Mark* middle = marks[1].get();
    remove(1);
    EXPECT_EQ(xs(marks), "1 3");
    edits.undo(marks, undone);
    EXPECT_EQ(xs(marks), "1 2 3");
    EXPECT_EQ(marks[1].get(), middle) << "the mark itself, not a copy";
}

TEST_F(MarkHistoryTest, ANewStepAfterUndoingLeavesNothingToRedo) {
    add(1);
    move(0, 20);
    edits.undo(marks, undone);
    EXPECT_TRUE(edits.canRedo());
    move(0, 30);
    EXPECT_FALSE(edits.canRedo());
    EXPECT_FALSE(edits.redo(marks, undone));
    EXPECT_EQ(xs(marks), "30");
    // Goes back to 1 and not to 20, because the undone move to 20 is no longer a step.
    edits.undo(marks, undone);
    EXPECT_EQ(xs(marks), "1");
}

TEST_F(MarkHistoryTest, RecordsThatNoLongerFitTheListAreDropped) {
    add(1);
    move(0, 20);
    // Cleared by other means, as a new capture on another display clears this one.
    marks.clear();
    // The recorded move refers to index 0 of a list that is now empty, so undo must refuse and
    // drop the record instead of reaching past the end.
    EXPECT_FALSE(edits.undo(marks, undone));
    EXPECT_FALSE(edits.canUndo());
    add(5);
    // Only the new mark is taken back; a leftover record of the old move would get in the way
    // here.
    EXPECT_TRUE(edits.undo(marks, undone));
    EXPECT_TRUE(marks.empty());
}

}  // namespace
}  // namespace korvani
