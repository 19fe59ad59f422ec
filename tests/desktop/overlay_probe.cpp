// A small program on the platform layer alone: it freezes every monitor, covers each
// with an overlay panel showing that monitor's frozen picture, and reports on stdout
// what reaches it (presses, keys, the grabbed hot key), one line per event, so a shell
// test can drive it with XTest and check each answer.
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/desktop_loader.h"

using namespace korvani;

namespace {

// The program's capture combination.
constexpr KeyCombination kHotKey{Key::A, Modifiers::Ctrl | Modifiers::Shift};

// Flushes after each line, because stdout into a pipe is buffered in blocks and a waiting shell
// test would otherwise see nothing until the buffer fills or the program ends.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// %g drops trailing zeros, so 100.0 prints as "100" and 1.25 as "1.25". It keeps six significant
// digits.
std::string fmt(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// One screen's panel, with the picture and an event view as siblings inside the content view. The
// event view is both first responder and the one whose delegate is this object, so input arriving
// there ends up as printed lines that carry the panel's index.
class Overlay : public ViewDelegate {
public:
    Overlay(Platform& p, const Screen& screen, const Image& frozen, int index) : index_(index) {
        // The views start at 0,0 whatever the screen's place on the desktop; only the panel takes
        // the frame with its offset.
        const Rect bounds{0, 0, screen.frame.width, screen.frame.height};
        panel = p.toolkit.createPanel(screen.frame);
        content = p.toolkit.createView(bounds);
        image = p.toolkit.createImageView(bounds);
        view = p.toolkit.createView(bounds);
        panel->setContentView(*content);
        image->setImage(frozen, bounds.size());
        content->addSubview(*image);
        content->addSubview(*view);
        // The view is handed this object's own address, so an Overlay must not be copied or moved.
        // main keeps each one behind a unique_ptr, and a growing vector then moves only the
        // pointers.
        view->setDelegate(this);
        panel->makeFirstResponder(view.get());
    }

    void mouseDown(const MouseEvent& e) override {
        const Point p = view->convertFromWindow(e.locationInWindow);
        say("mouseDown panel=" + std::to_string(index_) + " x=" + fmt(p.x) + " y=" + fmt(p.y) +
            " clicks=" + std::to_string(e.clickCount));
    }
    bool keyDown(const KeyEvent& e) override {
        say("keyDown panel=" + std::to_string(index_) + " key=" + describe(e.key));
        return true;
    }
    bool performKeyEquivalent(const KeyEvent& e) override {
        // Without Ctrl the event is declined and nothing is printed. With it, the line shows only
        // the modifiers within kShortcutModifiers, so other state bits don't alter the text a test
        // compares.
        if (!contains(e.modifiers, Modifiers::Ctrl)) return false;
        say("keyEquivalent panel=" + std::to_string(index_) + " " +
            describe(KeyCombination{e.key, e.modifiers & kShortcutModifiers}));
        return true;
    }

    // Members are destroyed in reverse order: the views go first and the panel last.
    std::unique_ptr<Panel> panel;
    std::unique_ptr<View> content;
    std::unique_ptr<ImageView> image;
    std::unique_ptr<View> view;

private:
    int index_;
};

}  // namespace

// Exits with 1 when no desktop loads, 2 when a screen has no picture, and otherwise with the
// status of the event loop.
int main(int argc, char** argv) {
    std::string why;
    auto desktop = desktop::loadDesktop(argc, argv, why);
    if (!desktop) {
        std::fprintf(stderr, "overlay_probe: %s\n", why.c_str());
        return 1;
    }
    Platform& p = desktop->platform();

    // Declared after desktop, so the panels are destroyed before the platform that created them.
    std::vector<std::unique_ptr<Overlay>> overlays;
    HotKeyHandlerRef handlerRef = 0;
    HotKeyRef hotKeyRef = 0;
    const bool installed = p.hotKeys.installHandler(
        [](const HotKeyEvent& e) {
            if (e.combination != kHotKey) return HotKeyHandling::NotHandled;
            say("hotkey " + describe(e.combination));
            return HotKeyHandling::Handled;
        },
        handlerRef);
    // A refused registration doesn't end the probe; the line below reports it and the overlays
    // still appear.
    const HotKeyStatus registered = p.hotKeys.registerHotKey(kHotKey, HotKeyExclusivity::Exclusive, hotKeyRef);
    say(std::string("hotkey-register install=") + (installed ? "yes" : "no") +
        " registered=" + (registered == HotKeyStatus::Registered ? "yes" : "no"));

    const auto screens = p.displays.screens();
    std::vector<FreezeRequest> requests;
    for (const Screen& s : screens) {
        // Requests are in pixels while frames are in the screen's own units: a width of 1536 at
        // scale 1.25 asks for 1920. Rounding to nearest keeps a product just under a whole number
        // from losing a pixel.
        requests.push_back({s.displayNumber, std::llround(s.frame.width * s.backingScaleFactor),
                            std::llround(s.frame.height * s.backingScaleFactor)});
    }
    // The synchronous route: the pictures are here once the freeze returns.
    desktop->setAsyncCaptureSupported(false);
    FrozenPictures pictures;
    // On failure the answer is empty and the map stays empty, so the loop below stops at its first
    // screen with the error line.
    p.capture.freeze(requests, [&pictures](std::optional<FrozenPictures> answer, std::optional<Error>) {
        if (answer) pictures = std::move(*answer);
    });
    int index = 0;
    for (const Screen& s : screens) {
        const auto picture = pictures.find(s.displayNumber);
        if (picture == pictures.end()) {
            say("error no picture for display " + std::to_string(s.displayNumber));
            return 2;
        }
        const Image* frozen = &picture->second;
        say("screen index=" + std::to_string(index) + " frame=" + fmt(s.frame.x) + "," + fmt(s.frame.y) + "," +
            fmt(s.frame.width) + "," + fmt(s.frame.height) + " scale=" + fmt(s.backingScaleFactor) +
            " pixels=" + std::to_string(frozen->width()) + "x" + std::to_string(frozen->height()));
        overlays.push_back(std::make_unique<Overlay>(p, s, *frozen, index++));
    }
    p.application.activateIgnoringOtherApps();
    for (auto& o : overlays) o->panel->orderFrontRegardless();
    // Runs after all panels are in front, so that the first one, index 0, is the one asked to take
    // the keyboard.
    if (!overlays.empty()) overlays.front()->panel->makeKeyAndOrderFront();
    p.scheduler.after(Milliseconds(300), [] { say("ready"); });
    // The shell test ends the probe; this only keeps a forgotten one from lingering.
    p.scheduler.after(Milliseconds(60000), [&p] { p.application.terminate(); });
    const int status = p.application.run();
    if (registered == HotKeyStatus::Registered) p.hotKeys.unregisterHotKey(hotKeyRef);
    return status;
}
