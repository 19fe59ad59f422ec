// The capture after a countdown, on the fake clock: when the freeze happens, what
// the tray shows meanwhile, and what cancels or replaces it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/capture_app.h"
#include "platform/fake/fake_platform.h"

namespace korvani {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Each test launches a CaptureApp on a fake platform and drives it as a user or a second start
// would: through the tray menu, the shortcut or a handed-over request. Time moves only when a test
// advances the fake scheduler, so a deadline can be checked to the millisecond. The outcome is
// read back from the fakes: freeze calls, the badge on the tray icon, logged events, and the app's
// own state. Menu entries are looked up by their exact titles, so the strings here have to equal
// what the app puts in its menu.
constexpr KeyCombination kOurKey{Key::A, Modifiers::Ctrl | Modifiers::Shift};
constexpr const char* kThree = "3 秒后截图";
constexpr const char* kTen = "10 秒后截图";
constexpr const char* kCancel = "取消延时截图";
// The gap before the key names is one ideographic space, U+3000; an ordinary space there would
// make the lookup by title fail.
constexpr const char* kCaptureNow = "截取区域\u3000Ctrl+Shift+A";

// The program launched on one display, its shortcut registered, every freeze
// answered at once.
struct Resident {
    Resident() {
        fake.app().setProcessIdentifier(4242);
        fake.displays().setScreens({{1, {0, 0, 800, 600}, 1}});
        fake.capture().setSupportsAsyncCapture(false);
        fake.capture().setDisplayImage(1, fake::solidImage(800, 600));
        fake.app().setDelegate(app.get());
        (void)fake.app().run();
    }
    ~Resident() {
        // The delegate was handed over as a bare pointer, so it is taken back while the app still
        // exists.
        app->applicationWillTerminate();
        fake.app().setDelegate(nullptr);
    }

    fake::FakeStatusItem& tray() { return *fake.statusBar().item(); }
    // Hidden entries are found too, which lets a test ask whether one is hidden. An unknown title
    // gives null, and callers that dereference the result rely on the entry being in the menu.
    fake::FakeMenuItem* entry(const std::string& title) {
        for (auto* item : tray().menuItems())
            if (item->title() == title) return item;
        return nullptr;
    }
    // Chooses the entry titled `title` as a user would; false when it cannot be chosen.
    bool choose(const std::string& title) {
        // The tray chooses by position, so the index must count over the whole list, hidden
        // entries included.
        const auto items = tray().menuItems();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i]->title() == title) return tray().choose(i);
        return false;
    }
    [[nodiscard]] std::size_t freezes() { return fake.capture().freezeCalls().size(); }
    void pressShortcut() { EXPECT_EQ(app->handleShortcut(HotKeyEvent{kOurKey}), HotKeyHandling::Handled); }
    // Takes a time since launch, not a step: with the clock at 2000 ms, advanceTo(5000ms) moves it
    // by 3000 ms. Times must therefore not go backwards within a test.
    void advanceTo(milliseconds at) { fake.scheduler().advance(at - fake.scheduler().now()); }

    // Must stay declared before app, which is built from it: members are destroyed in reverse
    // order, so the platform outlives this reference to the app.
    fake::FakePlatform fake;
    std::shared_ptr<CaptureApp> app = std::make_shared<CaptureApp>(fake.platform());
};

