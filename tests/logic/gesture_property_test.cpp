// Random sessions over one to three monitors: presses, drags and releases inside
// them, on their exact edges and far outside, tools, colours, text, mosaic, undo and
// redo, copy, save and cancel, display changes in the middle of a gesture; after
// every step the rules of gesture_session.h are checked. A fixed list of seeds runs
// by default. To search further, or to replay a failure:
//   KORVANI_GESTURE_SEEDS=N      N more sessions from fresh seeds
//   KORVANI_GESTURE_SECONDS=S    more sessions from fresh seeds for about S seconds
//   KORVANI_GESTURE_SEED=S       only the session of seed S
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include "logic/gesture_session.h"
#include "logic/overlay_fixture.h"
#include "platform/png.h"
#include "support/temp_dir.h"

namespace korvani {
namespace {

constexpr int kStepsPerSession = 150;
constexpr std::uint64_t kFixedSeeds = 60;
// A long search stops after this many failing sessions; each is reported.
constexpr int kMostFailures = 5;

std::atomic<std::uint64_t> runningSeed{0};

void tellRunningSeed() {
    char line[128];
    const unsigned long long seed = runningSeed.load();
    const int n = std::snprintf(line, sizeof line,
                                "\nthe gesture session of seed %llu was running"
                                " (KORVANI_GESTURE_SEED=%llu replays it)\n",
                                seed, seed);
    if (n > 0) (void)!write(STDERR_FILENO, line, std::size_t(n));
}

#ifndef __SANITIZE_ADDRESS__
void tellRunningSeedAndDie(int signal) {
    tellRunningSeed();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}
#endif

// Without the sanitizers a crash still tells the seed; with them, their report does.
void tellSeedOnCrash() {
#ifndef __SANITIZE_ADDRESS__
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL}) ::signal(s, tellRunningSeedAndDie);
#endif
}

std::optional<std::uint64_t> environmentNumber(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(value, &end, 10);
    if (*end) {
        ADD_FAILURE() << name << " is not a number: " << value;
        return std::nullopt;
    }
    return n;
}

// One session; true when every rule held, else the failure is reported with its seed
// and the steps before it (all of them for a replay).
bool sessionHolds(std::uint64_t seed, const std::string& folder, bool replay = false) {
    runningSeed = seed;
    test::GestureSession session(seed, folder);
    if (replay) session.keepAllSteps();
    const std::optional<std::string> broken = session.run(kStepsPerSession);
    if (!broken) return true;
    ADD_FAILURE() << "gesture session of seed " << seed << " (KORVANI_GESTURE_SEED=" << seed
                  << " replays it): " << *broken << "\nsteps:\n"
                  << session.recentSteps();
    return false;
}

TEST(GestureProperties, RandomSessionsKeepEveryRule) {
    tellSeedOnCrash();
    test::TempDir folder;
    if (const auto only = environmentNumber("KORVANI_GESTURE_SEED")) {
        sessionHolds(*only, folder.path(), true);
        return;
    }
    std::uint64_t sessions = 0;
    int failures = 0;
    for (std::uint64_t seed = 1; seed <= kFixedSeeds; ++seed, ++sessions)
        if (!sessionHolds(seed, folder.path())) ++failures;

    const std::optional<std::uint64_t> more = environmentNumber("KORVANI_GESTURE_SEEDS");
    const std::optional<std::uint64_t> seconds = environmentNumber("KORVANI_GESTURE_SECONDS");
    if (!more && !seconds) return;
    // Fresh seeds each run, so that long runs search where earlier ones did not.
    std::uint64_t seed = (std::uint64_t(std::random_device{}()) << 32 | std::random_device{}()) | 1ull << 63;
    const std::uint64_t first = seed;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds.value_or(0));
    for (std::uint64_t n = 0; failures < kMostFailures; ++n, ++seed, ++sessions) {
        if (more && n >= *more) break;
        if (!more && std::chrono::steady_clock::now() >= until) break;
        if (!sessionHolds(seed, folder.path())) ++failures;
    }
    using ull = unsigned long long;
    std::printf("[ gestures ] %llu sessions of %d steps (seeds 1 to %llu, then %llu to %llu), %d failing\n",
                ull(sessions), kStepsPerSession, ull(kFixedSeeds), ull(first), ull(seed - 1), failures);
}

