// Drives the desktop backend's system services on a real X display and prints what
// it sees, one fact per line, for services_test.sh to check against X's own tools.
//
//   services_probe screens
//   services_probe windows
//   services_probe capture OUTDIR        every monitor through both routes, as PNG files
//   services_probe hotkey [hold]         registers Ctrl+Shift+A; waits for one press,
//                                        or with "hold" keeps it until killed
//   services_probe clipboard TEXT PNG    puts both files' bytes on the clipboard, stays
//   services_probe relaunch              hands off to a running probe, or serves
//   services_probe alert BUTTON...       an alert; prints the answer
//   services_probe save DIR NAME         the save panel; prints the chosen path
//   services_probe tray                  the tray item with two items; prints choices
//   services_probe defaults KEY PATH     stores PATH as a file URL and reads it back
//   services_probe scheduler             ordering of the main queue, timers, background
//   services_probe watch                 shows a key panel; reports activation and
//                                        display changes until killed
//   services_probe front DIR             remembers the application in front; gives it
//                                        the focus back once DIR/activate exists, and
//                                        says whether it has ended once DIR/check exists
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/desktop_loader.h"
#include "platform/png.h"
#include "platform/posix/single_instance.h"

using namespace korvani;

namespace {

// The program's capture combination.
constexpr KeyCombination kHotKey{Key::A, Modifiers::Ctrl | Modifiers::Shift};

// A path that cannot be opened gives an empty vector, not an error: the iterator over a failed
// stream equals the end iterator at once.
std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An unopened file leaves the stream failed, so the write does nothing and the result is false.
// Empty input still creates the file, with no bytes in it.
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// The flush matters because stdout is fully buffered when it goes to a pipe or a file. Without it
// a script waiting for a line such as "registered" would see nothing while the probe stays alive,
// and a killed probe would lose its output.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// %g drops trailing zeros, so 1920.0 prints as "1920" and 1.5 stays "1.5"; it keeps six
// significant digits.
std::string rectText(const Rect& r) {
    char text[128];
    std::snprintf(text, sizeof text, "%g %g %g %g", r.x, r.y, r.width, r.height);
    return text;
}

// With no default label the compiler can warn about a layer that has no case; the "?" after the
// switch serves values outside the enumeration.
const char* layerName(WindowLayer layer) {
    switch (layer) {
    case WindowLayer::Normal: return "normal";
    case WindowLayer::Desktop: return "desktop";
    case WindowLayer::Dock: return "dock";
    case WindowLayer::Menu: return "menu";
    case WindowLayer::Notification: return "notification";
    case WindowLayer::Utility: return "utility";
    case WindowLayer::Unmanaged: return "unmanaged";
    }
    return "?";
}

// One probe runs one mode. Modes that wait return to the event loop with their timers and
// callbacks pending, so whatever those use later is kept in members instead of locals.
class Probe final : public ApplicationDelegate {
public:
    Probe(qt::Desktop& desktop, std::vector<std::string> args)
        : desktop_(desktop), p_(desktop.platform()), args_(std::move(args)) {}

    // main reads this after the event loop has returned; finish() is what changes it.
    int status = 0;

    // at(0) holds because main refuses an empty argument list. A known mode with the wrong number
    // of arguments matches no test and falls through to the end: "capture" without a directory
    // prints "unknown mode capture" and exits with 2.
    void applicationDidFinishLaunching() override {
        const std::string& mode = args_.at(0);
        if (mode == "screens") return screens();
        if (mode == "windows") return windows();
        if (mode == "capture" && args_.size() == 2) return capture();
        if (mode == "hotkey") return hotKey(args_.size() > 1 && args_[1] == "hold");
        if (mode == "clipboard" && args_.size() == 3) return clipboard();
        // Reached when main found no running instance to hand off to. Nothing here calls finish(),
        // so the loop keeps running and later calls to the delegate methods are printed.
        if (mode == "relaunch") return say("serving");
        if (mode == "front" && args_.size() == 2) return front();
        if (mode == "alert") return alert();
        if (mode == "save" && args_.size() == 3) return save();
        if (mode == "tray") return tray();
        if (mode == "defaults" && args_.size() == 3) return defaults();
        if (mode == "scheduler") return scheduler();
        if (mode == "watch") return watch();
        say("unknown mode " + mode);
        finish(2);
    }

