// From a start request to every overlay shown, next to the bare grabs of the same
// monitors, on the current X display. Prints one line per run and the medians.
//
//   capture_latency [RUNS] [async|sync|steps]
//
// async and sync choose the route the capture takes; steps times the asynchronous
// route's own answer without the controller. Each run first freezes every monitor
// through the synchronous route (the bare grab time), then asks the controller for a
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

std::vector<FreezeRequest> requestsFor(const std::vector<Screen>& screens) {
    std::vector<FreezeRequest> requests;
    for (const Screen& s : screens) {
        requests.push_back({s.displayNumber, std::llround(s.frame.width * s.backingScaleFactor),
                            std::llround(s.frame.height * s.backingScaleFactor)});
    }
    return requests;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class LatencyRun {
public:
    LatencyRun(qt::Desktop& desktop, int runs, bool async, bool steps)
        : desktop_(desktop),
          p_(desktop.platform()),
          runs_(runs),
          async_(async),
          steps_(steps),
          app_(std::make_shared<CaptureApp>(p_)) {}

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

    // The asynchronous route alone: the freeze's answer on the worker, then handed to
    // the main queue as the controller's snapshot does.
    void timeSteps() {
        const std::vector<Screen> screens = p_.displays.screens();
        screens_ = screens.size();
        const double startedAt = msSince(start_);
        p_.capture.freeze(requestsFor(screens), [this, startedAt](std::optional<FrozenPictures> pictures,
                                                                 std::optional<Error>) {
            const bool ok = pictures && pictures->size() == screens_;
            const double onWorker = msSince(start_);
            p_.scheduler.postMain([this, ok, startedAt, onWorker] {
                if (!ok) failed_ = true;
                const double onMain = msSince(start_);
                arrived_.push_back(onMain);
                std::printf("run %zu: grabs %.2f ms\n", arrived_.size(), grabs_.back());
                std::printf("  %-28s %8.2f ms\n", "freeze asked", startedAt);
                std::printf("  %-28s %8.2f ms\n", ok ? "pictures on the worker" : "FAILED on the worker", onWorker);
                std::printf("  %-28s %8.2f ms\n", "pictures on the main queue", onMain);
                next();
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

    // Every monitor in one freeze on the synchronous route.
    double grabAll() {
        const std::vector<FreezeRequest> requests = requestsFor(p_.displays.screens());
        desktop_.setAsyncCaptureSupported(false);
        const auto start = Clock::now();
        bool grabbed = false;
        p_.capture.freeze(requests, [&grabbed](std::optional<FrozenPictures> pictures, std::optional<Error> error) {
            grabbed = bool(pictures);
            if (!grabbed)
                std::fprintf(stderr, "capture_latency: the grab failed: %s\n", error ? error->description.c_str() : "?");
        });
        const double ms = msSince(start);
        desktop_.setAsyncCaptureSupported(async_);
        if (!grabbed) failed_ = true;
        return ms;
    }

    qt::Desktop& desktop_;
    Platform& p_;
    int runs_;
    bool async_;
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
    const bool async = route != "sync";
    desktop->setAsyncCaptureSupported(async);
    Platform& platform = desktop->platform();
    for (const Screen& s : platform.displays.screens()) {
        std::printf("display %u: %gx%g points at scale %g\n", s.displayNumber, s.frame.width, s.frame.height,
                    s.backingScaleFactor);
    }
    std::printf("route: %s\n", route == "sync" ? "synchronous" : route == "steps" ? "asynchronous, steps alone"
                                                                                  : "asynchronous");
    LatencyRun run(*desktop, runs, async, route == "steps");
    run.begin();
    platform.application.run();
    return run.report();
}
