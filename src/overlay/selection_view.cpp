/*
 * Builds the overlay's view and keeps its toolbar, buttons and text field in step with the shared
 * selection state. Construction stores the picture, windows and palette, builds the bar and takes
 * a first snapshot of what is shown. After that, code that changes tools, marks or colour calls
 * syncTools, and code that changes the selection or gesture calls refresh, which places the bar
 * and asks for a redraw. The geometry queries work in view points, and pixelRect converts them to
 * pixels of the frozen picture.
 */
#include "overlay/selection_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "annotate/export.h"

namespace korvani {

namespace {

constexpr Color kToolbarBackground = Color::grey(0.12, 0.98);
constexpr double kToolbarCornerRadius = 7;
constexpr double kToolbarSpacing = 3;
constexpr double kToolbarInset = 6;
constexpr Color kSelectedToolBackground = Color::grey(1, 0.2);
constexpr Color kColorButtonBackground = Color::grey(0.48, 0.6);

// Snaps only near misses: 299.9999 becomes 300, while 299.5 stays and is left for the caller to
// round.
double onPixelGrid(double v) {
    const double whole = std::round(v);
    return std::abs(v - whole) < kPixelGridTolerance ? whole : v;
}

std::string colorToolTip(std::uint64_t index) {
    const char* name = index < kAnnotationColorNames.size() ? kAnnotationColorNames[index] : "";
    return std::string("标注颜色：") + name + "（点按切换）";
}

}  // namespace

SelectionView::SelectionView(Platform& platform, std::unique_ptr<View> view)
    : platform_(platform), view_(std::move(view)) {
    view_->setDelegate(this);
}

SelectionView::~SelectionView() {
    // Runs before view_ is destroyed as a member, so the platform view cannot call back into a
    // half-destroyed object.
    view_->setDelegate(nullptr);
}

std::unique_ptr<SelectionView> SelectionView::initWithFrame(Platform& platform, const Rect& frame, Image image,
                                                            WindowRectList windows) {
    std::unique_ptr<View> platformView = platform.toolkit.createView(frame);
    if (!platformView) return nullptr;
    // The constructor is private, which rules out std::make_unique here.
    std::unique_ptr<SelectionView> self(new SelectionView(platform, std::move(platformView)));

    // The size is read first because the next line moves the image away.
    self->_pixels = Size{static_cast<double>(image.width()), static_cast<double>(image.height())};
    self->_frozen = std::move(image);
    self->_windows = std::move(windows);
    self->_colors.assign(kAnnotationColors.begin(), kAnnotationColors.end());
    // The callback holds on to the graphics alone, not this view, and renders from the snapshot it
    // is handed.
    self->_exportAhead = std::make_unique<ExportAhead>(
        platform.scheduler,
        [&graphics = platform.graphics](const ExportSnapshot& s, const std::atomic<bool>& cancelled) {
            return renderSelection(graphics, s.frozen, s.marks, s.mosaic, s.pixelRect, s.viewBounds, &cancelled);
        },
        kExportAheadStillness);

    self->_toolbar = platform.toolkit.createStackView();
    if (StackView* bar = self->_toolbar.get()) {
        bar->setSpacing(kToolbarSpacing);
        bar->setEdgeInsets(kToolbarInset, kToolbarInset, kToolbarInset, kToolbarInset);
        bar->setDarkAppearance(true);
        bar->setLayerBackgroundColor(kToolbarBackground);
        bar->setCornerRadius(kToolbarCornerRadius);
        bar->setHidden(true);
        self->view_->addSubview(*bar);
    }
    // The order matters: syncTools styles the buttons that buildToolbar creates, and _shown then
    // becomes the state that later redraw requests are compared with.
    self->buildToolbar();
    self->syncTools();
    self->_shown = self->furniture();
    return self;
}

Rect SelectionView::windowAt(Point p) const {
    // The list is front-most first, so the first hit is the window seen at the point.
    for (const Rect& window : _windows) {
        if (pointInRect(p, window)) return window;
    }
    return kZeroRect;
}

std::uint64_t SelectionView::edgesAt(Point p) const {
    const Rect& s = _selection;
    if (isEmpty(s) || !pointInRect(p, insetRect(s, -kEdgeGrabDistance, -kEdgeGrabDistance))) return kEdgeNone;

    std::uint64_t edges = kEdgeNone;
    // Only the edge of the nearer half is tested, so a narrow selection never reports left and
    // right together. With edges at 100 and 108, x = 103 is within 5 of both but lies left of 104,
    // giving kEdgeLeft.
    const bool leftHalf = p.x < s.minX() + s.width * 0.5;
    if (std::abs(p.x - (leftHalf ? s.minX() : s.maxX())) <= kEdgeGrabDistance) edges |= leftHalf ? kEdgeLeft : kEdgeRight;
    const bool topHalf = p.y < s.minY() + s.height * 0.5;
    if (std::abs(p.y - (topHalf ? s.minY() : s.maxY())) <= kEdgeGrabDistance) edges |= topHalf ? kEdgeTop : kEdgeBottom;
    return edges;
}

Point SelectionView::localPoint(const MouseEvent& event) const {
    return view_->convertFromWindow(event.locationInWindow);
}

Rect SelectionView::pixelRect(const Rect& r) const {
    const Rect b = bounds();
    const double sx = _pixels.width / b.width;
    const double sy = _pixels.height / b.height;
    // Points on the pixel grid come back from a fractional scale a hair off it
    // (200 * (1 / 1.5) * 1.5); widening that noise would add a whole pixel.
    const double x0 = onPixelGrid(r.minX() * sx), x1 = onPixelGrid(r.maxX() * sx);
    const double y0 = onPixelGrid(r.minY() * sy), y1 = onPixelGrid(r.maxY() * sy);
    const Rect scaled{x0, y0, x1 - x0, y1 - y0};
    // Partly covered pixels count whole: at scale 1.5, x from 10 to 21 scales to 15 to 31.5 and
    // becomes 15 to 32. The intersection then keeps the result inside the picture.
    return intersectionRect(integralRect(scaled), Rect{0, 0, _pixels.width, _pixels.height});
}

void SelectionView::refresh() {
    if (_toolbar) {
        const bool shown = !isEmpty(_selection) && _gesture == kGestureIdle;
        _toolbar->setHidden(!shown);
        if (shown) {
            const Rect b = bounds();
            const double W = b.width, H = b.height;
            const Size fitting = _toolbar->fittingSize();
            const Rect& s = _selection;
            const double w = std::min(W, fitting.width);
            const double h = fitting.height;
            // Right-aligned with the selection, but pushed right when that would start left of the
            // view.
            const double x = std::max(std::min(s.maxX() - w, W - w), 0.0);
            double y = s.maxY() + kToolbarGap;
            if (y + h > H) {
                // No room below, so the bar goes above, or inside the bottom edge when there is
                // none there either. With H = 800, h = 40 and a gap of 7, a selection from 0 to
                // 800 puts it at 753.
                y = s.minY() >= h + kToolbarGap ? s.minY() - h - kToolbarGap : s.maxY() - h - kToolbarGap;
            }
            y = std::max(std::min(y, H - h), 0.0);
            _toolbar->setFrame(Rect{x, y, w, h});
        }
    }
    redisplayChanges();
}

void SelectionView::syncTools() {
    for (Button* button : _toolButtons) {
        const bool selected = button->tag() == _tool;
        button->setLayerBackgroundColor(selected ? std::optional<Color>(kSelectedToolBackground) : std::nullopt);
        button->setContentTintColor(selected ? kAccentGreen : Color::white());
        button->setAccessibilityValue(selected);
    }
    if (_colorButton) {
        // An index outside the palette leaves the previous tint in place.
        if (_colorIndex < _colors.size()) _colorButton->setContentTintColor(_colors[_colorIndex]);
        _colorButton->setToolTip(colorToolTip(_colorIndex));
        _colorButton->setLayerBackgroundColor(kColorButtonBackground);
    }
    // Undo has two sources, marks that can be taken off and recorded edits; either one enables the
    // button, and redo mirrors this.
    if (_undo) _undo->setEnabled(!_marks.empty() || _edits.canUndo());
    if (_redo) _redo->setEnabled(!_undone.empty() || _edits.canRedo());
    noteExportInputs();
}

void SelectionView::finishText(bool commit) {
    if (!_textField) return;
    // Taken first, so whatever removing the field sets off finds no open field.
    std::unique_ptr<TextField> field = std::move(_textField);
    const std::string text = field->stringValue();
    if (_draft) _draft->text = text;
    // Detached before removal, so the closing field sends no command back here.
    field->setDelegate(nullptr);
    field->removeFromSuperview();

    // A retyped mark already sits in _marks and is changed there; only a new text arrives as a
    // draft, and an empty one is dropped.
    if (_retyping) {
        finishRetyping(commit, text);
    } else if (commit && !text.empty() && _draft) {
        commitMark(std::move(_draft));
    }
    _draft.reset();
    if (Panel* window = view_->window()) window->makeFirstResponder(view_.get());
    syncTools();
    view_->setNeedsDisplay();
}

void SelectionView::clearSelection() {
    // Must come before the reset: it discards the open field without committing, so its text
    // leaves no mark behind.
    finishText(false);
    _marks.clear();
    _undone.clear();
    _edits.clear();
    _picked.reset();
    _draft.reset();
    _tool = kToolAdjust;
    syncTools();
    _hover = kZeroRect;
    _selection = kZeroRect;
    _keyFocus.reset();
    _gesture = kGestureIdle;
    // Runs last, when the selection is empty, so the toolbar is hidden. The chosen colour survives
    // the reset.
    refresh();
}

}  // namespace korvani