    void applicationDidResignActive() override { say("resigned active"); }

    void applicationDidChangeScreenParameters() override {
        say("screens changed to " + std::to_string(p_.displays.screens().size()));
    }

    bool applicationShouldHandleReopen() override {
        say("reopen");
        return false;
    }

private:
    // The code is stored before the loop is told to end, so main finds it once run() returns. This
    // does not leave the calling method, hence the "return finish(1)" form in the callers.
    void finish(int code) {
        status = code;
        p_.application.terminate();
    }

    void screens() {
        for (const Screen& s : p_.displays.screens()) {
            char scale[32];
            std::snprintf(scale, sizeof scale, "%g", s.backingScaleFactor);
            say("screen " + std::to_string(s.displayNumber) + " frame " + rectText(s.frame) + " scale " + scale);
        }
        finish(0);
    }

    void windows() {
        // Bounds, pid and name may each be absent. A placeholder then takes their place, so the
        // fields keep their order on the line, and the name comes last because it may contain
        // spaces.
        for (const WindowInfo& w : p_.displays.windowList({.onScreenOnly = true, .excludeDesktopElements = true})) {
            char alpha[32];
            std::snprintf(alpha, sizeof alpha, "%g", w.alpha);
            say("window layer " + std::string(layerName(w.layer)) + " alpha " + alpha + " bounds " +
                (w.bounds ? rectText(*w.bounds) : "none") + " pid " +
                (w.ownerPID ? std::to_string(*w.ownerPID) : "none") + " name " + w.name.value_or("<none>"));
        }
        finish(0);
    }

    // Every monitor through both routes, the synchronous one first, so the second
    // freeze grabs into what the first left; then a freeze of a wrong size that must fail.
    void capture() {
        const std::string dir = args_[1];
        std::vector<FreezeRequest> requests;
        for (const Screen& s : p_.displays.screens()) {
            // The frame is in logical units and the request in pixels. Adding 0.5 before the
            // truncating cast rounds to the nearest pixel: 1536 wide at scale 1.25 gives 1920, and
            // a product that comes out as 1919.9999 still gives 1920 instead of 1919.
            requests.push_back({s.displayNumber, std::int64_t(s.frame.width * s.backingScaleFactor + 0.5),
                                std::int64_t(s.frame.height * s.backingScaleFactor + 0.5)});
        }
        desktop_.setAsyncCaptureSupported(false);
        bool answered = false, written = false;
        // This callback refers to locals of capture(), which fits a route that answers before
        // freeze() returns. The flags tell apart no answer yet, an answer without pictures, and
        // pictures written.
        p_.capture.freeze(requests, [&](std::optional<FrozenPictures> pictures, std::optional<Error> error) {
            answered = true;
            if (!pictures) return say("sync failed: " + (error ? error->description : std::string("?")));
            writePictures(dir, "sync", *pictures);
            written = true;
        });
        // Switched back before the checks below, so the second freeze takes the asynchronous
        // route.
        desktop_.setAsyncCaptureSupported(true);
        if (!answered) say("sync did not answer before returning");
        // Covers both a refused freeze and one that has not answered; the asynchronous half is
        // then skipped.
        if (!written) return finish(1);
        // Captured by value, unlike above, because this answer may come after capture() has
        // returned and its locals are gone.
        p_.capture.freeze(requests, [this, requests, dir](std::optional<FrozenPictures> pictures,
                                                          std::optional<Error> error) {
            // The report is posted to the main queue, so printing, the next freeze and finish()
            // run there whichever thread delivers the answer. The results are moved along because
            // the callback's parameters end with it.
            p_.scheduler.postMain([this, requests, dir, pictures = std::move(pictures), error = std::move(error)] {
                if (!pictures) {
                    say("async failed: " + (error ? error->description : std::string("?")));
                    return finish(1);
                }
                std::string numbers;
                for (const auto& [number, image] : *pictures) numbers += " " + std::to_string(number);
                say("frozen" + numbers);
                writePictures(dir, "async", *pictures);
                wrongSize(requests.front());
            });
        });
    }

