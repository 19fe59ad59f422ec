// The overlay's commands (copy, copy path, save, pin, cancel, undo, redo) and the keys and
// right click that trigger them; Delete and Backspace remove the picked mark; the
// arrow keys and C go on to keyboard.cpp.
#include <utility>

#include "annotate/export.h"
#include "overlay/selection_view.h"

namespace korvani {

void SelectionView::undoMark() {
    finishText(true);
    // A mark being dragged settles first, as a text being typed does; the drag goes
    // on with nothing in hand.
    if (_gesture == kGestureEditingMark) releaseMark();
    // The step may put another mark where the picked one was.
    _picked.reset();
    _edits.undo(_marks, _undone);
    syncTools();
    view_->setNeedsDisplay();
}

void SelectionView::redoMark() {
    finishText(true);
    if (_gesture == kGestureEditingMark) releaseMark();
    _picked.reset();
    _edits.redo(_marks, _undone);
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
    const ExportInputs inputs = exportInputs();
    std::optional<PNGData> png = _exportAhead ? _exportAhead->take(inputs) : std::nullopt;
    if (!png) png = renderSelection(platform_.graphics, _frozen, _marks, _mosaic, inputs.pixelRect, inputs.viewBounds);
    FinishCallback callback = _finish;
    callback(kind, std::move(png));
}

void SelectionView::pinSelection() {
    finishText(true);
    if (isEmpty(_selection) || !_pin) return;
    PinCallback callback = _pin;
    callback(*this);
}

void SelectionView::restoreSelection(const Rect& selection, const std::vector<Mark>& marks,
                                     std::optional<Image> mosaic) {
    _selection = selection;
    _marks.clear();
    for (const Mark& mark : marks) {
        // A stroke of its own: editing it here must leave the pin's marks as they are.
        auto copy = std::make_unique<Mark>(mark);
        if (copy->stroke) copy->stroke = std::make_shared<Path>(*copy->stroke);
        _marks.push_back(std::move(copy));
    }
    if (mosaic) _mosaic = std::move(mosaic);
    refresh();
}

ExportInputs SelectionView::exportInputs() const {
    return {_frozen, _marks, _mosaic, pixelRect(_selection), bounds()};
}

void SelectionView::noteExportInputs() {
    if (!_exportAhead) return;
    const bool encodable = !isEmpty(_selection) && _gesture == kGestureIdle && !_textField;
    _exportAhead->inputsMayHaveChanged(exportInputs(), encodable);
}

bool SelectionView::keyDown(const KeyEvent& event) {
    switch (event.key) {
    case Key::F3:
        if ((event.modifiers & kShortcutModifiers) != Modifiers::None) return false;
        pinSelection();
        return true;
    case Key::Return:
    case Key::KeypadEnter:
        copySelection();
        return true;
    case Key::Escape:
        cancelOperation();
        return true;
    case Key::Delete:
    case Key::Backspace:
        return removePickedMark();
    default:
        return precisionKey(event) || historyKey(event);
    }
}

bool SelectionView::performKeyEquivalent(const KeyEvent& event) {
    const Modifiers modifiers = event.modifiers & kShortcutModifiers;

    if (modifiers == Modifiers::Ctrl) {
        // Saving commits the text being typed; the other shortcuts edit the field.
        if (event.key == Key::S) {
            saveSelection();
            return true;
        }
        if (_textField) return false;
        if (event.key == Key::C) {
            copySelection();
            return true;
        }
        if (event.key == Key::Z) {
            undoMark();
            return true;
        }
        return false;
    }
    if (!_textField && modifiers == (Modifiers::Ctrl | Modifiers::Shift)) {
        if (event.key == Key::C) {
            copyPath();
            return true;
        }
        if (event.key == Key::Z) {
            redoMark();
            return true;
        }
    }
    return false;
}

void SelectionView::rightMouseDown(const MouseEvent&) { cancelOperation(); }

}  // namespace korvani
