// Marks already drawn, changed in place: picked by a click, then moved and reshaped
// by dragging, recoloured, removed and typed again, each change one step of the undo
// history that also holds the drawing of marks. Until a mark is picked every press
// does what it always did: moves the selection, copies, draws or opens a text.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "overlay/selection_view.h"

namespace korvani {

namespace {

constexpr double kHandleRadius = 3.5;
constexpr Color kPickedFrame = Color::srgb(0.05, 0.83, 0.45, 0.85);
// The frame around a picked text stands clear of its letters.
constexpr double kTextFrameGap = 2;

Point clampedInto(Point p, const Rect& r) {
    return {std::clamp(p.x, r.minX(), r.maxX()), std::clamp(p.y, r.minY(), r.maxY())};
}

}  // namespace

Size SelectionView::textExtent(const Mark& mark) const {
    if (mark.tool != kToolText || !mark.text) return {};
    // Measured with the painter the marks are drawn with; a platform without one
    // (the scripted fake) gets an estimate.
    if (std::unique_ptr<BitmapContext> context = platform_.graphics.createBitmapContext(1, 1))
        return context->measureText(*mark.text, kTextMarkFont);
    return estimatedTextSize(*mark.text);
}

std::optional<std::size_t> SelectionView::markAt(Point p, std::int64_t tool) const {
    // Marks show only inside the selection, so only there can they be found.
    if (!pointInRect(p, _selection)) return std::nullopt;
    for (std::size_t i = _marks.size(); i-- > 0;) {
        const Mark* mark = _marks[i].get();
        if (!mark || _retyping == i || (tool != kToolAdjust && mark->tool != tool)) continue;
        if (markContains(*mark, p, textExtent(*mark))) return i;
    }
    return std::nullopt;
}

Mark* SelectionView::pickedMark() const {
    if (!_picked || *_picked >= _marks.size() || !_marks[*_picked]) return nullptr;
    Mark* mark = _marks[*_picked].get();
    return _tool == kToolAdjust || _tool == mark->tool ? mark : nullptr;
}

void SelectionView::pickMark(std::optional<std::size_t> index) {
    // The current colour stays as it is: it belongs to the marks still to be drawn.
    _picked = index;
    syncTools();
    redisplayChanges();
}

bool SelectionView::pressOnMarks(int clickCount) {
    // A double click types the picked text again only when its first press took hold
    // of it: a text picked by that first click is copied as any double click copies.
    const std::optional<std::size_t> heldBefore = std::exchange(_heldByPress, std::nullopt);
    _pickOnRelease.reset();
    if (!pointInRect(_anchor, _selection)) {
        if (_picked) pickMark(std::nullopt);
        return false;
    }
    const bool adjusting = _tool == kToolAdjust;
    if (const Mark* picked = pickedMark()) {
        const bool onIt = markContains(*picked, _anchor, textExtent(*picked));
        if (clickCount == 2 && picked->tool == kToolText && onIt && heldBefore == _picked) {
            retypeMark(*_picked);
            return true;
        }
        // With no tool the second press of a double click copies, on a mark or not.
        if (clickCount != 2 || !adjusting) {
            // Its handles lie over the selection's edges; its body, with no tool, under them.
            MarkGrip grip = handleAt(*picked, _anchor);
            if (grip == MarkGrip::None && onIt && (!adjusting || edgesAt(_anchor) == kEdgeNone)) grip = MarkGrip::Body;
            if (grip != MarkGrip::None) {
                _heldByPress = _picked;
                beginMarkGesture(grip);
                return true;
            }
        }
    }
    // The copy leaves the view as it is.
    if (adjusting && clickCount == 2) return false;
    if (_picked) pickMark(std::nullopt);
    // A press that moves the selection picks the mark under it if it ends as a click.
    if (adjusting && edgesAt(_anchor) == kEdgeNone) _pickOnRelease = markAt(_anchor, kToolAdjust);
    return false;
}

std::optional<std::size_t> SelectionView::clickedMark(Point release) const {
    if (_gesture == kGestureMoving) {
        if (!_pickOnRelease || std::hypot(release.x - _anchor.x, release.y - _anchor.y) >= kClickTravel)
            return std::nullopt;
        return _pickOnRelease;
    }
    // A shape with no extent is dropped: the click it was is free to pick. The pen's
    // dot is a mark, and is left.
    if (_gesture == kGestureAnnotating && _draft && _draft->tool != kToolPen && _draft->tool != kToolText &&
        _draft->start == _draft->end)
        return markAt(_draft->start, _draft->tool);
    return std::nullopt;
}

void SelectionView::beginMarkGesture(MarkGrip grip) {
    _grip = grip;
    _pickedBefore = std::make_unique<Mark>(*_marks[*_picked]);
    _gesture = kGestureEditingMark;
    if (grip == MarkGrip::Body) platform_.toolkit.setCursor(Cursor::ClosedHand);
    refresh();
}

void SelectionView::dragMark(Point p) {
    if (!_picked || *_picked >= _marks.size() || !_pickedBefore) return;
    // As a mark being drawn, the part dragged stays inside the selection.
    const Point to = clampedInto(p, _selection);
    const double dx = to.x - _anchor.x, dy = to.y - _anchor.y;
    Mark& mark = *_marks[*_picked];
    // A click on the picked mark must not nudge it.
    if (sameMark(mark, *_pickedBefore) && std::hypot(dx, dy) < kClickTravel) return;
    mark = reshapedMark(*_pickedBefore, _grip, dx, dy);
    redisplayChanges();
}

void SelectionView::releaseMark() {
    if (_picked && *_picked < _marks.size() && _pickedBefore && !sameMark(*_marks[*_picked], *_pickedBefore)) {
        forgetRedo();
        _edits.changed(_marks, *_picked, std::move(_pickedBefore));
    }
    _pickedBefore.reset();
    _grip = MarkGrip::None;
    syncTools();
}

bool SelectionView::removePickedMark() {
    if (_gesture == kGestureEditingMark || !pickedMark()) return false;
    forgetRedo();
    _edits.remove(_marks, *_picked);
    _picked.reset();
    syncTools();
    view_->setNeedsDisplay();
    return true;
}

void SelectionView::recolorPickedMark() {
    Mark* mark = pickedMark();
    // Mosaic has no colour to change.
    if (!mark || !mark->color || _colorIndex >= _colors.size() || _gesture == kGestureEditingMark) return;
    if (*mark->color == _colors[_colorIndex]) return;
    auto before = std::make_unique<Mark>(*mark);
    mark->color = _colors[_colorIndex];
    forgetRedo();
    _edits.changed(_marks, *_picked, std::move(before));
    view_->setNeedsDisplayInRects({pickedArea()});
}

void SelectionView::finishRetyping(bool commit, const std::string& text) {
    const std::size_t index = *_retyping;
    _retyping.reset();
    if (!commit || index >= _marks.size() || !_marks[index]) return;
    Mark& mark = *_marks[index];
    if (mark.text == text) return;
    forgetRedo();
    // Emptied, the text is gone: as a new text typed empty leaves no mark.
    if (text.empty()) {
        _edits.remove(_marks, index);
        return;
    }
    auto before = std::make_unique<Mark>(mark);
    mark.text = text;
    _edits.changed(_marks, index, std::move(before));
}

void SelectionView::commitMark(std::unique_ptr<Mark> mark) {
    _marks.push_back(std::move(mark));
    forgetRedo();
}

void SelectionView::forgetRedo() {
    _undone.clear();
    _edits.forgetUndone();
}

Rect SelectionView::pickedArea() const {
    const Mark* mark = pickedMark();
    if (!mark) return kZeroRect;
    // The margin holds the paint beyond the mark's points, the frame and the handles.
    return insetRect(markFrame(*mark, textExtent(*mark)), -kMarkMargin, -kMarkMargin);
}

void SelectionView::drawPickedHandles(GraphicsContext& context) const {
    const Mark* mark = pickedMark();
    if (!mark || _gesture != kGestureIdle || _textField) return;
    // The box the handles stand on, where the mark itself does not draw it.
    if (mark->tool != kToolArrow && mark->tool != kToolRectangle) {
        const Rect frame = markFrame(*mark, textExtent(*mark));
        Path outline = Path::rect(mark->tool == kToolText ? insetRect(frame, -kTextFrameGap, -kTextFrameGap) : frame);
        outline.lineWidth = 1;
        context.strokePath(outline, kPickedFrame);
    }
    // Round, unlike the selection's square handles, so the two are told apart.
    for (const MarkHandle& handle : markHandles(*mark)) {
        const Path dot = Path::oval(
            {handle.at.x - kHandleRadius, handle.at.y - kHandleRadius, 2 * kHandleRadius, 2 * kHandleRadius});
        context.fillPath(dot, Color::white());
        context.strokePath(dot, kAccentGreen);
    }
}

}  // namespace korvani