TEST(DelayedCapture, FreezesWhenTheTimeIsUpAndNotBefore) {
    using Act = std::function<void(Resident&)>;
    struct Step {
        milliseconds at;
        Act act;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::optional<milliseconds> freezeAt;  // none: no freeze at all
    };
    const auto menu = [](const char* title) { return Act([title](Resident& r) { EXPECT_TRUE(r.choose(title)); }); };
    const auto handOff = [](int seconds) {
        return Act([seconds](Resident& r) { r.fake.app().askForDelayedCapture(seconds); });
    };
    const Act shortcut = [](Resident& r) { r.pressShortcut(); };
    // A replacing request counts from its own moment: 3 seconds asked for at 2000 ms end at 5000
    // ms, and 10 seconds asked for at 2000 ms end at 12000 ms. The immediate capture chosen at
    // 1000 ms freezes at 1150 ms, 150 ms after the choice.
    const Case cases[] = {
        {"3 seconds from the menu", {{0ms, menu(kThree)}}, 3000ms},
        {"10 seconds from the menu", {{0ms, menu(kTen)}}, 10000ms},
        {"korvani --capture --delay 7 handed to the resident", {{0ms, handOff(7)}}, 7000ms},
        {"the shortcut cancels", {{0ms, menu(kTen)}, {4500ms, shortcut}}, std::nullopt},
        {"the menu's entry cancels, a moment before the time", {{0ms, menu(kThree)}, {2999ms, menu(kCancel)}},
         std::nullopt},
        // Where the shortcut is a desktop binding that runs korvani --capture.
        {"a plain start again cancels", {{0ms, menu(kTen)}, {1000ms, [](Resident& r) { (void)r.fake.app().reopen(); }}},
         std::nullopt},
        {"a second request replaces the first", {{0ms, menu(kTen)}, {2000ms, menu(kThree)}}, 5000ms},
        {"a longer second request replaces a shorter one", {{0ms, menu(kThree)}, {2000ms, handOff(10)}}, 12000ms},
        {"a countdown after a cancelled one keeps its own time",
         {{0ms, menu(kTen)}, {1000ms, menu(kCancel)}, {2000ms, menu(kThree)}}, 5000ms},
        {"the capture entry takes it now", {{0ms, menu(kTen)}, {1000ms, menu(kCaptureNow)}}, 1150ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Resident r;
        for (const Step& step : c.steps) {
            r.advanceTo(step.at);
            step.act(r);
        }
        if (c.freezeAt) {
            r.advanceTo(*c.freezeAt - 1ms);
            EXPECT_EQ(r.freezes(), 0u) << "frozen before the time";
            r.advanceTo(*c.freezeAt);
            EXPECT_EQ(r.freezes(), 1u) << "not frozen when the time was up";
            EXPECT_EQ(r.app->state(), CaptureState::Presenting) << "the overlays open as after the shortcut";
        }
        // Runs well past every deadline in the table, so a countdown that was cancelled or
        // replaced but still alive would show up as an extra freeze. The ten seconds started at 0
        // ms, for example, would end at 10000 ms.
        r.advanceTo(30s);
        EXPECT_EQ(r.freezes(), c.freezeAt ? 1u : 0u);
        EXPECT_EQ(r.tray().badge(), "") << "the icon is itself again";
        EXPECT_TRUE(r.entry(kCancel)->isHidden());
    }
}

TEST(DelayedCapture, TheTrayIconCountsTheSecondsDown) {
    Resident r;
    EXPECT_TRUE(r.entry(kCancel)->isHidden()) << "nothing to cancel yet";
    ASSERT_TRUE(r.choose(kThree));
    EXPECT_EQ(r.tray().badge(), "3");
    EXPECT_FALSE(r.entry(kCancel)->isHidden());
    r.advanceTo(999ms);
    EXPECT_EQ(r.tray().badge(), "3");
    r.advanceTo(1000ms);
    EXPECT_EQ(r.tray().badge(), "2");
    r.advanceTo(2000ms);
    EXPECT_EQ(r.tray().badge(), "1");
    r.advanceTo(3000ms);
    EXPECT_EQ(r.tray().badge(), "");
    // The log shows what reading the badge cannot: that each number was set exactly once, and that
    // no 0 appeared briefly within the last advance.
    EXPECT_EQ(r.fake.eventLog().count("statusItem.badge:3"), 1u);
    EXPECT_EQ(r.fake.eventLog().count("statusItem.badge:2"), 1u);
    EXPECT_EQ(r.fake.eventLog().count("statusItem.badge:1"), 1u);
    EXPECT_EQ(r.fake.eventLog().count("statusItem.badge:0"), 0u) << "no zero shows before the freeze";
    EXPECT_EQ(r.fake.scheduler().liveRepeatingTimers(), 0u) << "the ticks stop with the countdown";
}

TEST(DelayedCapture, ShortcutThatCancelsStartsNoCaptureAndTheNextPressDoes) {
    Resident r;
    ASSERT_TRUE(r.choose(kTen));
    r.advanceTo(1000ms);
    // The cancelling press must also report Handled, which pressShortcut checks, although no
    // capture comes of it.
    r.pressShortcut();
    EXPECT_EQ(r.app->state(), CaptureState::Idle);
    EXPECT_EQ(r.freezes(), 0u);
    r.pressShortcut();
    EXPECT_EQ(r.freezes(), 1u);
    EXPECT_EQ(r.app->state(), CaptureState::Presenting);
}

TEST(DelayedCapture, CaptureAlreadyOpenWhenTheTimeIsUpStaysAsItIs) {
    Resident r;
    r.pressShortcut();
    ASSERT_EQ(r.app->state(), CaptureState::Presenting);
    // A replaced capture would be Presenting as well, so the state alone could not tell it from
    // the first one; the generation can.
    const std::uint64_t generation = r.app->generation;
    // korvani --capture --delay 3 while the overlays are up.
    r.fake.app().askForDelayedCapture(3);
    EXPECT_EQ(r.tray().badge(), "3");
    r.advanceTo(3000ms);
    EXPECT_EQ(r.freezes(), 1u) << "no second freeze over the open capture";
    EXPECT_EQ(r.app->state(), CaptureState::Presenting);
    EXPECT_EQ(r.app->generation, generation) << "the open capture was not replaced";
    EXPECT_EQ(r.tray().badge(), "");
}

}  // namespace
}  // namespace korvani
