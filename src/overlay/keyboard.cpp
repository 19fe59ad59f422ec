// The arrow keys and C: the pointer and the selection's edges placed pixel by pixel,
// and the colour under the loupe copied.
#include <algorithm>
#include <optional>

#include "overlay/selection_view.h"

namespace korvani {

namespace {

// How far Shift takes the pointer or the selection at once, in pixels.
constexpr std::int64_t kLongStep = 10;
// More pointer warps than this are never under way at once.
constexpr std::size_t kRestsKept = 32;

// One pixel in the arrow's direction; none for any other key.
std::optional<PixelPoint> arrowStep(Key key) {
    switch (key) {
    case Key::Left:
        return PixelPoint{-1, 0};
    case Key::Right:
        return PixelPoint{1, 0};
    case Key::Up:
        return PixelPoint{0, -1};
    case Key::Down:
        return PixelPoint{0, 1};
    default:
        return std::nullopt;
    }
}

}  // namespace

Point SelectionView::pointerAt(Point p) {
    const Rect b = bounds();
    const bool over = p.x >= 0 && p.x <= b.width && p.y >= 0 && p.y <= b.height;
    _pointer = over ? std::optional<Point>(p) : std::nullopt;
    if (_keyPointer || _keyFocus) {
        const std::optional<PixelPoint> under = over ? pixelUnder(p) : std::nullopt;
        if (!under || std::find(_pointerRests.begin(), _pointerRests.end(), *under) == _pointerRests.end()) {
            // Moved by hand: the keys' placing is over.
            _keyPointer.reset();
            _keyFocus.reset();
            _pointerRests.clear();
        }
    }
    return _keyPointer && over ? pointOfPixel(*_keyPointer) : p;
}

bool SelectionView::precisionKey(const KeyEvent& event) {
    // A text being typed keeps its keys; C is a letter there.
    if (_textField) return false;
    const bool arrow = arrowStep(event.key).has_value();
    if (!arrow && event.key != Key::C) return false;
    if (arrow && !isEmpty(_selection)) return selectionKey(event);
    // The others act where the pointer is, which may be another display's overlay
    // while this one still has the keyboard.
    if (!_pointer && !_keyFocus && _pointerKeyElsewhere) {
        PointerKeyCallback elsewhere = _pointerKeyElsewhere;
        return elsewhere(event);
    }
    return pointerKey(event);
}

bool SelectionView::pointerKey(const KeyEvent& event) {
    if (_textField) return false;
    const Modifiers modifiers = event.modifiers & kShortcutModifiers;
    if (modifiers != Modifiers::None && modifiers != Modifiers::Shift) return false;
    if (event.key == Key::C) return copyColor(modifiers == Modifiers::Shift ? ColorFormat::Components : ColorFormat::Hex);

    const std::optional<PixelPoint> step = arrowStep(event.key);
    if (!step || !isEmpty(_selection) || _gesture != kGestureIdle) return false;
    std::optional<PixelPoint> from = _keyPointer;
    if (!from && _pointer) from = pixelUnder(*_pointer);
    if (!from) return false;
    const std::int64_t n = modifiers == Modifiers::Shift ? kLongStep : 1;
    const PixelPoint to{std::clamp<std::int64_t>(from->x + step->x * n, 0, std::int64_t(_pixels.width) - 1),
                        std::clamp<std::int64_t>(from->y + step->y * n, 0, std::int64_t(_pixels.height) - 1)};
    _keyPointer = to;

    // The real pointer follows as near as the window system lets it; where it cannot
    // move it (Wayland) the overlay's own pointer moves alone. Either way the keys'
    // pixel counts until the real pointer leaves the pixels the keys left it on.
    std::optional<PixelPoint> rest = _pointer ? pixelUnder(*_pointer) : std::nullopt;
    if (Panel* window = view_->window()) {
        const auto toView = [&](Point global) { return view_->convertFromWindow(window->convertPointFromScreen(global)); };
        const Point origin = toView({0, 0});
        const Point corner = pointOfPixel(to);
        const Point next = pointOfPixel({to.x + 1, to.y + 1});
        const Point middle{(corner.x + next.x) / 2, (corner.y + next.y) / 2};
        (void)platform_.displays.warpPointer({middle.x - origin.x, middle.y - origin.y});
        rest = pixelUnder(toView(platform_.displays.mouseLocation()));
    }
    noteRest(rest);
    updateHover(pointOfPixel(to));
    redisplayChanges();
    return true;
}

bool SelectionView::selectionKey(const KeyEvent& event) {
    const std::optional<PixelPoint> step = arrowStep(event.key);
    if (!step || _gesture != kGestureIdle) return false;
    enum class Part { Whole, BottomRight, TopLeft };
    Part part = Part::Whole;
    std::int64_t n = 1;
    const Modifiers modifiers = event.modifiers & kShortcutModifiers;
    if (modifiers == Modifiers::Shift) {
        n = kLongStep;
    } else if (modifiers == Modifiers::Ctrl) {
        part = Part::BottomRight;
    } else if (modifiers == (Modifiers::Ctrl | Modifiers::Shift)) {
        part = Part::TopLeft;
    } else if (modifiers != Modifiers::None) {
        return false;
    }

    const Rect p = pixelRect(_selection);
    if (isEmpty(p)) return false;
    const double W = _pixels.width, H = _pixels.height;
    const double dx = double(step->x * n), dy = double(step->y * n);
    double x0 = p.minX(), y0 = p.minY(), x1 = p.maxX(), y1 = p.maxY();
    switch (part) {
    case Part::Whole: {
        const double mx = std::clamp(dx, -x0, W - x1), my = std::clamp(dy, -y0, H - y1);
        x0 += mx, x1 += mx, y0 += my, y1 += my;
        break;
    }
    case Part::BottomRight:
        x1 = std::clamp(x1 + dx, x0 + 1, W);
        y1 = std::clamp(y1 + dy, y0 + 1, H);
        break;
    case Part::TopLeft:
        x0 = std::clamp(x0 + dx, 0.0, x1 - 1);
        y0 = std::clamp(y0 + dy, 0.0, y1 - 1);
        break;
    }
    _selection = pointsOfPixels({x0, y0, x1 - x0, y1 - y0});

    // The loupe shows the corner that moved; for a move, the one ahead of it.
    const bool ahead = step->x > 0 || step->y > 0;
    const bool bottomRight = part == Part::BottomRight || (part == Part::Whole && ahead);
    _keyFocus = bottomRight ? PixelPoint{std::int64_t(x1) - 1, std::int64_t(y1) - 1}
                            : PixelPoint{std::int64_t(x0), std::int64_t(y0)};
    noteRest(_pointer ? pixelUnder(*_pointer) : std::nullopt);
    refresh();
    return true;
}

bool SelectionView::historyKey(const KeyEvent& event) {
    if (_textField || !_historyStep || _gesture != kGestureIdle) return false;
    if ((event.modifiers & kShortcutModifiers) != Modifiers::None) return false;
    if (event.key != Key::Comma && event.key != Key::Period) return false;
    // The controller replaces this overlay from inside the call: call a copy.
    HistoryStepCallback step = _historyStep;
    step(event.key == Key::Comma ? HistoryStep::Older : HistoryStep::Newer);
    return true;
}

void SelectionView::noteRest(std::optional<PixelPoint> rest) {
    if (!rest) return;
    if (_pointerRests.size() >= kRestsKept) _pointerRests.erase(_pointerRests.begin());
    _pointerRests.push_back(*rest);
}

}  // namespace korvani
