#pragma once
// One random session of a user with the controller and its overlays on the fake
// platform: presses, drags and releases inside monitors, on their exact edges and
// far outside them, tools, colours, text, mosaic, undo and redo, copy, save, cancel,
// display changes in the middle of a gesture. After every step it checks what must
// always hold, and run() answers the first thing that did not:
// - at most one display holds a selection, inside that display and on whole pixels
//   of its picture, and that is what its export takes;
// - a picture copied, stored or saved is the selection's size in pixels, and every
//   confirm of a selection delivers one and ends the capture; Escape, cancel and a
//   display change end it;
// - n undos take back the last n marks (when no drawn mark was changed since) and
//   n redos bring the same marks back;
// - the toolbar shows exactly while a selection is there and no gesture runs, its
//   undo and redo buttons exactly while there is something to undo or redo;
// - no alert, nothing drawn with an infinite or NaN coordinate, and once a capture
//   has ended and the main queue has run, no panel or widget is left.
// Under the sanitizers, any report of theirs ends the session too.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/capture_app.h"
#include "logic/random_desktop.h"
#include "platform/fake/fake_platform.h"

namespace korvani::test {

namespace detail {

// For the steps and broken rules a session reports.
inline std::string text(Point p) {
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "(%.6g, %.6g)", p.x, p.y);
    return buffer;
}

inline std::string text(const Rect& r) {
    char buffer[120];
    std::snprintf(buffer, sizeof buffer, "{%.10g, %.10g, %.10g, %.10g}", r.x, r.y, r.width, r.height);
    return buffer;
}

inline std::string text(const Monitor& m) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "display %u %s at scale %.6g, picture %ux%u", m.screen.displayNumber,
                  text(m.screen.frame).c_str(), m.screen.backingScaleFactor, m.pixelWidth, m.pixelHeight);
    return buffer;
}

inline fake::FakeView& fakeView(SelectionView& view) { return dynamic_cast<fake::FakeView&>(view.view()); }

}  // namespace detail

// Puts `desktop` on the fake platform and has every freeze answered at once with each
// display's picture (the synchronous route): the one place these tests script the
// capture, as the overlays need nothing else of it.
void setDesktop(fake::FakePlatform& fake, const Desktop& desktop);

// Bitmaps of the size asked for that keep no drawing: crops, the mosaic and the
// export run as on the desktop, and every coordinate drawn with is checked finite.
class BlankGraphics : public Graphics {
public:
    [[nodiscard]] std::unique_ptr<BitmapContext> createBitmapContext(std::uint32_t width,
                                                                     std::uint32_t height) override;
    // A drawing call with an infinite or NaN coordinate, if one was made.
    std::optional<std::string> nonFinite;
};

class GestureSession {
public:
    // Files the session saves or stores go below `folder`.
    GestureSession(std::uint64_t seed, const std::string& folder);
    ~GestureSession();
    GestureSession(const GestureSession&) = delete;
    GestureSession& operator=(const GestureSession&) = delete;

    // Plays `steps` random steps, then ends the capture; the first broken rule.
    [[nodiscard]] std::optional<std::string> run(int steps);
    // The last steps played, oldest first, one a line; every step when kept.
    [[nodiscard]] std::string recentSteps() const;
    void keepAllSteps() { keepAllSteps_ = true; }

private:
    // An overlay of the open capture, or of one just ended whose views are still
    // alive (they go when the main queue next runs).
    struct Target {
        SelectionView* view = nullptr;
        Monitor monitor;
        std::uint64_t generation = 0;
    };

    void step();
    void note(std::string text);

    // The desktop.
    void startCapture();
    void changeDisplays();
    void runMainQueue();

    // The pointer.
    [[nodiscard]] Point randomTarget();
    [[nodiscard]] std::optional<Target> overlayAt(Point global);
    [[nodiscard]] static Point onPixels(const Monitor& monitor, Point global);
    void hover(Point global);
    void press(Point global);
    void dragOrRelease(Point global, bool release);
    void doubleClick();

    // Keys, toolbar, text, history.
    [[nodiscard]] std::optional<Target> keyOverlay();
    [[nodiscard]] std::optional<Target> selectingOverlay();
    void key(Key key, Modifiers modifiers);
    void clickButton(std::size_t index);
    void typeText();
    void undoThenRedo();
    void drawOverlays();

    // Delivery: `action` may finish the capture; what it delivered must be the
    // selection's pixels. `mustDeliver` when nothing the user did could stop it.
    void exporting(const Target& target, int kind, bool mustDeliver, const std::function<void()>& action);
    [[nodiscard]] std::optional<std::string> brokenRule();

    Rng rng_;
    std::string folder_;
    BlankGraphics graphics_;
    fake::FakePlatform fake_{&graphics_};
    std::shared_ptr<CaptureApp> app_;
    Desktop desktop_;
    // The monitors the open capture covers, in the order of its panels.
    std::vector<Monitor> covered_;
    std::uint32_t nextDisplayNumber_ = 1;
    Point pointer_{};
    std::optional<Target> grabbed_;  // the overlay the pressed button belongs to
    std::optional<Target> hovered_;
    int saves_ = 0;
    std::deque<std::string> steps_;
    bool keepAllSteps_ = false;
    std::optional<std::string> broken_;
    std::uint64_t stepIndex_ = 0;
};

}  // namespace korvani::test
