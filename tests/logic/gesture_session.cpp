/*
 * Drives the capture controller on the fake platform with random weighted actions and stops at the
 * first broken rule. The constructor sets up the fake and a random desktop; run() opens a capture
 * and then alternates step(), which performs one action, with brokenRule(), which inspects the
 * overlays. Actions share pointer_, the overlay holding the pressed button (grabbed_) and the one
 * under the pointer (hovered_). Both hold raw view pointers tagged with the controller's
 * generation, and runMainQueue() drops those of ended captures. covered_ pairs by index with the
 * controller's panels, so it is set when a capture opens and not when the displays change.
 */
#include "logic/gesture_session.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace korvani::test {
namespace {

using detail::fakeView;
using detail::text;

// With this cap the 41st line pushes out the oldest one, unless keepAllSteps() was called.
constexpr std::size_t kRecentSteps = 40;

// Draws nothing and writes what it finds into an optional owned by BlankGraphics, so a finding
// outlives the context that made it. The context must not outlive that BlankGraphics.
class BlankContext : public BitmapContext {
public:
    BlankContext(std::uint32_t width, std::uint32_t height, std::optional<std::string>& nonFinite)
        : width_(width), height_(height), nonFinite_(nonFinite) {}

    void save() override { ++depth_; }
    // The depth is compared before it is lowered: after one save it is 1, so the first restore
    // passes, and a second one sees 0 and is flagged.
    void restore() override {
        if (depth_-- == 0) flag("a restore without a save");
    }
    void clipToRect(const Rect& r) override { check(r, "clip"); }
    void translate(double dx, double dy) override { check(Point{dx, dy}, "translate"); }
    void scale(double sx, double sy) override { check(Point{sx, sy}, "scale"); }
    void fillPath(const Path& path, Color) override { check(path, "fill"); }
    void strokePath(const Path& path, Color) override { check(path, "stroke"); }
    void fillRect(const Rect& r, Color) override { check(r, "fill rect"); }
    void fillRoundedRect(const Rect& r, double, Color) override { check(r, "rounded rect"); }
    void drawImage(const Image& image, const Rect& dest, Interpolation, CompositeMode) override {
        check(dest, "image");
        if (image.isNull()) flag("a null image drawn");
    }
    void drawText(const std::string&, Point topLeft, const Font&, Color) override { check(topLeft, "text"); }
    // Made-up metrics that depend on the byte count alone: "abc" at size 10 measures 18 by 12. A
    // UTF-8 character of three bytes counts three times, and a line break adds no height.
    [[nodiscard]] Size measureText(const std::string& s, const Font& font) override {
        return {0.6 * font.size * double(s.size()), 1.2 * font.size};
    }
    [[nodiscard]] std::uint32_t pixelWidth() const override { return width_; }
    [[nodiscard]] std::uint32_t pixelHeight() const override { return height_; }
    // A plain picture of the context's full size is enough, since exporting() compares the width
    // and height of what was delivered and not its colours.
    [[nodiscard]] std::optional<Image> makeImage() override { return fake::solidImage(width_, height_, 0x808080); }

private:
    // Keeps the first finding, as later ones are often just its consequences.
    void flag(const std::string& what) {
        if (!nonFinite_) nonFinite_ = what;
    }
    void check(Point p, const char* what) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) flag(std::string(what) + " at " + text(p));
    }
    // Origin and size are tested apart, so an infinite width is caught even when the origin is
    // finite. The message then shows width and height as if they were a point.
    void check(const Rect& r, const char* what) {
        check(r.origin(), what);
        check(Point{r.width, r.height}, what);
    }
    // Tests both fields of an element without looking at its kind, so a field that the element
    // does not use has to be finite as well.
    void check(const Path& path, const char* what) {
        for (const Path::Element& e : path.elements()) {
            check(e.p, what);
            check(e.r, what);
        }
    }

    std::uint32_t width_, height_;
    int depth_ = 0;
    std::optional<std::string>& nonFinite_;
};

}  // namespace

std::unique_ptr<BitmapContext> BlankGraphics::createBitmapContext(std::uint32_t width, std::uint32_t height) {
    return std::make_unique<BlankContext>(width, height, nonFinite);
}

