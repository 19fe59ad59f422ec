// Pointer tracking, the window highlighted under the pointer and the cursor.
#include "overlay/selection_view.h"

namespace korvani {

namespace {

constexpr TrackingOptions kOverlayTrackingOptions{.enteredAndExited = true, .moved = true, .wholeView = true};

}  // namespace

void SelectionView::updateTrackingAreas() {
    if (_tracking) view_->removeTrackingArea(*_tracking);
    // The rectangle is ignored: the area follows the view's bounds.
    _tracking = view_->addTrackingArea(kZeroRect, kOverlayTrackingOptions);
}

void SelectionView::updateHover(Point p) {
    const Rect hover = isEmpty(_selection) ? windowAt(p) : kZeroRect;
    if (hover != _hover) {
        _hover = hover;
        redisplayChanges();
    }

    const std::uint64_t edges = edgesAt(p);
    Cursor cursor = Cursor::Crosshair;
    if (edges == kEdgeLeft || edges == kEdgeRight) {
        cursor = Cursor::ResizeLeftRight;
    } else if (edges == kEdgeTop || edges == kEdgeBottom) {
        cursor = Cursor::ResizeUpDown;
    } else if (edges == kEdgeNone && _tool == kToolAdjust && pointInRect(p, _selection)) {
        cursor = Cursor::OpenHand;
    }
    // The picked mark's handles take the press before the selection's edges do, and
    // with its own tool chosen so does the mark itself.
    if (const Mark* picked = pickedMark(); picked && pointInRect(p, _selection)) {
        switch (handleAt(*picked, p)) {
        case MarkGrip::Left:
        case MarkGrip::Right: cursor = Cursor::ResizeLeftRight; break;
        case MarkGrip::Top:
        case MarkGrip::Bottom: cursor = Cursor::ResizeUpDown; break;
        case MarkGrip::None:
            if (_tool != kToolAdjust && markContains(*picked, p, textExtent(*picked))) cursor = Cursor::OpenHand;
            break;
        default: cursor = Cursor::Crosshair; break;  // corners and arrow ends, as the selection's corners
        }
    }
    if (_toolbar && !_toolbar->isHidden() && pointInRect(p, _toolbar->frame())) cursor = Cursor::Arrow;
    platform_.toolkit.setCursor(cursor);
}

void SelectionView::highlightUnderPointer() {
    Panel* window = view_->window();
    if (!window) return;  // not on screen yet: nothing to convert the pointer into
    const Point inWindow = window->convertPointFromScreen(platform_.displays.mouseLocation());
    updateHover(pointerAt(view_->convertFromWindow(inWindow)));
    // The loupe may have come with the pointer even where the highlight stayed.
    if (furniture() != _shown) redisplayChanges();
}

void SelectionView::setWindows(WindowRectList windows) {
    _windows = std::move(windows);
    if (_gesture == kGestureIdle && isEmpty(_selection) && pointerIsOver()) highlightUnderPointer();
}

void SelectionView::mouseEntered(const MouseEvent& event) {
    updateHover(pointerAt(localPoint(event)));
    if (furniture() != _shown) redisplayChanges();
}

void SelectionView::mouseMoved(const MouseEvent& event) {
    const Point p = pointerAt(localPoint(event));
    if (_gesture == kGestureIdle) updateHover(p);
    if (furniture() != _shown) redisplayChanges();
}

void SelectionView::mouseExited(const MouseEvent&) {
    _pointer.reset();
    _keyPointer.reset();
    _keyFocus.reset();
    _hover = kZeroRect;
    redisplayChanges();
}

}  // namespace korvani
