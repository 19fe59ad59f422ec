// Freezing one monitor: our shared-memory grab (segment kept between calls) on the
// synchronous and on the asynchronous route through the capture worker, and Qt's own
// screen grab for comparison. Needs an X display; run under Xvfb with a 3840x2160
// screen.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/desktop/desktop_loader.h"
#include "platform/qt/qt_coordinates.h"
#include "platform/qt/qt_runtime.h"

namespace {

using namespace korvani;

// The desktop backend for the whole run, made on first use; none without a display.
qt::Desktop* desktop(benchmark::State& state) {
    static std::unique_ptr<qt::Desktop> platform;
    static std::string why;
    static bool tried = false;
    if (!tried) {
        tried = true;
        static int argc = 1;
        static char name[] = "korvani_bench";
        static char* argv[] = {name, nullptr};
        if (const char* d = std::getenv("DISPLAY"); d && *d) platform = desktop::loadDesktop(argc, argv, why);
        else why = "DISPLAY is not set";
    }
    if (!platform) state.SkipWithError(("needs an X display: " + why).c_str());
    return platform.get();
}

const Screen* primary(benchmark::State& state, qt::Desktop& p) {
    static std::vector<Screen> screens;
    screens = p.platform().displays.screens();
    if (screens.empty()) {
        state.SkipWithError("the X display has no monitor");
        return nullptr;
    }
    const Screen& s = screens.front();
    state.SetLabel(std::to_string(std::lround(s.frame.width * s.backingScaleFactor)) + "x" +
                   std::to_string(std::lround(s.frame.height * s.backingScaleFactor)));
    return &s;
}

// The request for the primary monitor at its full pixel size.
std::vector<FreezeRequest> primaryRequest(const Screen& s) {
    return {{s.displayNumber, std::llround(s.frame.width * s.backingScaleFactor),
             std::llround(s.frame.height * s.backingScaleFactor)}};
}

// The synchronous route: the worker grabs, this thread waits for it.
void BM_FreezeMonitorSharedMemory(benchmark::State& state) {
    auto* p = desktop(state);
    if (!p) return;
    const Screen* s = primary(state, *p);
    if (!s) return;
    auto& capture = p->platform().capture;
    const auto request = primaryRequest(*s);
    p->setAsyncCaptureSupported(false);
    bool ok = false;
    const auto remember = [&ok](std::optional<FrozenPictures> pictures, std::optional<Error>) { ok = bool(pictures); };
    capture.freeze(request, remember);
    if (!ok) return state.SkipWithError("the grab failed");
    for (auto _ : state) {
        capture.freeze(request, [](std::optional<FrozenPictures> pictures, std::optional<Error>) {
            benchmark::DoNotOptimize(pictures);
        });
    }
    p->setAsyncCaptureSupported(true);
}
BENCHMARK(BM_FreezeMonitorSharedMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FreezeMonitorAsyncRoute(benchmark::State& state) {
    auto* p = desktop(state);
    if (!p) return;
    const Screen* s = primary(state, *p);
    if (!s) return;
    auto& capture = p->platform().capture;
    const auto request = primaryRequest(*s);
    std::mutex mutex;
    std::condition_variable answered;
    for (auto _ : state) {
        bool done = false, ok = false;
        capture.freeze(request, [&](std::optional<FrozenPictures> pictures, std::optional<Error>) {
            std::lock_guard lock(mutex);
            done = true;
            ok = bool(pictures);
            answered.notify_one();
        });
        std::unique_lock lock(mutex);
        answered.wait(lock, [&] { return done; });
        if (!ok) return state.SkipWithError("the grab failed");
    }
}
BENCHMARK(BM_FreezeMonitorAsyncRoute)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same picture through Qt's own screen grab, copied out as ours are.
std::optional<Image> grabThroughQScreen(std::uint32_t displayNumber) {
    QScreen* s = qt::screenForDisplayNumber(displayNumber);
    if (!s) return std::nullopt;
    const QImage picture = s->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    if (picture.isNull()) return std::nullopt;
    auto image = Image::create(std::uint32_t(picture.width()), std::uint32_t(picture.height()), PixelFormat::Xrgb32);
    if (!image) return std::nullopt;
    const auto rowBytes = std::size_t(picture.width()) * 4;
    for (std::uint32_t y = 0; y < image->height(); ++y)
        std::memcpy(image->mutableRow(y), picture.constScanLine(int(y)), rowBytes);
    return image;
}

void BM_FreezeMonitorQScreenGrab(benchmark::State& state) {
    auto* p = desktop(state);
    if (!p) return;
    const Screen* s = primary(state, *p);
    if (!s) return;
    for (auto _ : state) benchmark::DoNotOptimize(grabThroughQScreen(s->displayNumber));
}
BENCHMARK(BM_FreezeMonitorQScreenGrab)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