    // Says each picture's size and writes it as ROUTE-NUMBER.png into `dir`.
    void writePictures(const std::string& dir, const std::string& route, const FrozenPictures& pictures) {
        for (const auto& [number, image] : pictures) {
            // The name joins route and display number, for example "sync-1.png". A picture that
            // cannot be encoded becomes an empty file, while its size line is printed all the
            // same.
            writeFile(dir + "/" + route + "-" + std::to_string(number) + ".png",
                      encodePNG(image).value_or(std::vector<std::uint8_t>{}));
            say(route + " " + std::to_string(number) + " " + std::to_string(image.width()) + "x" +
                std::to_string(image.height()));
        }
    }

    // The request is a copy, so changing its size leaves the caller's list alone. The display
    // number stays real, which makes the 7x7 size the one wrong thing about it.
    void wrongSize(FreezeRequest request) {
        request.pixelWidth = request.pixelHeight = 7;
        p_.capture.freeze({request}, [this](std::optional<FrozenPictures> pictures, std::optional<Error> error) {
            // Just whether there was a picture crosses to the main queue, not the picture itself.
            p_.scheduler.postMain([this, ok = bool(pictures), error] {
                say(std::string("wrong size ") + (ok ? "gave a picture" : "refused") +
                    (error ? ": " + error->description : ""));
                // The exit code is 0 for either result; the printed line carries the verdict.
                finish(0);
            });
        });
    }

    void hotKey(bool hold) {
        HotKeyHandlerRef handlerRef = 0;
        // Installed before the registration, so a press that comes right after "registered"
        // already has a handler.
        p_.hotKeys.installHandler(
            [this, hold](const HotKeyEvent& event) {
                // Other combinations are reported as not handled and neither print nor end the
                // probe.
                if (event.combination != kHotKey) return HotKeyHandling::NotHandled;
                say("pressed " + describe(event.combination));
                if (!hold) finish(0);
                return HotKeyHandling::Handled;
            },
            handlerRef);
        HotKeyRef ref = 0;
        const HotKeyStatus result = p_.hotKeys.registerHotKey(kHotKey, HotKeyExclusivity::Exclusive, ref);
        if (result == HotKeyStatus::Registered) {
            say("registered");
        } else if (result == HotKeyStatus::Taken) {
            say("taken");
            // A combination already taken is a result the caller may be looking for, so it exits
            // with 0; the failures below exit with 1.
            return finish(0);
        } else {
            say(result == HotKeyStatus::DesktopBindingNeeded ? "failed: the desktop binds keys" : "failed");
            return finish(1);
        }
        // Long enough for the test's key; an unanswered probe ends by itself.
        p_.scheduler.after(Milliseconds(hold ? 120000 : 20000), [this] {
            say("timeout");
            finish(3);
        });
    }

    void clipboard() {
        PasteboardItem item;
        // Both forms go into one item, so a reader can ask for the text or the picture of the same
        // content. A file that cannot be read contributes empty data.
        item.setData(readFile(args_[1]), PasteboardType::String);
        item.setData(readFile(args_[2]), PasteboardType::PNG);
        p_.pasteboard.clearContents();
        say(p_.pasteboard.writeItem(item) ? "owned" : "not owned");
        // On X the clipboard's owner hands out the data on request, so the process has to stay
        // alive for others to paste. It ends by itself after two minutes.
        p_.scheduler.after(Milliseconds(120000), [this] { finish(0); });
    }