// Every random choice draws from rng_ in turn, so adding or removing a single draw shifts all
// later choices of the same seed. The folders are set before the controller exists, and the
// pointer starts at the middle pixel of the first monitor, which requires a desktop with at least
// one.
GestureSession::GestureSession(std::uint64_t seed, const std::string& folder) : rng_(seed), folder_(folder) {
    fake_.files().setTemporaryDirectory(folder);
    fake_.files().setDownloadsDirectory(folder);
    app_ = std::make_shared<CaptureApp>(fake_.platform());
    fake_.app().setDelegate(app_.get());
    desktop_ = randomDesktop(rng_, nextDisplayNumber_);
    // The start number goes 1, 4, 7 and so on, so a desktop that takes at most three numbers
    // shares none with the one before it.
    nextDisplayNumber_ += 3;
    setDesktop(fake_, desktop_);
    const Monitor& first = desktop_.monitors.front();
    pointer_ = first.global(std::int64_t(first.pixelWidth / 2), std::int64_t(first.pixelHeight / 2));
}

// The fake application holds the delegate as a raw pointer. app_ is declared after fake_ and so is
// released first; without this line the fake would be left with a pointer to a released
// controller.
GestureSession::~GestureSession() { fake_.app().setDelegate(nullptr); }

// A rule broken inside a step is kept, and brokenRule() is asked only when the step itself found
// nothing. On a failure it returns at once, without the closing gestures, so the last noted step
// is the one that failed.
std::optional<std::string> GestureSession::run(int steps) {
    startCapture();
    for (int i = 0; i < steps && !broken_; ++i) {
        ++stepIndex_;
        step();
        if (!broken_) broken_ = brokenRule();
    }
    if (broken_) return broken_;
    // The session ends as the user ends it: the button let go, the capture cancelled.
    note("the end");
    // The release has to come before the main queue runs: grabbed_ may belong to a capture already
    // ended, whose views last only until then.
    if (grabbed_) dragOrRelease(pointer_, true);
    if (app_->selecting) app_->endSelection();
    runMainQueue();
    // Panels and widgets can be counted only now, because those of an ended capture stay alive
    // until the queue has run.
    if (!fake_.toolkit().panels().empty()) return "overlay panels outlived the capture";
    if (fake_.toolkit().liveWidgets() != 0)
        return std::to_string(fake_.toolkit().liveWidgets()) + " widgets outlived the capture";
    return brokenRule();
}

std::string GestureSession::recentSteps() const {
    std::string out;
    for (const std::string& s : steps_) out += "  " + s + "\n";
    return out;
}

// Callers note an action before sending it to the overlay, so if the program dies inside the
// action, its line is already the last one. The opening capture is numbered #0, as stepIndex_
// first rises in the loop.
void GestureSession::note(std::string line) {
    steps_.push_back("#" + std::to_string(stepIndex_) + " " + std::move(line));
    if (!keepAllSteps_ && steps_.size() > kRecentSteps) steps_.pop_front();
}