// Found by the sessions: at a fractional scale a point is no whole number of pixels,
// and an edge that stopped 1 point short of the opposite one left whole pixels.
TEST_F(OverlayTest, AnEdgeDraggedPastTheOppositeOneStaysOnWholePixels) {
    struct Case {
        double scale;
        Point from, to;  // points
        Rect expected;   // device pixels
    };
    // The selection (100, 100, 200, 100) in points; the gap is the fewest whole pixels
    // that make a point or more.
    const Case cases[] = {
        {1.5, {100, 150}, {350, 150}, {448, 150, 2, 150}},   {1.5, {300, 150}, {50, 150}, {150, 150, 2, 150}},
        {1.25, {200, 200}, {200, 50}, {125, 125, 250, 2}},   {1.25, {200, 100}, {200, 400}, {125, 248, 250, 2}},
        {1.75, {100, 150}, {900, 150}, {523, 175, 2, 175}},  {2, {100, 150}, {350, 150}, {598, 200, 2, 200}},
        {1, {100, 150}, {350, 150}, {299, 100, 1, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " from " << c.from.x << ", " << c.from.y);
        makeView({1920 / c.scale, 1080 / c.scale}, {}, {1920, 1080});
        view->_selection = {100, 100, 200, 100};
        dragFromTo(c.from, c.to);
        const Rect& s = view->_selection;
        const Rect scaled{s.x * c.scale, s.y * c.scale, s.width * c.scale, s.height * c.scale};
        EXPECT_NEAR(scaled.x, c.expected.x, 1e-9);
        EXPECT_NEAR(scaled.y, c.expected.y, 1e-9);
        EXPECT_NEAR(scaled.width, c.expected.width, 1e-9);
        EXPECT_NEAR(scaled.height, c.expected.height, 1e-9);
        EXPECT_EQ(view->pixelRect(s), c.expected);
    }
}

// Found by the sessions: a window system gives a monitor's size in whole points, and
// the overlay mapped its points onto the picture by that rounded size, a pixel off
// across the display. Dragged from device pixel to device pixel, the copy must hold
// exactly those pixels.
TEST(FrameInWholePoints, ADragCopiesThePixelsUnderThePointer) {
    struct Case {
        double scale;
        Rect frame;                          // as the window system reports it
        std::uint32_t pictureW, pictureH;    // the frame times the scale, rounded
        std::int64_t fromX, fromY, toX, toY; // device pixels
        std::uint32_t copiedW, copiedH;
    };
    const Case cases[] = {
        {1.75, {0, 0, 1097, 617}, 1920, 1080, 1000, 100, 1500, 600, 500, 500},
        {1.75, {-1097, 0, 1097, 617}, 1920, 1080, 3, 5, 1919, 1079, 1917, 1075},  // to the far border
        {1.25, {0, -614, 1093, 614}, 1366, 768, 381, 301, 782, 602, 401, 301},
        {1.5, {0, 0, 911, 512}, 1367, 768, 1, 1, 1000, 700, 999, 699},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", " << c.frame.width << " points wide");
        fake::FakePlatform fake;
        auto app = std::make_shared<CaptureApp>(fake.platform());
        test::Monitor monitor{{1, c.frame, c.scale}, c.pictureW, c.pictureH};
        test::setDesktop(fake, {{monitor}, {}, c.frame});
        fake.displays().setMouseLocation(monitor.global(c.fromX, c.fromY));
        app->startCapture();
        ASSERT_TRUE(app->panels);
        ASSERT_EQ(app->panels->size(), 1u);
        auto& view = dynamic_cast<fake::FakeView&>((*app->panels)[0]->overlayView()->view());
        view.sendMouseDown(monitor.local(c.fromX, c.fromY));
        view.sendMouseDragged(monitor.local(c.toX, c.toY));
        view.sendMouseUp(monitor.local(c.toX, c.toY));
        view.sendKeyDown({Key::Return, Modifiers::None});
        const std::optional<std::vector<std::uint8_t>> png = fake.pasteboard().data(PasteboardType::PNG);
        ASSERT_TRUE(png);
        const std::optional<Image> copied = decodePNG(*png);
        ASSERT_TRUE(copied);
        EXPECT_EQ(copied->width(), c.copiedW);
        EXPECT_EQ(copied->height(), c.copiedH);
        fake.scheduler().runMainQueue();
    }
}

}  // namespace
}  // namespace korvani

// Called by the sanitizers' runtimes as they report, before the report ends the
// process: the seed that led there is told with it.
extern "C" void __asan_on_error() { korvani::tellRunningSeed(); }
extern "C" void __ubsan_on_report() { korvani::tellRunningSeed(); }