    void front() {
        // Read at launch and kept in a member, because the polling below uses it long after this
        // method has returned.
        previous_ = p_.application.frontmostApplication();
        if (!previous_) {
            say("no front application");
            return finish(1);
        }
        say("remembered pid " + std::to_string(previous_->processIdentifier()) + " class " +
            previous_->bundleIdentifier().value_or("<none>") + (previous_->isTerminated() ? " ended" : " running"));
        const std::string dir = args_[1];
        // The files act as signals from outside: a stream that opens means the file exists. One
        // tick takes at most one step, so if both files are already there, "activated" is printed
        // on one tick and the check follows on the next, about 50 ms later.
        poll_ = p_.scheduler.repeating(Milliseconds(50), Milliseconds(10), [this, dir] {
            if (step_ == 0 && std::ifstream(dir + "/activate")) {
                previous_->activate();
                say("activated");
                step_ = 1;
            } else if (step_ == 1 && std::ifstream(dir + "/check")) {
                say(previous_->isTerminated() ? "ended" : "running");
                poll_->invalidate();
                finish(0);
            }
        });
    }

    void alert() {
        // Everything after the mode becomes a button, in order; with no further arguments the
        // button list is empty.
        AlertSpec spec{"无法完成截图", "请重新截图。", {args_.begin() + 1, args_.end()}};
        // The queue keeps running while the alert is open.
        p_.scheduler.after(Milliseconds(100), [] { say("timer during alert"); });
        // The call returns once there is an answer, so the timer has to be set before it. "timer
        // during alert" printed ahead of "answer" shows that timers fire while the alert is open.
        say("answer " + std::to_string(p_.dialogs.runAlert(spec)));
        finish(0);
    }

    void save() {
        SavePanelSpec spec{"保存截图", true, true, args_[1], args_[2]};
        const auto path = p_.dialogs.runSavePanel(spec);
        // Cancelling is a normal outcome and exits with 0, as a chosen path does.
        say(path ? "chosen " + *path : "cancelled");
        finish(0);
    }

    void tray() {
        // Held in a member so that the item outlives this method; the choices come later, from the
        // event loop.
        item_ = p_.statusBar.createStatusItem();
        say(item_->setSymbolImage("viewfinder", "Korvani") ? "icon" : "no icon");
        // Asks for a symbol that should not be known, to show that the result tells a missing icon
        // from a found one.
        say(item_->setSymbolImage("no-such-symbol", "Korvani") ? "unknown icon accepted" : "unknown icon refused");
        item_->setToolTip("Korvani · 点按截图");
        MenuItem* capture = item_->addMenuItem("截取区域", [] { say("chose capture"); });
        // This entry has no action; the lines below print whether that leaves it enabled, then
        // hide it.
        MenuItem* statusLine = item_->addMenuItem("快捷键暂不可用，可点上方截图", nullptr);
        item_->addSeparator();
        item_->addMenuItem("退出Korvani", [this] {
            say("chose quit");
            finish(0);
        });
        // Changed after the entry was added, so the line printed next shows whether the new title
        // reads back.
        capture->setTitle("截取区域　Ctrl+Shift+A");
        say("titles " + capture->title() + " / " + statusLine->title());
        say(std::string("status ") + (statusLine->isEnabled() ? "enabled" : "disabled") +
            (statusLine->isHidden() ? " hidden" : " shown"));
        statusLine->setHidden(true);
        say(std::string("status ") + (statusLine->isHidden() ? "hidden" : "shown") + ", tooltip " + item_->toolTip());
        // Choosing the capture entry leaves the probe running, so several choices can be reported.
        // Without a quit the probe ends after a minute with 3.
        p_.scheduler.after(Milliseconds(60000), [this] { finish(3); });
    }

    void defaults() {
        p_.defaults.setFileURL(args_[1], args_[2]);
        say("path " + p_.defaults.fileURLForKey(args_[1]).value_or("<none>"));
        // Reads the same key as a plain string, which shows the form in which the file URL was
        // stored.
        say("string " + p_.defaults.stringForKey(args_[1]).value_or("<none>"));
        say("missing " + p_.defaults.fileURLForKey("NoSuchKey").value_or("<none>"));
        // The store reads its setting from a background thread.
        p_.scheduler.postBackground([this] {
            const auto value = p_.defaults.stringForKey(args_[1]);
            // The value is read on the background thread and copied into the post; printing and
            // finish() stay on the main queue.
            p_.scheduler.postMain([this, value] {
                say("background " + value.value_or("<none>"));
                finish(0);
            });
        });
    }