// Performs one action from one of three tables: no capture open, a button held down, or a capture
// open with the button free. What a table offers keeps the input plausible; for instance, no
// second press comes while a button is held.
void GestureSession::step() {
    using Step = std::pair<int, std::function<void()>>;
    // Picks an action in proportion to its weight by walking the table and subtracting. With
    // weights 60, 15, 0, 8, 4 the total is 87; a roll of 70 fails against 60, leaves 10, and 10 is
    // below 15, so the second action runs. A weight of 0 can never be chosen, as no roll is below
    // it. The total must be above zero.
    const auto play = [this](const std::vector<Step>& steps) {
        int total = 0;
        for (const Step& s : steps) total += s.first;
        int roll = int(rng_.below(std::uint64_t(total)));
        for (const Step& s : steps) {
            if (roll < s.first) return s.second();
            roll -= s.first;
        }
    };
    const auto focusLost = [this] {
        note("another program takes the focus");
        fake_.app().resignActive();
    };
    if (!app_->selecting) {
        return play({
            {60, [this] { startCapture(); }},
            {15, [this] { hover(randomTarget()); }},
            // Events queued for an overlay that has just gone may still arrive.
            {grabbed_ ? 25 : 0, [this] { dragOrRelease(randomTarget(), rng_.chance(0.3)); }},
            {8, [this] { runMainQueue(); }},
            {4, [this] { changeDisplays(); }},
        });
    }
    if (!grabbed_ && rng_.chance(0.5)) {
        // A field being typed in takes the keys for a while.
        if (std::optional<Target> t = selectingOverlay(); t && t->view->_textField) return typeText();
    }
    if (grabbed_) {
        return play({
            {55, [this] { dragOrRelease(randomTarget(), false); }},
            // A small step from where the pointer is: clicks that travel a little.
            {12, [this] {
                 // Moves by up to 2 points each way in halves: a draw of 3 gives 1.5, since the
                 // cast comes before the division.
                 const double dx = double(rng_.between(-4, 4)) / 2, dy = double(rng_.between(-4, 4)) / 2;
                 dragOrRelease({pointer_.x + dx, pointer_.y + dy}, rng_.chance(0.3));
             }},
            {25, [this] { dragOrRelease(rng_.chance(0.3) ? pointer_ : randomTarget(), true); }},
            {2, [this] { changeDisplays(); }},
            {1, [this] { key(Key::Escape, Modifiers::None); }},
            {1, [this] { key(Key::Return, Modifiers::None); }},
            {2, [this] { drawOverlays(); }},
            {1, focusLost},
            {1, [this] { startCapture(); }},  // the shortcut, while the capture is open
        });
    }
    static const std::vector<KeyCombination> keys{
        {Key::Z, Modifiers::Ctrl}, {Key::Z, Modifiers::Ctrl | Modifiers::Shift}, {Key::A, Modifiers::None},
        {Key::Left, Modifiers::None}, {Key::Z, Modifiers::Alt}, {Key::Tab, Modifiers::None},
    };
    // The keys and buttons that end the capture come far less often than the others.
    static const std::vector<KeyCombination> endingKeys{
        {Key::Return, Modifiers::None}, {Key::KeypadEnter, Modifiers::Keypad},
        {Key::Escape, Modifiers::None}, {Key::C, Modifiers::Ctrl},
        {Key::C, Modifiers::Ctrl | Modifiers::CapsLock}, {Key::C, Modifiers::Ctrl | Modifiers::Shift},
        {Key::S, Modifiers::Ctrl},
    };
    // The numbers given to clickButton() are its own index scheme: 0 to 6 choose a tool, 7 the
    // colour, 8 and 9 undo and redo, 10 to 13 the buttons that end the capture. The weights add up
    // to 102, so those last four together come about once in a hundred of these steps.
    play({
        {8, [this] { hover(randomTarget()); }},
        {30, [this] { press(randomTarget()); }},
        {7, [this] {
             const KeyCombination& k = rng_.pick(keys);
             key(k.key, k.modifiers);
         }},
        {2, [this] {
             const KeyCombination& k = rng_.pick(endingKeys);
             key(k.key, k.modifiers);
         }},
        {20, [this] { clickButton(std::size_t(rng_.below(7))); }},
        {3, [this] { clickButton(7); }},
        {4, [this] { clickButton(8 + std::size_t(rng_.below(2))); }},
        {1, [this] { clickButton(10 + std::size_t(rng_.below(4))); }},
        {6, [this] { typeText(); }},
        {8, [this] { undoThenRedo(); }},
        {1, [this] { changeDisplays(); }},
        {4, [this] { drawOverlays(); }},
        {3, [this] { runMainQueue(); }},
        {2, focusLost},
        {1, [this] {
             if (auto t = overlayAt(pointer_)) {
                 note("right click");
                 fakeView(*t->view).sendRightMouseDown(onPixels(t->monitor, pointer_));
             }
         }},
        {1, [this] { doubleClick(); }},
        {1, [this] { startCapture(); }},
    });
}

// Clicks twice at a point inside the selection, at 0 to 99 percent of its width and height, so the
// far edges are never hit: a width of 200 gives at most 198.
void GestureSession::doubleClick() {
    std::optional<Target> t = selectingOverlay();
    if (!t) return press(randomTarget());
    const Rect& s = t->view->_selection;
    const Point global{t->monitor.screen.frame.x + s.minX() + s.width * double(rng_.below(100)) / 100,
                       t->monitor.screen.frame.y + s.minY() + s.height * double(rng_.below(100)) / 100};
    press(global);
    dragOrRelease(global, true);
    // The first click is a full press and release and may have changed things, so the second is
    // sent only if the same view still lies under the point.
    std::optional<Target> again = overlayAt(global);
    if (!again || again->view != t->view) return;
    const Point at = onPixels(t->monitor, global);
    note("second click at " + text(at));
    // Worked out before the click is sent, because the click may end the capture and take the
    // selection with it. A copy is demanded only with the adjust tool and a point inside the
    // selection.
    const bool copies = t->view->_tool == kToolAdjust && pointInRect(at, t->view->_selection);
    grabbed_ = t;
    exporting(*t, kExportCopy, copies, [&] { fakeView(*t->view).sendMouseDown(at, 2); });
}

