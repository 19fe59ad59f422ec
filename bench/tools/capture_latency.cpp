// From a start request to every overlay shown, next to the bare grabs of the same
// monitors, on the current X display. Prints one line per run and the medians.
//
//   capture_latency [RUNS] [async|sync|steps]
//
// async and sync choose the route the capture takes; steps times the asynchronous
// route's own answers without the controller. Each run first grabs every monitor
// through the synchronous call (the bare grab time), then asks the controller for a
// capture and watches it from a 1 ms timer on the main thread:
//   visible  the first tick at which every panel of the capture reports itself
//            visible; when the overlays appear from inside the event loop (the
//            asynchronous route) their first paint has already run by then
//   painted  the tick that ends the main thread's last stall of more than 5 ms in
//            the 400 ms after "visible": the first paint of the overlays
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/capture_app.h"
#include "platform/desktop/desktop_loader.h"

namespace {

using namespace korvani;
using Clock = std::chrono::steady_clock;

constexpr double kStallMs = 5;
constexpr double kSettleMs = 400;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class LatencyRun {
public:
    LatencyRun(Platform& platform, int runs, bool steps)
        : p_(platform), runs_(runs), steps_(steps), app_(std::make_shared<CaptureApp>(platform)) {}

    void begin() { p_.scheduler.after(Milliseconds(500), [this] { startOne(); }); }

    int report() const {
        if (grabs_.size() < std::size_t(runs_) || (steps_ ? arrived_.empty() : painted_.empty())) {
            std::fprintf(stderr, "capture_latency: not every run finished\n");
            return 1;
        }
        std::printf("median of %d: grabs of %zu monitors %.2f ms", runs_, screens_, median(grabs_));
        if (steps_) {
            std::printf(", pictures back on the main queue %.2f ms\n", median(arrived_));
        } else {
            std::printf(", overlays visible %.2f ms, painted %.2f ms\n", median(visible_), median(painted_));
        }
        return failed_ ? 1 : 0;
    }

private:
    // The bare grabs come first, while the X server is idle: after the overlays of
    // the previous run go it repaints the screens for a while.
    void startOne() {
        grabs_.push_back(grabAll());
        start_ = Clock::now();
        if (steps_) return timeSteps();
        app_->startCapture();
        visibleAt_ = -1;
        lastTick_ = 0;
        paintedAt_ = -1;
        tick();
    }

    void tick() {
        const double now = msSince(start_);
        const double gap = now - lastTick_;
        lastTick_ = now;
        if (visibleAt_ < 0) {
            const auto& panels = app_->panels;
            const bool shown = panels && !panels->empty() &&
                               std::all_of(panels->begin(), panels->end(),
                                           [](const auto& panel) { return panel->panel().isVisible(); });
            if (shown) {
                visibleAt_ = paintedAt_ = now;
                screens_ = panels->size();
            } else if (now > 10000) {
                return giveUp("the overlays did not show within 10 s");
            }
        } else {
            if (gap > kStallMs) paintedAt_ = now;
            if (now - visibleAt_ > kSettleMs) return endOne();
        }
        p_.scheduler.after(Milliseconds(1), [this] { tick(); });
    }

    void endOne() {
        app_->endSelection();
        visible_.push_back(visibleAt_);
        painted_.push_back(paintedAt_);
        std::printf("run %zu: grabs %.2f ms; overlays visible %.2f ms, painted %.2f ms\n", painted_.size(),
                    grabs_.back(), visibleAt_, paintedAt_);
        next();
    }

    // The asynchronous route alone: the content answer, then every display's picture,
    // each answer handed to the main queue as the controller's snapshot does.
    void timeSteps() {
        const std::vector<Screen> screens = p_.displays.screens();
        screens_ = screens.size();
        auto lines = std::make_shared<std::vector<std::pair<std::string, double>>>();
        auto mutex = std::make_shared<std::mutex>();
        auto note = [this, lines, mutex](std::string what) {
            std::lock_guard lock(*mutex);
            lines->emplace_back(std::move(what), msSince(start_));
        };
        auto pending = std::make_shared<std::size_t>(screens.size());
        p_.capture.getShareableContent([=, this](std::optional<ShareableContent>, std::optional<Error>) {
            note("content on the worker");
            p_.scheduler.postMain([=, this] {
                note("content on the main queue");
                for (const Screen& s : screens) {
                    const std::string name = "display " + std::to_string(s.displayNumber);
                    p_.capture.captureImage(
                        s.displayNumber, std::llround(s.frame.width * s.backingScaleFactor),
                        std::llround(s.frame.height * s.backingScaleFactor), false,
                        [=, this](std::optional<Image> image, std::optional<Error>) {
                            const bool ok = image.has_value();
                            note(name + (ok ? "" : " FAILED") + " on the worker");
                            p_.scheduler.postMain([=, this] {
                                if (!ok) failed_ = true;
                                note(name + " on the main queue");
                                if (--*pending > 0) return;
                                arrived_.push_back(msSince(start_));
                                std::printf("run %zu: grabs %.2f ms\n", arrived_.size(), grabs_.back());
                                for (const auto& [what, ms] : *lines) std::printf("  %-28s %8.2f ms\n", what.c_str(), ms);
                                next();
                            });
                        });
                }
            });
        });
    }

    void next() {
        if (grabs_.size() < std::size_t(runs_)) {
            p_.scheduler.after(Milliseconds(300), [this] { startOne(); });
        } else {
            p_.application.terminate();
        }
    }

    void giveUp(const char* why) {
        std::fprintf(stderr, "capture_latency: %s\n", why);
        failed_ = true;
        p_.application.terminate();
    }

    // Every monitor through the synchronous grab, one after the other.
    double grabAll() {
        const std::vector<Screen> screens = p_.displays.screens();
        const auto start = Clock::now();
        for (const Screen& screen : screens) {
            if (!p_.capture.displayCreateImage(screen.displayNumber)) {
                std::fprintf(stderr, "capture_latency: the grab of display %u failed\n", screen.displayNumber);
                failed_ = true;
            }
        }
        return msSince(start);
    }

    Platform& p_;
    int runs_;
    bool steps_;
    std::shared_ptr<CaptureApp> app_;
    Clock::time_point start_;
    double visibleAt_ = -1, paintedAt_ = -1, lastTick_ = 0;
    std::vector<double> grabs_, visible_, painted_, arrived_;
    std::size_t screens_ = 0;
    bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const std::string route = argc > 2 ? argv[2] : "async";
    std::string why;
    auto desktop = desktop::loadDesktop(argc, argv, why);
    if (!desktop) {
        std::fprintf(stderr, "capture_latency: %s\n", why.c_str());
        return 1;
    }
    desktop->setAsyncCaptureSupported(route != "sync");
    Platform& platform = desktop->platform();
    for (const Screen& s : platform.displays.screens()) {
        std::printf("display %u: %gx%g points at scale %g\n", s.displayNumber, s.frame.width, s.frame.height,
                    s.backingScaleFactor);
    }
    std::printf("route: %s\n", route == "sync" ? "synchronous" : route == "steps" ? "asynchronous, steps alone"
                                                                                  : "asynchronous");
    LatencyRun run(platform, runs, route == "steps");
    run.begin();
    platform.application.run();
    return run.report();
}