    // Posts from a background thread arrive in order and after what was already
    // queued; a repeating timer stops for good once invalidated.
    void scheduler() {
        p_.scheduler.postMain([] { say("main first"); });
        p_.scheduler.postBackground([this] {
            // The counter is captured by value, so each post prints its own number; all five come
            // from one background task.
            for (int i = 0; i < 5; ++i) p_.scheduler.postMain([i] { say("from background " + std::to_string(i)); });
        });
        // The wait lets the posts above print before the ticks begin, so the two sets of lines do
        // not mix.
        p_.scheduler.after(Milliseconds(300), [this] {
            poll_ = p_.scheduler.repeating(Milliseconds(20), Milliseconds(5), [this] {
                say("tick " + std::to_string(++ticks_));
                // The third tick, about 60 ms in, stops the timer from inside its own callback.
                // The 300 ms wait below has room for some twelve more ticks, so a final "ticks 3"
                // shows that it really stopped.
                if (ticks_ == 3) poll_->invalidate();
            });
            p_.scheduler.after(Milliseconds(300), [this] {
                say("ticks " + std::to_string(ticks_));
                finish(0);
            });
        });
    }

    void watch() {
        panel_ = p_.toolkit.createPanel(Rect{100, 100, 300, 200});
        view_ = p_.toolkit.createView(Rect{0, 0, 300, 200});
        if (!panel_ || !view_) {
            say("no panel");
            return finish(1);
        }
        panel_->setContentView(*view_);
        p_.application.activateIgnoringOtherApps();
        panel_->makeKeyAndOrderFront();
        // Activation may take effect some time after the request, so the state is polled every 50
        // ms until the application is active.
        poll_ = p_.scheduler.repeating(Milliseconds(50), Milliseconds(10), [this] {
            if (!p_.application.isActive()) return;
            say(std::string("active, key panel ") + (p_.application.keyWindow() == panel_.get() ? "ours" : "other"));
            // Reported once; later changes of activation and displays are printed by the delegate
            // methods above.
            poll_->invalidate();
        });
        p_.scheduler.after(Milliseconds(120000), [this] { finish(0); });
    }

    qt::Desktop& desktop_;
    Platform& p_;
    std::vector<std::string> args_;
    std::unique_ptr<Panel> panel_;
    std::unique_ptr<View> view_;
    std::unique_ptr<StatusItem> item_;
    int ticks_ = 0;
    std::shared_ptr<RunningApplication> previous_;
    // Shared by the front, scheduler and watch modes, which never run together. Their callbacks
    // invalidate the timer through this member, so it has to be assigned before the first tick.
    std::unique_ptr<Timer> poll_;
    // Progress of the front mode: 0 waits for the activate file, 1 for the check file.
    int step_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fprintf(stderr, "usage: services_probe MODE [ARGS]\n");
        return 2;
    }
    // Tried before the desktop is loaded, so a second copy can hand off without setting up
    // services of its own. A returned value is that copy's exit code, 0 meaning accepted; no value
    // means this process goes on to serve.
    if (args[0] == "relaunch") {
        if (const auto status = posix::handOffToRunningInstance()) {
            say(*status == 0 ? "handed off" : "refused");
            return *status;
        }
    }
    std::string why;
    auto desktop = desktop::loadDesktop(argc, argv, why);
    if (!desktop) {
        std::fprintf(stderr, "services_probe: %s\n", why.c_str());
        return 4;
    }
    Platform& platform = desktop->platform();
    // Declared after the desktop it refers to, so it is destroyed first. The delegate is set
    // before run() because the mode starts from the launch callback.
    Probe probe(*desktop, args);
    platform.application.setDelegate(&probe);
    const int loop = platform.application.run();
    // A failure of the event loop itself outranks the mode's own code.
    return loop != 0 ? loop : probe.status;
}
