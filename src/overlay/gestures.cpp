// Press, drag and release of the left button: selecting a window, spanning, moving
// and resizing the selection, and drawing marks inside it.
#include <algorithm>
#include <cmath>
#include <memory>

#include "annotate/mosaic.h"
#include "overlay/selection_view.h"

namespace korvani {

namespace {

Point clamped(Point p, double minX, double maxX, double minY, double maxY) {
    return {std::max(std::min(p.x, maxX), minX), std::max(std::min(p.y, maxY), minY)};
}

// x in view points on a display of `points` points and `pixels` pixels, moved onto
// the display's border when it lies on its first or last pixel.
double reachingBorder(double x, double points, double pixels) {
    if (!(pixels >= 1) || !(points > 0)) return x;
    const double pixel = x * pixels / points;
    if (pixel < 1 - kPixelGridTolerance) return 0;
    if (pixel > pixels - 1 - kPixelGridTolerance) return points;
    return x;
}

// `points` widened to whole pixels of a display of `extent` points and `pixels` pixels:
// at a fractional scale a point is not a whole number of pixels.
double wholePixels(double points, double extent, double pixels) {
    if (!(pixels >= 1) || !(extent > 0)) return points;
    const double perPoint = pixels / extent;
    return std::ceil(points * perPoint - kPixelGridTolerance) / perPoint;
}

}  // namespace

Point SelectionView::reachingBorders(Point p) const {
    const Rect b = bounds();
    return {reachingBorder(p.x, b.width, _pixels.width), reachingBorder(p.y, b.height, _pixels.height)};
}

void SelectionView::mouseDown(const MouseEvent& event) {
    finishText(true);
    if (Panel* window = view_->window()) {
        window->makeKeyWindow();
        window->makeFirstResponder(view_.get());
    }
    // Called on every press, even one that starts nothing: the other displays give
    // up their selections as soon as this one is touched.
    if (_beganSelection) {
        BeganSelectionCallback began = _beganSelection;
        began(*this);
    }

    _anchor = pointerAt(localPoint(event));
    _keyFocus.reset();
    _initial = _selection;
    const bool insideSelection = pointInRect(_anchor, _selection);
    if (pressOnMarks(event.clickCount)) return;

    if (_tool == kToolAdjust || isEmpty(_selection)) {
        _edges = edgesAt(_anchor);
        if (event.clickCount == 2 && insideSelection) {
            // The view may be gone once the copy is delivered: touch nothing after it.
            copySelection();
            return;
        }
        if (_edges != kEdgeNone) {
            _gesture = kGestureResizing;
        } else if (insideSelection) {
            _gesture = kGestureMoving;
            platform_.toolkit.setCursor(Cursor::ClosedHand);
        } else {
            _gesture = kGesturePressed;
            _selection = kZeroRect;
            _hover = windowAt(_anchor);
        }
        refresh();
        return;
    }

    if (!insideSelection) return;
    auto mark = std::make_unique<Mark>();
    mark->tool = _tool;
    if (_colorIndex < _colors.size()) mark->color = _colors[_colorIndex];
    mark->start = _anchor;
    mark->end = _anchor;
    _draft = std::move(mark);

    if (_tool == kToolMosaic && !_mosaic) {
        const Rect b = bounds();
        _mosaic = makeMosaic(platform_.graphics, _frozen, b.width, b.height);
    }
    if (_tool == kToolText) {
        // The draft waits for finishText; no gesture runs while the field is open.
        beginTextAt(_anchor);
        return;
    }
    if (_tool == kToolPen) {
        _draft->stroke = std::make_shared<Path>();
        _draft->stroke->moveTo(_anchor);
    }
    _gesture = kGestureAnnotating;
    refresh();
}

void SelectionView::mouseDragged(const MouseEvent& event) {
    const Rect b = bounds();
    const double W = b.width, H = b.height;
    const Point p = pointerAt(clamped(localPoint(event), 0, W, 0, H));

    if (_gesture == kGestureEditingMark) {
        dragMark(p);
        return;
    }
    if (_gesture == kGestureAnnotating) {
        std::vector<Rect> strokeStep;
        if (_draft) {
            const Rect& s = _selection;
            const Point end = clamped(p, s.minX(), s.maxX(), s.minY(), s.maxY());
            _draft->end = end;
            // A resting pointer must not grow the stroke.
            if (_draft->stroke && end != _draft->stroke->currentPoint()) {
                // Only the new piece of a pen stroke changes the picture.
                strokeStep.push_back(intersectionRect(
                    insetRect(rectSpanning(_draft->stroke->currentPoint(), end), -kMarkMargin, -kMarkMargin), s));
                _draft->stroke->lineTo(end);
            }
        }
        // The toolbar is hidden throughout: only the marks need drawing again.
        if (_draft && _draft->stroke) {
            view_->setNeedsDisplayInRects(strokeStep);
            _shown = furniture();
        } else {
            redisplayChanges();
        }
        return;
    }

    const double dx = p.x - _anchor.x;
    const double dy = p.y - _anchor.y;
    // Once the press is a drag, its release picks nothing.
    if (std::hypot(dx, dy) >= kClickTravel) _pickOnRelease.reset();

    if (_gesture == kGesturePressed) {
        if (std::hypot(dx, dy) < kClickTravel) {
            refresh();
            return;
        }
        _gesture = kGestureDrawing;
        _hover = kZeroRect;
    }

    const Rect& i = _initial;
    switch (_gesture) {
    case kGestureMoving:
        _selection = {std::max(std::min(i.x + dx, W - i.width), 0.0), std::max(std::min(i.y + dy, H - i.height), 0.0),
                      i.width, i.height};
        break;
    case kGestureDrawing:
        // A pointer position is the corner at the top-left of the pixel under it, so
        // the far border of the display is reached from its last pixel.
        _selection = rectSpanning(reachingBorders(_anchor), reachingBorders(p));
        break;
    case kGestureResizing: {
        // A grabbed edge stops 1 point short of the opposite one (whole pixels short, at a
        // fractional scale) and at the view's border, and reaches that border when the
        // pointer is on the display's outermost pixel.
        const double gapX = wholePixels(1, W, _pixels.width), gapY = wholePixels(1, H, _pixels.height);
        const Point edge = reachingBorders(p);
        const double L = i.minX(), R = i.maxX(), T = i.minY(), B = i.maxY();
        const double toLeft = edge.x == 0 ? -L : dx, toRight = edge.x == W ? W - R : dx;
        const double toTop = edge.y == 0 ? -T : dy, toBottom = edge.y == H ? H - B : dy;
        const double left = (_edges & kEdgeLeft) ? std::max(std::min(L + toLeft, R - gapX), 0.0) : L;
        const double right = (_edges & kEdgeRight) ? std::max(std::min(R + toRight, W), left + gapX) : R;
        const double top = (_edges & kEdgeTop) ? std::max(std::min(T + toTop, B - gapY), 0.0) : T;
        const double bottom = (_edges & kEdgeBottom) ? std::max(std::min(B + toBottom, H), top + gapY) : B;
        _selection = rectSpanning({left, top}, {right, bottom});
        break;
    }
    default:
        break;
    }
    refresh();
}

void SelectionView::mouseUp(const MouseEvent& event) {
    const Rect b = bounds();
    std::optional<std::size_t> clicked;
    if (_gesture == kGestureAnnotating) {
        // The release point counts as the last drag.
        mouseDragged(event);
        clicked = clickedMark(clamped(localPoint(event), 0, b.width, 0, b.height));
        // A pen click leaves a dot; any other shape needs extent to be a mark.
        if (_draft && (_draft->tool == kToolPen || _draft->start != _draft->end)) commitMark(std::move(_draft));
        _draft.reset();
        syncTools();
    } else if (_gesture == kGesturePressed) {
        _selection = _hover;
    } else if (_gesture == kGestureEditingMark) {
        mouseDragged(event);
        releaseMark();
    } else if (_gesture == kGestureMoving) {
        clicked = clickedMark(clamped(localPoint(event), 0, b.width, 0, b.height));
    }
    _pickOnRelease.reset();
    _gesture = kGestureIdle;
    _hover = kZeroRect;
    if (clicked) pickMark(clicked);
    refresh();
    updateHover(pointerAt(localPoint(event)));
}

}  // namespace korvani