void setDesktop(fake::FakePlatform& fake, const Desktop& desktop) {
    std::vector<Screen> screens;
    for (const Monitor& m : desktop.monitors) screens.push_back(m.screen);
    fake.displays().setScreens(screens);
    fake.displays().setWindowList(desktop.windows);
    fake::FakeScreenCapture& capture = fake.capture();
    capture.setSupportsAsyncCapture(false);
    // Each display gets a picture of its own pixel size in a colour of its own: display 1 is
    // 0x203041, display 2 is 0x203042.
    for (const Monitor& m : desktop.monitors)
        capture.setDisplayImage(m.screen.displayNumber,
                                fake::solidImage(m.pixelWidth, m.pixelHeight, 0x203040 + m.screen.displayNumber));
}

// Handles two cases: with a capture open, the shortcut must leave its generation unchanged and
// nothing else here is touched; otherwise the panels must be there as soon as the call returns,
// one for each monitor of the desktop.
void GestureSession::startCapture() {
    fake_.displays().setMouseLocation(pointer_);
    const bool wasOpen = app_->selecting;
    const std::uint64_t generation = app_->generation;
    note(wasOpen ? "the shortcut again" : "the shortcut");
    app_->startCapture();
    if (wasOpen) {
        if (app_->generation != generation) broken_ = "the shortcut restarted an open capture";
        return;
    }
    if (!app_->panels || app_->panels->size() != desktop_.monitors.size()) {
        broken_ = "the capture does not cover every display";
        return;
    }
    // A copy, because changeDisplays() replaces desktop_ while overlays of the earlier layout may
    // still be alive. Lookups by panel index rely on this order.
    covered_ = desktop_.monitors;
    std::string layout = "covers";
    for (const Monitor& m : covered_) layout += "  " + text(m);
    note(layout);
    // The old hover belongs to an earlier capture. grabbed_ is left alone, so a button pressed
    // there can still be released to it.
    hovered_.reset();
}

// Installs the new desktop before announcing it, so that whoever reacts to the announcement finds
// the new screens. covered_ keeps the old monitors. This can also run in the middle of a save,
// when exporting() schedules it for the time the dialog is open.
void GestureSession::changeDisplays() {
    desktop_ = randomDesktop(rng_, nextDisplayNumber_);
    nextDisplayNumber_ += 3;
    setDesktop(fake_, desktop_);
    note("the displays change");
    fake_.app().changeScreenParameters();
    if (app_->selecting) broken_ = "a display change left the capture open";
}

void GestureSession::runMainQueue() {
    note("the main queue runs");
    fake_.scheduler().runMainQueue();
    // The overlays of ended captures are gone now.
    if (grabbed_ && grabbed_->generation != app_->generation) grabbed_.reset();
    if (hovered_ && hovered_->generation != app_->generation) hovered_.reset();
}

