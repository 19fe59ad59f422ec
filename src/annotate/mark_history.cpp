/*
 * Steps through drawn marks and recorded edits in one order by comparing list lengths with the
 * depth stored in each record. A record moves between done_ and undone_ as it is undone and
 * redone, and its depth is rewritten each time for the list the opposite call compares. Ownership
 * of a mark passes between the lists and the records by moves.
 */
#include "annotate/mark_history.h"

#include <utility>

namespace korvani {

void MarkEdits::changed(const MarkList& marks, std::size_t index, std::unique_ptr<Mark> before) {
    done_.push_back({false, index, std::move(before), marks.size()});
}

void MarkEdits::remove(MarkList& marks, std::size_t index) {
    if (index >= marks.size()) return;
    std::unique_ptr<Mark> mark = std::move(marks[index]);
    marks.erase(marks.begin() + std::ptrdiff_t(index));
    done_.push_back({true, index, std::move(mark), marks.size()});
}

bool MarkEdits::swap(Edit& edit, MarkList& marks, bool undoing) {
    if (!edit.removal) {
        if (edit.index >= marks.size() || !edit.other) return false;
        // One exchange serves both directions, since other holds the state on the opposite side of
        // the step.
        std::swap(marks[edit.index], edit.other);
        return true;
    }
    if (undoing) {
        // An index equal to the size is allowed, as the removed mark may have been the last.
        if (edit.index > marks.size() || !edit.other) return false;
        marks.insert(marks.begin() + std::ptrdiff_t(edit.index), std::move(edit.other));
        return true;
    }
    if (edit.index >= marks.size()) return false;
    edit.other = std::move(marks[edit.index]);
    marks.erase(marks.begin() + std::ptrdiff_t(edit.index));
    return true;
}

bool MarkEdits::undo(MarkList& marks, MarkList& undone) {
    // Marks beyond the newest record's depth were drawn after it: they go first.
    if (!done_.empty() && marks.size() <= done_.back().depth) {
        // With three marks, a removal stores depth 2; a mark drawn next makes the length 3, so
        // that mark is undone first and the removal after it.
        Edit edit = std::move(done_.back());
        done_.pop_back();
        if (swap(edit, marks, true)) {
            edit.depth = undone.size();
            undone_.push_back(std::move(edit));
            return true;
        }
        // The lists were changed behind the history's back: its records mean nothing now.
        clear();
    }
    if (marks.empty()) return false;
    undone.push_back(std::move(marks.back()));
    marks.pop_back();
    return true;
}

bool MarkEdits::redo(MarkList& marks, MarkList& undone) {
    // Marks undone after the newest undone record come back first.
    if (!undone_.empty() && undone.size() <= undone_.back().depth) {
        Edit edit = std::move(undone_.back());
        undone_.pop_back();
        if (swap(edit, marks, false)) {
            // Counted after the swap, as changed and remove count it.
            edit.depth = marks.size();
            done_.push_back(std::move(edit));
            return true;
        }
        clear();
    }
    if (undone.empty()) return false;
    marks.push_back(std::move(undone.back()));
    undone.pop_back();
    return true;
}

void MarkEdits::clear() {
    done_.clear();
    undone_.clear();
}

}  // namespace korvani
