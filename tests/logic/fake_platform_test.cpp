/*
 * Tests the fakes that stand in for the platform: the scheduler's clock and queues, dialogs,
 * screen freezes, the widget tree and stack layout. Callbacks are held back until the test
 * advances time, drains a queue, starts the background work, opens a dialog or supplies an answer.
 * They write what they saw into locals of the test, which are then compared for order, thread or
 * content.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fake_platform.h"

namespace korvani::fake {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

TEST(FakeScheduler, FiresDelaysAndRepeatsInTimeOrderDrainingTheMainQueueBetween) {
    FakePlatform fake;
    FakeScheduler& s = fake.scheduler();
    std::vector<std::string> seen;
    auto stamp = [&](const std::string& what) { seen.push_back(what + "@" + std::to_string(s.now().count())); };

    auto timer = s.repeating(100ms, 20ms, [&] {
        stamp("tick");
        s.postMain([&] { stamp("posted-by-tick"); });
    });
    s.after(150ms, [&] {
        stamp("delay");
        s.after(0ms, [&] { stamp("zero-delay"); });
    });
    s.postMain([&] { stamp("before-time-moves"); });

    // Within 250 ms the timer is due at 100 and 200 and the delay at 150. Work posted by a tick
    // runs before the clock moves on, and the zero delay added at 150 still fires at 150 in the
    // same call. The clock then stops at 250, not at the last event.
    s.advance(250ms);
    EXPECT_THAT(seen, ElementsAre("before-time-moves@0", "tick@100", "posted-by-tick@100", "delay@150",
                                  "zero-delay@150", "tick@200", "posted-by-tick@200"));
    EXPECT_EQ(s.now(), 250ms);
    EXPECT_EQ(s.pendingAfters(), 0u);

    seen.clear();
    timer->invalidate();
    s.advance(1000ms);
    EXPECT_TRUE(seen.empty());
    // An invalidated timer stays in the record, so its tolerance and its two ticks can still be
    // read, but it no longer counts as live.
    ASSERT_EQ(s.repeatingTimers().size(), 1u);
    EXPECT_EQ(s.repeatingTimers()[0].tolerance, 20ms);
    EXPECT_EQ(s.repeatingTimers()[0].fireCount, 2);
    EXPECT_EQ(s.liveRepeatingTimers(), 0u);
}

TEST(FakeScheduler, ATimerStoppedFromItsOwnCallbackOrDestroyedNeverFiresAgain) {
    FakePlatform fake;
    FakeScheduler& s = fake.scheduler();
    int first = 0, second = 0;
    std::unique_ptr<Timer> selfStopping;
    // The callback destroys the very timer that is running it, on its second tick at 100 ms. The
    // pointer is declared beforehand so that the lambda can capture it by reference.
    selfStopping = s.repeating(50ms, 0ms, [&] {
        if (++first == 2) selfStopping.reset();
    });
    auto dropped = s.repeating(30ms, 0ms, [&] { ++second; });
    s.advance(60ms);  // 30, 50, 60 have passed: second fired twice, first once
    dropped.reset();
    s.advance(500ms);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(s.liveRepeatingTimers(), 0u);
    // Stopped timers must leave no due time behind either.
    EXPECT_FALSE(s.nextDue().has_value());
}

TEST(FakeScheduler, BackgroundWorkRunsOnARealThreadAndPostsBackToMain) {
    FakePlatform fake;
    FakeScheduler& s = fake.scheduler();
    std::thread::id workerID, mainWorkID;
    s.postBackground([&] {
        workerID = std::this_thread::get_id();
        s.postMain([&] { mainWorkID = std::this_thread::get_id(); });
    });
    EXPECT_EQ(s.pendingBackground(), 1u);
    std::thread worker = s.runBackgroundOnThread();
    // Joining first makes it safe to read workerID, a plain variable written on the other thread.
    worker.join();
    EXPECT_NE(workerID, std::this_thread::get_id());
    // Work the worker posted to main only waits there; it runs on whichever thread drains the
    // queue, here the test's own.
    EXPECT_EQ(s.pendingMain(), 1u);
    EXPECT_EQ(s.runMainQueue(), 1u);
    EXPECT_EQ(mainWorkID, std::this_thread::get_id());
}

TEST(FakeDialogs, HookRunsWhileTheDialogIsOpenAndAnswersFollowOpeningOrder) {
    FakePlatform fake;
    FakeDialogs& d = fake.dialogs();
    d.answerSavePanel("/tmp/a.png");
    d.answerAlertWithButton(1);
    int openInsideHook = 0;
    std::size_t nestedAnswer = 0;
    d.duringNextDialog([&] {
        openInsideHook = d.openDialogs();
        fake.app().changeScreenParameters();  // no delegate: logs nothing
        fake.eventLog().append("inside");
        nestedAnswer = d.runAlert({"title", "nested", {"好"}});
    });

    // The call returns only after the hook and the alert nested in it have finished, so the log
    // closes the alert before the save panel. The hook counts one open dialog because it looks
    // before opening its own.
    const auto path = d.runSavePanel({});
    EXPECT_EQ(path, "/tmp/a.png");
    EXPECT_EQ(openInsideHook, 1);
    EXPECT_EQ(nestedAnswer, 1u);
    EXPECT_THAT(fake.log(), ElementsAre("savePanel", "inside", "alert:nested", "alert.closed:1",
                                        "savePanel.closed:/tmp/a.png"));

    // With nothing queued: the first button, and a cancelled save panel.
    EXPECT_EQ(d.runAlert({}), 0u);
    EXPECT_EQ(d.runSavePanel({}), std::nullopt);
    EXPECT_EQ(d.alerts().size(), 2u);
    EXPECT_EQ(d.savePanels().size(), 2u);
}

TEST(FakeScreenCapture, AnswersInAnyOrderReachTheirOwnHandlersOnce) {
    FakePlatform fake;
    FakeScreenCapture& c = fake.capture();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> received;  // display, picture width
    std::optional<Error> errorForTwo;
    for (std::uint32_t id : {7u, 9u, 11u}) {
        c.freeze({{id, id * 100, 50}}, [&, id](std::optional<FrozenPictures> pictures, std::optional<Error> error) {
            // A missing picture is recorded as width 0, which is how the failed freeze of display
            // 9 appears in the list.
            received.emplace_back(id, pictures && pictures->count(id) ? pictures->at(id).width() : 0u);
            if (id == 9) errorForTwo = error;
        });
    }
    EXPECT_EQ(c.pendingFreezes(), 3u);

    // Indexes follow the order of the freeze calls and do not shift as answers arrive: after call
    // 2 is answered, 1 still means display 9. The handlers run in the order of the answers, so 11
    // is received first.
    EXPECT_TRUE(c.answerFreezeAt(2, FrozenPictures{{11, solidImage(1100, 50)}}));
    EXPECT_TRUE(c.answerFreezeAt(1, std::nullopt, captureError(CaptureFailure::NoPicture, "gone")));
    EXPECT_FALSE(c.answerFreezeAt(2, FrozenPictures{{11, solidImage(1, 1)}}));  // answered already
    EXPECT_FALSE(c.answerFreezeAt(1, std::nullopt));
    EXPECT_TRUE(c.answerFreeze(FrozenPictures{{7, solidImage(700, 50)}}));
    EXPECT_FALSE(c.answerFreeze(std::nullopt)) << "none waits";

    EXPECT_THAT(received, ElementsAre(std::pair(11u, 1100u), std::pair(9u, 0u), std::pair(7u, 700u)));
    EXPECT_EQ(errorForTwo, captureError(CaptureFailure::NoPicture, "gone"));
    EXPECT_EQ(c.pendingFreezes(), 0u);
    const auto calls = c.freezeCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].displays, (std::vector<FreezeRequest>{{11, 1100, 50}}));
    EXPECT_TRUE(calls[2].answered);
}

TEST(FakeToolkit, KeyFocusIsExclusiveAndDestroyedWidgetsLeaveTheirTree) {
    FakePlatform fake;
    FakeToolkit& tk = fake.toolkit();
    auto p1 = tk.createPanel({0, 0, 1440, 900});
    auto p2 = tk.createPanel({1440, 0, 1920, 1080});
    p1->makeKeyAndOrderFront();
    p2->makeKeyWindow();
    EXPECT_FALSE(p1->isKeyWindow());
    EXPECT_TRUE(p2->isKeyWindow());
    EXPECT_EQ(fake.app().keyWindow(), p2.get());
    // Ordering out the key panel leaves no key window; focus does not fall back to p1.
    p2->orderOut();
    EXPECT_EQ(fake.app().keyWindow(), nullptr);

    struct Counter : ViewDelegate {
        int updates = 0;
        void updateTrackingAreas() override { ++updates; }
    } counter;
    auto content = tk.createView({0, 0, 1440, 900});
    auto image = tk.createImageView({0, 0, 1440, 900});
    auto overlay = tk.createView({0, 0, 1440, 900});
    overlay->setDelegate(&counter);
    content->addSubview(*overlay);
    // Added after the overlay but placed under it, so the list of subviews, which runs from bottom
    // to top, starts with the image.
    content->addSubviewBelow(*image, *overlay);
    EXPECT_EQ(counter.updates, 0);  // not in a window yet
    p1->setContentView(*content);
    EXPECT_EQ(counter.updates, 1);
    EXPECT_EQ(overlay->window(), p1.get());

    FakePanel* panel = asFake(p1.get());
    ASSERT_NE(panel, nullptr);
    FakeView* fakeContent = panel->fakeContentView();
    ASSERT_NE(fakeContent, nullptr);
    EXPECT_THAT(fakeContent->subviews(), ElementsAre(image.get(), overlay.get()));
    EXPECT_EQ(overlay->convertFromWindow(p1->convertPointFromScreen({100, 100})), (Point{100, 100}));
    // Window coordinates subtract the panel's origin: 1540 - 1440 = 100, while y stays 50.
    EXPECT_EQ(p2->convertPointFromScreen({1540, 50}), (Point{100, 50}));

    p1->makeFirstResponder(overlay.get());
    // The test owns the views and the tree only refers to them, so a destroyed view has to drop
    // out of its parent and give up first responder, or both would be left dangling.
    overlay.reset();
    EXPECT_THAT(fakeContent->subviews(), ElementsAre(image.get()));
    EXPECT_EQ(p1->firstResponder(), nullptr);
    content.reset();
    EXPECT_EQ(panel->contentView(), nullptr);
}

TEST(FakeToolkit, StackFittingSizeAddsChildrenSpacingAndInsets) {
    FakePlatform fake;
    auto stack = fake.toolkit().createStackView();
    stack->setSpacing(3);
    stack->setEdgeInsets(6, 6, 6, 6);
    std::vector<std::unique_ptr<Button>> buttons;
    for (int i = 0; i < 14; ++i) {
        buttons.push_back(fake.toolkit().createButton("b"));
        buttons.back()->setFixedSize(i < 12 ? Size{28, 28} : Size{51, 28});
        stack->addArrangedSubview(*buttons.back());
    }
    // Widths are 12 × 28 + 2 × 51 = 438, plus 13 gaps of 3 and insets of 6 on both sides: 438 + 39
    // + 12 = 489. The height is 28 + 12 = 40.
    EXPECT_EQ(stack->fittingSize(), (Size{489, 40}));
    buttons.pop_back();  // a destroyed child leaves the stack and its room with it
    EXPECT_EQ(stack->arrangedSubviews().size(), 13u);
    // The last button takes its 51 points and one gap of 3 with it: 489 - 54 = 435.
    EXPECT_EQ(stack->fittingSize(), (Size{435, 40}));
}

}  // namespace
}  // namespace korvani::fake