// Favours places where edge cases live: of 100 draws 30 fall anywhere on a monitor, 12 at its
// borders, 33 about the selection, 10 about a window, 10 far outside and 5 anywhere in the extent.
// If there is no selection or window to aim at, the random pixel drawn at the start is used
// instead.
Point GestureSession::randomTarget() {
    const std::vector<Monitor>& monitors = app_->panels ? covered_ : desktop_.monitors;
    const std::size_t index = std::size_t(rng_.below(monitors.size()));
    const Monitor& m = monitors[index];
    const std::int64_t W = m.pixelWidth, H = m.pixelHeight;
    std::int64_t kx = rng_.between(0, W - 1), ky = rng_.between(0, H - 1);
    const std::uint64_t kind = rng_.below(100);
    const Rect& e = desktop_.extent;
    if (kind < 30) {
        // Anywhere on the monitor.
    } else if (kind < 42) {
        // Its first or last pixel, the border itself, or one pixel beyond.
        const std::vector<std::int64_t> xs{0, 1, W - 1, W, -1}, ys{0, 1, H - 1, H, -1};
        // 0 moves only x to a border, 1 only y, and 2 both, which aims at the corners. An axis
        // left alone keeps its random pixel.
        const std::uint64_t axes = rng_.below(3);
        if (axes != 1) kx = rng_.pick(xs);
        if (axes != 0) ky = rng_.pick(ys);
    } else if (kind < 75) {
        // About the selection's edges, where resizing takes hold, or inside it.
        if (auto t = selectingOverlay()) {
            const Monitor& sm = t->monitor;
            const Rect& s = t->view->_selection;
            const double scale = sm.screen.backingScaleFactor;
            // Edges go from points to pixels: 100.5 at scale 2 becomes 201.
            const std::int64_t px[] = {std::llround(s.minX() * scale), std::llround(s.maxX() * scale)};
            const std::int64_t py[] = {std::llround(s.minY() * scale), std::llround(s.maxY() * scale)};
            // Each axis is within 8 pixels of an edge in 70 percent of cases, so about half the
            // targets (0.7 times 0.7) are near a corner and 9 percent lie between the edges on
            // both axes.
            kx = rng_.chance(0.7) ? px[rng_.below(2)] + rng_.between(-8, 8) : rng_.between(px[0], px[1]);
            ky = rng_.chance(0.7) ? py[rng_.below(2)] + rng_.between(-8, 8) : rng_.between(py[0], py[1]);
            // Uses the selection's own monitor, which need not be the one drawn at the top.
            return sm.global(kx, ky);
        }
    } else if (kind < 85) {
        // On a window's edge or inside it.
        if (app_->panels && index < app_->panels->size()) {
            const WindowRectList& windows = (*app_->panels)[index]->overlayView()->_windows;
            if (!windows.empty()) {
                const Rect& w = rng_.pick(windows);
                const double scale = m.screen.backingScaleFactor;
                kx = std::llround((rng_.chance(0.5) ? w.minX() : w.midX()) * scale) + rng_.between(-2, 2);
                ky = std::llround((rng_.chance(0.5) ? w.minY() : w.midY()) * scale) + rng_.between(-2, 2);
            }
        }
    } else if (kind < 95) {
        // Far beyond every monitor, on any side.
        const double far = double(rng_.between(1, 6000));
        // One axis lies 1 to 6000 beyond the extent and the other within it; the added 1 lets a
        // height of 1080 yield offsets from 0 to 1080 inclusive.
        switch (rng_.below(4)) {
        case 0: return {e.minX() - far, e.minY() + double(rng_.below(std::uint64_t(e.height) + 1))};
        case 1: return {e.maxX() + far, e.minY() + double(rng_.below(std::uint64_t(e.height) + 1))};
        case 2: return {e.minX() + double(rng_.below(std::uint64_t(e.width) + 1)), e.minY() - far};
        default: return {e.minX() + double(rng_.below(std::uint64_t(e.width) + 1)), e.maxY() + far};
        }
    } else {
        // Anywhere in the desktop's extent, the gaps between monitors included.
        const double fx = double(rng_.below(10001)) / 10000, fy = double(rng_.below(10001)) / 10000;
        return {e.minX() + e.width * fx, e.minY() + e.height * fy};
    }
    return m.global(kx, ky);
}

// Answers nothing when there are no panels or the point lies in a gap between monitors. The Target
// carries the current generation, by which a later step can tell that the capture has ended.
std::optional<GestureSession::Target> GestureSession::overlayAt(Point global) {
    if (!app_->panels) return std::nullopt;
    for (std::size_t i = 0; i < covered_.size() && i < app_->panels->size(); ++i) {
        if (pointInRect(global, covered_[i].screen.frame))
            return Target{(*app_->panels)[i]->overlayView(), covered_[i], app_->generation};
    }
    return std::nullopt;
}

Point GestureSession::onPixels(const Monitor& monitor, Point global) {
    // The window system reports the pointer on a device pixel of the window's own
    // monitor, wherever the pointer is while a button holds it there.
    return monitor.local(monitor.pixelColumn(global.x), monitor.pixelRow(global.y));
}

