// The overlay's commands (copy, copy path, save, cancel, undo, redo) and the keys and
// right click that trigger them.
#include <cctype>
#include <string>
#include <utility>

#include "annotate/export.h"
#include "overlay/selection_view.h"

namespace korvani {

namespace {

// Only the ASCII letters matter to the bindings; other bytes pass unchanged, so a
// UTF-8 character is never broken apart.
std::string lowercased(std::string text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) c = static_cast<char>(std::tolower(byte));
    }
    return text;
}

}  // namespace

void SelectionView::undoMark() {
    finishText(true);
    if (!_marks.empty()) {
        _undone.push_back(std::move(_marks.back()));
        _marks.pop_back();
    }
    syncTools();
    view_->setNeedsDisplay();
}

void SelectionView::redoMark() {
    finishText(true);
    if (!_undone.empty()) {
        _marks.push_back(std::move(_undone.back()));
        _undone.pop_back();
    }
    syncTools();
    view_->setNeedsDisplay();
}

void SelectionView::copySelection() { exportSelection(kExportCopy); }
void SelectionView::copyPath() { exportSelection(kExportCopyPath); }
void SelectionView::saveSelection() { exportSelection(kExportSave); }

void SelectionView::cancelOperation() {
    if (!_finish) return;
    // The controller may drop this view from inside the callback: call a copy.
    FinishCallback callback = _finish;
    callback(kExportCancel, std::nullopt);
}

void SelectionView::exportSelection(int kind) {
    finishText(true);
    if (isEmpty(_selection) || !_finish) return;
    // A mark still being drawn (_draft) is not part of the picture.
    std::optional<PNGData> png =
        renderSelection(platform_.graphics, _frozen, _marks, _mosaic, pixelRect(_selection), bounds());
    FinishCallback callback = _finish;
    callback(kind, std::move(png));
}

bool SelectionView::keyDown(const KeyEvent& event) {
    switch (event.keyCode) {
    case kKeyReturn:
    case kKeyKeypadEnter:
        copySelection();
        return true;
    case kKeyEscape:
        cancelOperation();
        return true;
    default:
        return false;
    }
}

bool SelectionView::performKeyEquivalent(const KeyEvent& event) {
    const std::uint64_t modifiers = event.modifierFlags & kDeviceIndependentModifiers;
    const std::string key = lowercased(event.charactersIgnoringModifiers);

    if (modifiers == kModifierCommand) {
        // Saving commits the text being typed; the other shortcuts edit the field.
        if (key == "s") {
            saveSelection();
            return true;
        }
        if (_textField) return false;
        if (key == "c") {
            copySelection();
            return true;
        }
        if (key == "z") {
            undoMark();
            return true;
        }
        return false;
    }
    if (!_textField && modifiers == (kModifierCommand | kModifierShift)) {
        if (key == "c") {
            copyPath();
            return true;
        }
        if (key == "z") {
            redoMark();
            return true;
        }
    }
    return false;
}

void SelectionView::rightMouseDown(const MouseEvent&) { cancelOperation(); }

}  // namespace korvani
