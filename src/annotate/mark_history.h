#pragma once
// The undo history of the changes made to marks already drawn: moved, reshaped,
// recoloured, retyped or removed. A drawn mark needs no record: adding it is undone
// by taking the last mark off the list into the list of undone marks, as before.
// The two kinds of step interleave; each record keeps how long the other list was
// when it was made, which tells which kind of step is the newest.
#include <cstddef>
#include <memory>
#include <vector>

#include "annotate/mark.h"

namespace korvani {

using MarkList = std::vector<std::unique_ptr<Mark>>;

class MarkEdits {
public:
    // marks[index] was changed; `before` is how it was.
    void changed(const MarkList& marks, std::size_t index, std::unique_ptr<Mark> before);
    // Takes marks[index] off the list, as one step.
    void remove(MarkList& marks, std::size_t index);

    // The newest step, whichever kind, undone or redone; false when there is none.
    // `undone` holds the undone marks, the most recently undone last.
    bool undo(MarkList& marks, MarkList& undone);
    bool redo(MarkList& marks, MarkList& undone);

    [[nodiscard]] bool canUndo() const { return !done_.empty(); }
    [[nodiscard]] bool canRedo() const { return !undone_.empty(); }
    // A new step was taken: what was undone cannot come back.
    void forgetUndone() { undone_.clear(); }
    void clear();

private:
    struct Edit {
        bool removal = false;
        std::size_t index = 0;
        // A change: the mark as it is on the other side of the step (before it while
        // the step is done, after it while undone). A removal: the removed mark while
        // done, none while undone.
        std::unique_ptr<Mark> other;
        // Done: how many marks there were right after the step; a longer list means
        // marks were added since. Undone: how many undone marks there were then.
        std::size_t depth = 0;
    };
    // Applies or reverts `edit` on `marks`; false when it no longer fits the list.
    static bool swap(Edit& edit, MarkList& marks, bool undoing);

    std::vector<Edit> done_;    // oldest first
    std::vector<Edit> undone_;  // the most recently undone last
};

}  // namespace korvani