// Keeps the order a window system would: the old view gets its exit before the new one gets its
// enter, and a view gets one enter before its moves.
void GestureSession::hover(Point global) {
    pointer_ = global;
    fake_.displays().setMouseLocation(global);
    std::optional<Target> t = overlayAt(global);
    if (hovered_ && (!t || t->view != hovered_->view)) {
        // A view of an earlier generation gets no exit, but is forgotten all the same.
        if (hovered_->generation == app_->generation)
            fakeView(*hovered_->view).sendMouseExited(onPixels(hovered_->monitor, global));
        hovered_.reset();
    }
    if (!t) {
        note("pointer to " + text(global) + ", on no monitor");
        return;
    }
    const Point local = onPixels(t->monitor, global);
    note("pointer to " + text(local) + " on display " + std::to_string(t->monitor.screen.displayNumber));
    if (!hovered_) {
        fakeView(*t->view).sendMouseEntered(local);
        hovered_ = t;
    }
    fakeView(*t->view).sendMouseMoved(local);
}

void GestureSession::press(Point global) {
    // With a drawing tool nine presses in ten are moved into the selection; the rest stay where
    // they were, so presses outside it are tried too.
    if (std::optional<Target> s = selectingOverlay(); s && s->view->_tool != kToolAdjust && rng_.chance(0.9)) {
        // Marks are drawn inside the selection.
        const Rect& r = s->view->_selection;
        global = {s->monitor.screen.frame.x + r.minX() + r.width * double(rng_.below(100)) / 100,
                  s->monitor.screen.frame.y + r.minY() + r.height * double(rng_.below(100)) / 100};
    }
    pointer_ = global;
    fake_.displays().setMouseLocation(global);
    std::optional<Target> t = overlayAt(global);
    if (!t) {
        note("press at " + text(global) + ", on no monitor");
        return;
    }
    const Point local = onPixels(t->monitor, global);
    // A count of 2 is never sent from here: a double click may copy the picture, so doubleClick()
    // sends it through exporting(), which checks the delivery.
    const int clicks = rng_.chance(0.05) ? 3 : 1;
    note("press at " + text(local) + " on display " + std::to_string(t->monitor.screen.displayNumber) + " with tool " +
         std::to_string(t->view->_tool) + (clicks > 1 ? ", a third click" : ""));
    // From now on drags and the release go to this overlay, whichever monitor the pointer is over.
    grabbed_ = t;
    fakeView(*t->view).sendMouseDown(local, clicks);
}

// Does nothing unless a button is held. The position is expressed in the pressed overlay's
// monitor, and events still go to an overlay whose capture has ended, as its views live until the
// main queue runs.
void GestureSession::dragOrRelease(Point global, bool release) {
    if (!grabbed_) return;
    pointer_ = global;
    fake_.displays().setMouseLocation(global);
    const Point local = onPixels(grabbed_->monitor, global);
    const bool stale = grabbed_->generation != app_->generation;
    note(std::string(release ? "release at " : "drag to ") + text(local) + (stale ? ", to an ended capture" : ""));
    // Taken before the reset below, which destroys the Target but not the view it points to.
    SelectionView& view = *grabbed_->view;
    if (release) {
        grabbed_.reset();
        fakeView(view).sendMouseUp(local);
    } else {
        fakeView(view).sendMouseDragged(local);
    }
}

// Finds the overlay by keyboard focus alone; it may be a different one from the overlay with the
// selection or the one under the pointer.
std::optional<GestureSession::Target> GestureSession::keyOverlay() {
    if (!app_->panels) return std::nullopt;
    fake::FakePanel* key = fake_.app().keyPanel();
    for (std::size_t i = 0; i < app_->panels->size() && i < covered_.size(); ++i) {
        if (fake::asFake(&(*app_->panels)[i]->panel()) == key)
            return Target{(*app_->panels)[i]->overlayView(), covered_[i], app_->generation};
    }
    return std::nullopt;
}

// Returns the first overlay with a selection; brokenRule() fails the session if a second one has
// any, so between steps the first is the only one.
std::optional<GestureSession::Target> GestureSession::selectingOverlay() {
    if (!app_->panels) return std::nullopt;
    for (std::size_t i = 0; i < app_->panels->size() && i < covered_.size(); ++i) {
        SelectionView* v = (*app_->panels)[i]->overlayView();
        if (!isEmpty(v->_selection)) return Target{v, covered_[i], app_->generation};
    }
    return std::nullopt;
}

}  // namespace korvani::test
