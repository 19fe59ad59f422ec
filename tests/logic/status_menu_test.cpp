/*
 * Drives CaptureApp, the controller behind the tray menu, on a fake platform and checks what it
 * shows and leaves running from launch to quit. Launch puts up the tray item, installs a hot key
 * handler and tries to register the shortcut; the outcome decides the titles, the tool tip and
 * whether a repeating timer tries again. The tests then press keys, choose entries and advance the
 * fake clock, and read the effects from the fakes and the controller's fields. Quitting has a
 * fixed order: end the capture, unregister the shortcut, remove the handler. Two tests watch the
 * controller through a weak_ptr to see what still keeps it alive.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/capture_app.h"
#include "platform/fake/fake_platform.h"
#include "support/temp_dir.h"

namespace korvani {
namespace {

using namespace std::chrono_literals;

// Shown when registration fails for a reason other than a taken shortcut, or when no handler could
// be installed. It is also the title the status line keeps while it is hidden.
constexpr const char* kUnavailable = "快捷键暂不可用，可点上方截图";
// Serves as status line and tool tip alike while another program holds the shortcut.
constexpr const char* kTaken = "Ctrl+Shift+A 已被占用，释放后将自动启用";
constexpr const char* kBindInDesktop = "快捷键：请在桌面设置中绑定 Ctrl+Shift+A（运行 korvani）";
constexpr const char* kCapture = "截取区域";
// The capture entry names the shortcut once it is registered, after an ideographic space (U+3000);
// until then the title is kCapture alone.
constexpr const char* kCaptureWithShortcut = "截取区域\u3000Ctrl+Shift+A";
constexpr const char* kTipUnregistered = "Korvani \u00b7 点按截图";
constexpr const char* kTipRegistered = "Korvani \u00b7 Ctrl+Shift+A 截取区域";
// The delayed captures and the history's entry sit between the status line and the
// separator before quit.
constexpr std::size_t kCaptureEntry = 0, kStatusEntry = 1, kSeparatorEntry = 7, kQuitEntry = 8;

// The modifiers must match exactly: the same key with Ctrl alone, or with Alt added, is another
// combination.
constexpr KeyCombination kOurKey{Key::A, Modifiers::Ctrl | Modifiers::Shift};

// The controller as main() sets it up, on a fake whose clock only moves when told.
class StatusMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.app().setProcessIdentifier(4242);
        // Must be in place before launch() runs the application, which is how the controller
        // learns of the launch and builds its tray item.
        fake.app().setDelegate(app.get());
    }
    // The fake was given a plain pointer, and `app` is destroyed before `fake` because it is
    // declared after it. Clearing the delegate here keeps the fake from holding a pointer to a
    // controller that is gone.
    void TearDown() override { fake.app().setDelegate(nullptr); }

    // Kept out of SetUp so that a test can first script registration results, screens or defaults.
    // tray() and entry() may be used only after it, since tray_ is null until then.
    void launch() {
        (void)fake.app().run();
        tray_ = fake.statusBar().item();
        ASSERT_NE(tray_, nullptr);
    }

    fake::FakeStatusItem& tray() { return *tray_; }
    fake::FakeMenuItem& entry(std::size_t i) { return *tray().menuItem(i); }
    // Counts attempts, not successes: a registration answered with Taken adds one as well.
    [[nodiscard]] std::size_t registrations() { return fake.hotKeys().registrations().size(); }

    // Declared before `app`, which is built on its platform and must be destroyed first.
    fake::FakePlatform fake;
    std::shared_ptr<CaptureApp> app = std::make_shared<CaptureApp>(fake.platform());
    fake::FakeStatusItem* tray_ = nullptr;
};

TEST_F(StatusMenuTest, LaunchPutsTheTrayItemUpAndAsksForTheExclusiveShortcut) {
    launch();

    ASSERT_EQ(fake.statusBar().liveItems(), 1u);
    EXPECT_EQ(tray().symbolName(), std::optional<std::string>("viewfinder"));
    EXPECT_EQ(tray().symbolDescription(), "Korvani");
    EXPECT_EQ(tray().accessibilityLabel(), "Korvani");

    const auto menu = tray().menuItems();
    ASSERT_EQ(menu.size(), 9u);
    EXPECT_EQ(menu[kCaptureEntry]->title(), kCaptureWithShortcut);
    EXPECT_TRUE(menu[kCaptureEntry]->isEnabled());
    // The status line still has its unavailable text although the shortcut is registered; a
    // working shortcut hides the line instead of giving it another title.
    EXPECT_EQ(menu[kStatusEntry]->title(), kUnavailable);
    EXPECT_FALSE(menu[kStatusEntry]->isEnabled()) << "the status line is information, not a command";
    EXPECT_TRUE(menu[kSeparatorEntry]->isSeparator());
    EXPECT_EQ(menu[kQuitEntry]->title(), "退出Korvani");
    EXPECT_TRUE(menu[kQuitEntry]->isEnabled());
    EXPECT_EQ(app->captureItem, menu[kCaptureEntry]);
    EXPECT_EQ(app->shortcutStatus, menu[kStatusEntry]);

    EXPECT_EQ(fake.hotKeys().installCalls(), 1);
    EXPECT_EQ(app->handler, fake.hotKeys().handlerRef());
    ASSERT_EQ(registrations(), 1u);
    const auto& asked = fake.hotKeys().registrations()[0];
    EXPECT_EQ(asked.combination, kOurKey);
    EXPECT_EQ(asked.exclusivity, HotKeyExclusivity::Exclusive);
    EXPECT_EQ(app->hotKey, std::optional<HotKeyRef>(asked.ref));
}

// The presentations of the shortcut, and what launch leaves running for each.
TEST(StatusMenuPresentation, FollowsTheLaunchOutcome) {
    struct Case {
        const char* name;
        bool installs;
        HotKeyStatus registerResult;
        bool statusHidden;
        const char* statusTitle;
        const char* captureTitle;
        const char* toolTip;
        bool retrying;
        // The attempt at launch counts as one. Retrying every two seconds adds five within ten
        // seconds, which makes 6 for the taken shortcut; outcomes without a retry stay at what
        // launch did.
        std::size_t registrationsAfterTenSeconds;
    };
    // "no handler" scripts a registration that would succeed, so its count of 0 shows that a
    // failed install ends the matter before any registration is tried.
    const Case cases[] = {
        {"free", true, HotKeyStatus::Registered, true, kUnavailable, kCaptureWithShortcut, kTipRegistered, false, 1},
        {"taken", true, HotKeyStatus::Taken, false, kTaken, kCapture, kTaken, true, 6},
        {"other failure", true, HotKeyStatus::Failed, false, kUnavailable, kCapture, kTipUnregistered, false, 1},
        {"no handler", false, HotKeyStatus::Registered, false, kUnavailable, kCapture, kTipUnregistered, false, 0},
        // No program may grab keys there: the desktop's own binding is the way, and
        // asking again would never help.
        {"desktop binds keys", true, HotKeyStatus::DesktopBindingNeeded, false, kBindInDesktop, kCapture,
         kBindInDesktop, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::FakePlatform fake;
        fake.hotKeys().setInstallResult(c.installs);
        // Both results are scripted before the launch call below, because the handler is installed
        // and the shortcut asked for within it.
        fake.hotKeys().setRegisterResult(c.registerResult);
        auto app = std::make_shared<CaptureApp>(fake.platform());
        // Called directly rather than through run(), so there is no delegate to set and clear in
        // each round.
        app->applicationDidFinishLaunching();

        fake::FakeStatusItem& tray = *fake.statusBar().item();
        EXPECT_EQ(tray.menuItem(kStatusEntry)->isHidden(), c.statusHidden);
        EXPECT_EQ(tray.menuItem(kStatusEntry)->title(), c.statusTitle);
        EXPECT_EQ(tray.menuItem(kCaptureEntry)->title(), c.captureTitle);
        EXPECT_EQ(tray.toolTip(), c.toolTip);
        // The controller's handle and the scheduler's live count must agree: a timer running
        // without a handle could not be stopped by the controller when it quits.
        EXPECT_EQ(bool(app->retryTimer), c.retrying);
        EXPECT_EQ(fake.scheduler().liveRepeatingTimers(), c.retrying ? 1u : 0u);
        EXPECT_EQ(bool(app->hotKey), c.registerResult == HotKeyStatus::Registered && c.installs);
        EXPECT_EQ(bool(app->handler), c.installs);

        fake.scheduler().advance(10s);
        EXPECT_EQ(fake.hotKeys().registrations().size(), c.registrationsAfterTenSeconds);
        EXPECT_EQ(tray.toolTip(), c.toolTip) << "nothing changes while the answers stay the same";

        // Stops the retry timer and gives back handler and shortcut while this round's fake
        // platform still exists.
        app->applicationWillTerminate();
    }
}

TEST_F(StatusMenuTest, TakenShortcutIsRetriedEveryTwoSecondsUntilItIsFree) {
    fake.hotKeys().setRegisterResult(HotKeyStatus::Taken);
    launch();
    ASSERT_EQ(fake.scheduler().repeatingTimers().size(), 1u);
    EXPECT_EQ(fake.scheduler().repeatingTimers()[0].interval, 2000ms);
    EXPECT_EQ(fake.scheduler().repeatingTimers()[0].tolerance, 400ms);

    // One millisecond short of the interval, then exactly on it: the fake clock fires at 2000 ms
    // and makes no use of the tolerance.
    fake.scheduler().advance(1999ms);
    EXPECT_EQ(registrations(), 1u);
    fake.scheduler().advance(1ms);
    EXPECT_EQ(registrations(), 2u);
    EXPECT_EQ(tray().toolTip(), kTaken);

    fake.hotKeys().setRegisterResult(HotKeyStatus::Registered);  // the other program lets go
    // The clock stands at 2 s, so this reaches the tick at 4 s: the third attempt, counting the
    // one at launch.
    fake.scheduler().advance(2s);
    ASSERT_EQ(registrations(), 3u);
    // The fake keeps its record of a timer after the timer is destroyed, so entry 0 can still be
    // read here.
    const auto timer = fake.scheduler().repeatingTimers()[0];
    EXPECT_TRUE(timer.invalidated);
    EXPECT_TRUE(timer.destroyed);
    EXPECT_FALSE(app->retryTimer);
    EXPECT_EQ(app->hotKey, std::optional<HotKeyRef>(fake.hotKeys().registrations()[2].ref));
    EXPECT_TRUE(entry(kStatusEntry).isHidden());
    EXPECT_EQ(entry(kCaptureEntry).title(), kCaptureWithShortcut);
    EXPECT_EQ(tray().toolTip(), kTipRegistered);

    fake.scheduler().advance(10s);
    // The two ways to another registration: the clock, had a timer survived, and a direct call,
    // which must do nothing while hotKey is set.
    app->reserveShortcut();
    EXPECT_EQ(registrations(), 3u) << "a registered shortcut is never registered again";
    EXPECT_EQ(fake.hotKeys().activeRegistrations().size(), 1u);
}

TEST_F(StatusMenuTest, RetryingKeepsOneTimerWhateverTheRetriesAnswer) {
    // Queued results are used up one per attempt before the standing result counts: launch gets
    // Taken, and the ticks at 2, 4 and 6 s get Taken, Failed and Taken.
    fake.hotKeys().queueRegisterResult(HotKeyStatus::Taken);  // launch
    fake.hotKeys().queueRegisterResult(HotKeyStatus::Taken);
    fake.hotKeys().queueRegisterResult(HotKeyStatus::Failed);
    fake.hotKeys().queueRegisterResult(HotKeyStatus::Taken);
    fake.hotKeys().setRegisterResult(HotKeyStatus::Taken);
    launch();

    fake.scheduler().advance(6s);
    // Launch and three ticks. Had the failure at 4 s ended the retries, the attempt at 6 s would
    // be missing and this would be 3.
    EXPECT_EQ(registrations(), 4u);
    // Counts timers ever made, not just live ones: a retry answered with Taken must go on with the
    // timer it has and not start a second.
    EXPECT_EQ(fake.scheduler().repeatingTimers().size(), 1u);
    EXPECT_EQ(fake.scheduler().liveRepeatingTimers(), 1u);
    EXPECT_EQ(entry(kStatusEntry).title(), kTaken) << "another failure during retries leaves it taken";
    EXPECT_FALSE(entry(kStatusEntry).isHidden());
    EXPECT_EQ(tray().toolTip(), kTaken);

    fake.hotKeys().setRegisterResult(HotKeyStatus::Registered);
    fake.scheduler().advance(2s);
    EXPECT_TRUE(app->hotKey);
    EXPECT_EQ(fake.scheduler().liveRepeatingTimers(), 0u);
}

TEST_F(StatusMenuTest, OnlyOurOwnHotKeyStartsACapture) {
    launch();
    struct Case {
        const char* name;
        KeyCombination combination;
    };
    const Case others[] = {
        {"the same key with Ctrl alone", {Key::A, Modifiers::Ctrl}},
        {"another key", {Key::S, Modifiers::Ctrl | Modifiers::Shift}},
        {"one modifier more", {Key::A, Modifiers::Ctrl | Modifiers::Shift | Modifiers::Alt}},
        {"no key", {}},
    };
    // The refused presses come first, so the counts can be checked against 0 and the single freeze
    // at the end must belong to the right combination.
    for (const Case& c : others) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fake.hotKeys().press(c.combination), HotKeyHandling::NotHandled);
        EXPECT_FALSE(app->selecting);
        EXPECT_EQ(app->generation, 0u);
        EXPECT_EQ(fake.capture().freezeCalls().size(), 0u);
    }

    EXPECT_EQ(fake.hotKeys().press(kOurKey), HotKeyHandling::Handled);
    EXPECT_TRUE(app->selecting);
    EXPECT_EQ(fake.capture().freezeCalls().size(), 1u);
}

TEST_F(StatusMenuTest, MenuStartsTheCaptureAfterTheMenuHasClosed) {
    launch();
    ASSERT_TRUE(tray().choose(kCaptureEntry));
    // The freeze waits 150 ms after the choice, which gives the menu time to leave the screen
    // before the picture is taken.
    EXPECT_EQ(fake.scheduler().afterDelays(), (std::vector<Milliseconds>{150ms}));
    EXPECT_FALSE(app->selecting);

    // The pending start keeps the controller on its own.
    std::weak_ptr<CaptureApp> controller = app;
    // The delegate is a plain pointer, so it is cleared before the test drops its own reference.
    // After that the scheduled start is what keeps the controller alive.
    fake.app().setDelegate(nullptr);
    app.reset();
    ASSERT_FALSE(controller.expired());

    fake.scheduler().advance(149ms);
    EXPECT_EQ(fake.capture().freezeCalls().size(), 0u);
    fake.scheduler().advance(1ms);
    EXPECT_EQ(fake.capture().freezeCalls().size(), 1u);
}

TEST_F(StatusMenuTest, QuittingDuringACaptureEndsItThenGivesTheShortcutBack) {
    // The capture needs a screen with the mouse on it to put up its panel. Application 900 is in
    // front beforehand, so that quitting has one to hand the focus back to.
    fake.displays().setScreens({{1, {0, 0, 1000, 800}, 1}});
    fake.displays().setMouseLocation({500, 400});
    auto previous = fake.app().setFrontmost(900);
    launch();
    // Both are copied while the fields are sure to hold them, to be compared after quitting with
    // what was given back.
    const HotKeyRef registered = *app->hotKey;
    const HotKeyHandlerRef installed = *app->handler;

    ASSERT_EQ(fake.hotKeys().press(kOurKey), HotKeyHandling::Handled);
    fake.capture().answerFreeze(FrozenPictures{{1, fake::solidImage(1000, 800)}});
    // The answer waits in the main queue; the panels come up when it runs.
    fake.scheduler().runMainQueue();
    ASSERT_TRUE(app->panels);
    ASSERT_TRUE(fake.app().isActive());
    // From here on the log holds what quitting causes, so find() cannot meet an event from the
    // launch or the start of the capture.
    fake.clearLog();

    ASSERT_TRUE(tray().choose(kQuitEntry));
    EXPECT_TRUE(fake.app().isTerminated());
    EXPECT_FALSE(app->selecting);
    EXPECT_EQ(previous->activationCount(), 1);
    EXPECT_EQ(fake.hotKeys().unregistrations(), (std::vector<HotKeyRef>{registered}));
    EXPECT_EQ(fake.hotKeys().removedHandlers(), (std::vector<HotKeyHandlerRef>{installed}));
    EXPECT_FALSE(fake.hotKeys().hasHandler());

    const auto& log = fake.eventLog();
    const auto orderedOut = log.find("panel#1.orderOut");
    const auto activated = log.find("app#900.activate");
    const auto unregistered = log.find("hotKeys.unregister");
    const auto removed = log.find("hotKeys.removeHandler");
    ASSERT_TRUE(orderedOut && activated && unregistered && removed) << ::testing::PrintToString(fake.log());
    // Position in the log is order in time. The panel is gone and the previous application active
    // again before the shortcut is given back, and the handler goes last, after the registration
    // it serves. Which of the first two comes earlier is left open.
    EXPECT_LT(*log.find("delegate.willTerminate"), *orderedOut);
    EXPECT_LT(*orderedOut, *unregistered);
    EXPECT_LT(*activated, *unregistered);
    EXPECT_LT(*unregistered, *removed);
}

TEST_F(StatusMenuTest, QuittingWhileRetryingStopsTheTimerAndLetsTheControllerGo) {
    fake.hotKeys().setRegisterResult(HotKeyStatus::Taken);
    launch();
    ASSERT_TRUE(app->retryTimer);

    app->applicationWillTerminate();
    EXPECT_FALSE(app->retryTimer);
    EXPECT_EQ(fake.scheduler().liveRepeatingTimers(), 0u);
    EXPECT_TRUE(fake.hotKeys().unregistrations().empty()) << "nothing was registered";
    // The handler is installed even when the shortcut turns out to be taken, so it must be removed
    // although there is nothing to unregister.
    EXPECT_EQ(fake.hotKeys().removedHandlers().size(), 1u);

    // Five intervals pass without another attempt; the one counted is that of launch.
    fake.scheduler().advance(10s);
    EXPECT_EQ(registrations(), 1u);

    std::weak_ptr<CaptureApp> controller = app;
    fake.app().setDelegate(nullptr);
    app.reset();
    EXPECT_TRUE(controller.expired()) << "the retry timer still holds the controller";
}

// Writes a stored-looking file `ageSeconds` old into `folder`.
std::string placeStoredFile(const std::string& folder, const std::string& uuid, long ageSeconds) {
    const std::string path = folder + "/kv-" + uuid + ".png";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return {};
    std::fputs("png", file);
    std::fclose(file);
    const timespec when{std::time(nullptr) - ageSeconds, 0};
    // utimensat takes the access time first and the modification time second; both are set to the
    // same moment.
    const timespec times[2] = {when, when};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return {};
    return path;
}

bool exists(const std::string& path) {
    struct stat st {};
    // lstat looks at the entry itself, so a link counts as existing even if its target does not.
    return ::lstat(path.c_str(), &st) == 0;
}

TEST_F(StatusMenuTest, LaunchCleansTheImageStoreInTheBackground) {
    test::TempDir root;
    // Must be set before launch(), which queues the clean-up.
    fake.defaults().setString("CLIImageRoot", root.path());
    const std::string store = root.join(".korvani-images");
    // Mode 0700 is needed: the store refuses a folder open to other users, and the pass would then
    // remove nothing.
    ASSERT_EQ(::mkdir(store.c_str(), 0700), 0);
    // 90000 s is past the limit of 86400 s, one day, after which a stored file is removed; the 60
    // s of the next file are well within it.
    const std::string expired = placeStoredFile(store, "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9", 90000);
    const std::string recent = placeStoredFile(store, "1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D", 60);
    ASSERT_FALSE(expired.empty());
    ASSERT_FALSE(recent.empty());

    launch();
    EXPECT_TRUE(exists(expired)) << "the clean-up must not run on the main thread";
    EXPECT_EQ(fake.scheduler().pendingBackground(), 1u);

    // Runs the queued work on a real second thread, and the join makes sure the pass is over
    // before the files are looked at.
    std::thread background = fake.scheduler().runBackgroundOnThread();
    background.join();
    EXPECT_FALSE(exists(expired));
    EXPECT_TRUE(exists(recent));
    EXPECT_EQ(fake.scheduler().pendingBackground(), 0u);
}

}  // namespace
}  // namespace korvani
