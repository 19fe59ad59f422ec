// The controller while the pictures come one by one: each output's overlay made as
// its picture comes, the window list read meanwhile, and the answer deciding.
#include "app/capture_app.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/fake/fake_platform.h"

namespace korvani {
namespace {

using fake::solidImage;

// Two displays side by side: a 1000 x 800 primary at scale 2 and a 1000 x 800
// secondary to its right at scale 1; the pointer on the primary.
class CaptureOverlapTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.displays().setScreens({{1, {0, 0, 1000, 800}, 2}, {2, {1000, 0, 1000, 800}, 1}});
        fake.displays().setMouseLocation({500, 400});
        fake.capture().setTellsArrivals(true);
        fake.app().setDelegate(app.get());
    }
    void TearDown() override { fake.app().setDelegate(nullptr); }

    // Answers the pending freeze with a picture of every display.
    void answerFreeze() {
        fake.capture().answerFreeze(
            FrozenPictures{{1, solidImage(2000, 1600, 0x111111)}, {2, solidImage(1000, 800, 0x222222)}});
        fake.scheduler().runMainQueue();
    }

    SelectionView& overlay(std::size_t i) { return *(*app->panels)[i]->overlayView(); }

    fake::FakePlatform fake;
    std::shared_ptr<CaptureApp> app = std::make_shared<CaptureApp>(fake.platform());
};

// A capture whose outputs answer one by one: each picture's overlay is made as soon
// as the picture is there, and the snapshot's answer shows it with the others when it
// brings the same picture.
TEST_F(CaptureOverlapTest, APictureThatComesFirstIsPreparedAtOnceAndKept) {
    const Image second = solidImage(1000, 800, 0x222222);
    app->startCapture();
    ASSERT_TRUE(fake.capture().tellArrival(2, second));
    fake.scheduler().runMainQueue();
    EXPECT_EQ(app->state(), CaptureState::Freezing);
    ASSERT_EQ(fake.toolkit().panelsCreated(), 1);
    fake::FakePanel* early = fake.toolkit().panel(0);
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(early->frame(), (Rect{1000, 0, 1000, 800}));
    EXPECT_FALSE(early->isVisible()) << "the overlays come up together";

    fake.capture().answerFreeze(FrozenPictures{{1, solidImage(2000, 1600, 0x111111)}, {2, second}});
    fake.scheduler().runMainQueue();
    ASSERT_TRUE(app->panels);
    ASSERT_EQ(app->panels->size(), 2u);
    EXPECT_EQ(fake.toolkit().panelsCreated(), 2) << "the early overlay is kept, not made again";
    EXPECT_EQ(&(*app->panels)[1]->panel(), early);
    EXPECT_TRUE(early->isVisible());
    EXPECT_EQ(fake.eventLog().count("panel#1.orderOut"), 0u);
    EXPECT_EQ(fake.displays().windowListCalls().size(), 1u);
    EXPECT_EQ(overlay(0)._pixels, (Size{2000, 1600}));
    EXPECT_EQ(overlay(1)._pixels, (Size{1000, 800}));
    EXPECT_EQ(fake.app().keyPanel(), &(*app->panels)[0]->panel()) << "the display under the pointer";
    const auto listed = fake.eventLog().find("windowList:onScreen,noDesktop");
    const auto activate = fake.eventLog().find("activate");
    const auto front1 = fake.eventLog().find("panel#2.orderFrontRegardless");
    const auto front2 = fake.eventLog().find("panel#1.orderFrontRegardless");
    ASSERT_TRUE(listed && activate && front1 && front2);
    EXPECT_LT(*listed, *activate) << "the window list is read before an overlay covers any window";
    EXPECT_LT(*activate, *front1);
    EXPECT_LT(*front1, *front2) << "in the displays' order";
}

// The answer alone decides: one that fails after a picture's overlay was made ends
// in the alert with nothing of the capture on screen, and one that brings another
// picture for that display (another route took over) shows that one instead.
TEST_F(CaptureOverlapTest, TheAnswerDecidesOverAnOverlayMadeEarly) {
    fake.dialogs().answerAlertWithButton(0);
    bool nothingShown = false;
    fake.dialogs().duringNextDialog([&] {
        nothingShown = !app->selecting;
        for (fake::FakePanel* panel : fake.toolkit().panels()) nothingShown = nothingShown && !panel->isVisible();
    });
    app->startCapture();
    ASSERT_TRUE(fake.capture().tellArrival(1, solidImage(2000, 1600, 0x111111)));
    fake.scheduler().runMainQueue();
    ASSERT_EQ(fake.toolkit().panelsCreated(), 1);
    fake.capture().answerFreeze(std::nullopt, captureError(CaptureFailure::NoPicture, "无法读取显示器画面。"));
    fake.scheduler().runMainQueue();
    ASSERT_EQ(fake.dialogs().alerts().size(), 1u);
    EXPECT_EQ(fake.dialogs().alerts()[0].informativeText, "无法读取显示器画面。");
    EXPECT_TRUE(nothingShown);
    EXPECT_FALSE(app->panels);
    EXPECT_TRUE(fake.toolkit().panels().empty());
    EXPECT_EQ(fake.toolkit().liveWidgets(), 0u);

    app->startCapture();
    ASSERT_TRUE(fake.capture().tellArrival(1, solidImage(2000, 1600, 0x111111)));
    fake.scheduler().runMainQueue();
    answerFreeze();
    ASSERT_TRUE(app->panels);
    ASSERT_EQ(app->panels->size(), 2u);
    EXPECT_EQ(fake.eventLog().count("panel#2.orderOut"), 1u) << "the early overlay went";
    EXPECT_EQ(fake.toolkit().panelsCreated(), 4);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE((*app->panels)[i]->panel().isVisible());
    app->endSelection();
    fake.scheduler().runMainQueue();
    EXPECT_EQ(fake.toolkit().liveWidgets(), 0u);
}

// The window list is read at the start, while the pictures come. KWin's waits for its
// script in a nested loop: a picture and the answer that come meanwhile wait for the
// list, and a capture that ends meanwhile shows nothing of them.
TEST_F(CaptureOverlapTest, WhatComesWhileTheWindowListIsReadWaitsForIt) {
    struct Case {
        const char* name;
        bool displaysChange;
    };
    for (const Case c : {Case{"then shown", false}, Case{"the capture ends meanwhile", true}}) {
        SCOPED_TRACE(c.name);
        fake::FakePlatform f;
        auto controller = std::make_shared<CaptureApp>(f.platform());
        f.displays().setScreens({{1, {0, 0, 1000, 800}, 2}, {2, {1000, 0, 1000, 800}, 1}});
        f.capture().setTellsArrivals(true);
        f.app().setDelegate(controller.get());
        const Image first = solidImage(2000, 1600, 0x111111);
        bool heldBack = false;
        f.displays().duringNextWindowList([&] {
            ASSERT_TRUE(f.capture().tellArrival(1, first));
            f.capture().answerFreeze(FrozenPictures{{1, first}, {2, solidImage(1000, 800, 0x222222)}});
            f.scheduler().runMainQueue();
            heldBack = f.toolkit().panelsCreated() == 0 && !controller->panels;
            if (c.displaysChange) f.app().changeScreenParameters();
        });
        controller->startCapture();
        EXPECT_TRUE(heldBack);
        f.scheduler().runMainQueue();
        EXPECT_EQ(f.displays().windowListCalls().size(), 1u);
        if (c.displaysChange) {
            EXPECT_FALSE(controller->selecting);
            EXPECT_EQ(f.toolkit().panelsCreated(), 0);
            EXPECT_TRUE(f.dialogs().alerts().empty());
        } else {
            ASSERT_TRUE(controller->panels);
            EXPECT_EQ(controller->panels->size(), 2u);
            EXPECT_EQ(f.toolkit().panelsCreated(), 2) << "the first picture's overlay, kept, and the second's";
        }
        f.app().setDelegate(nullptr);
    }
}

// An asynchronous capture is asked for before the application in front is read, so
// the compositor takes the pictures meanwhile (KWin's answer is awaited in a nested
// loop): what the capture answers during that read waits for it, and the focus goes
// back to that application at the end. A synchronous capture shows its overlays
// inside the call, so the front is read before it.
TEST_F(CaptureOverlapTest, TheFrontApplicationIsReadWhileTheCaptureIsUnderWay) {
    struct Case {
        const char* name;
        bool async;
        bool tellsArrivals;
    };
    for (const Case c : {Case{"pictures one by one", true, true}, Case{"pictures all at once", true, false},
                         Case{"synchronous", false, false}}) {
        SCOPED_TRACE(c.name);
        fake::FakePlatform f;
        auto controller = std::make_shared<CaptureApp>(f.platform());
        f.displays().setScreens({{1, {0, 0, 1000, 800}, 2}, {2, {1000, 0, 1000, 800}, 1}});
        f.capture().setSupportsAsyncCapture(c.async);
        f.capture().setTellsArrivals(c.tellsArrivals);
        const Image first = solidImage(2000, 1600, 0x111111), second = solidImage(1000, 800, 0x222222);
        f.capture().setDisplayImage(1, first);
        f.capture().setDisplayImage(2, second);
        f.app().setDelegate(controller.get());
        f.app().setFrontmost(77, "org.example.Editor");
        std::size_t freezesAsked = 0;
        bool heldBack = false;
        f.app().duringNextFrontmost([&] {
            freezesAsked = f.capture().freezeCalls().size();
            if (!c.async) return;
            if (c.tellsArrivals) {
                EXPECT_TRUE(f.capture().tellArrival(1, first));
            }
            EXPECT_TRUE(f.capture().answerFreeze(FrozenPictures{{1, first}, {2, second}}));
            f.scheduler().runMainQueue();
            heldBack = f.toolkit().panelsCreated() == 0 && !controller->panels;
        });
        controller->startCapture();
        EXPECT_EQ(f.app().frontmostQueries(), 1);
        EXPECT_EQ(freezesAsked, c.async ? 1u : 0u);
        EXPECT_EQ(heldBack, c.async);
        f.scheduler().runMainQueue();
        ASSERT_TRUE(controller->panels);
        EXPECT_EQ(controller->panels->size(), 2u);
        EXPECT_EQ((*controller->panels)[0]->overlayView()->_pixels, (Size{2000, 1600}));
        controller->endSelection();
        EXPECT_EQ(f.eventLog().count("app#77.activate"), 1u) << "the focus goes back to the application in front";
        f.app().setDelegate(nullptr);
    }
}

TEST_F(CaptureOverlapTest, APictureOfAnEndedCaptureShowsNothing) {
    app->startCapture();
    fake.app().changeScreenParameters();
    EXPECT_TRUE(fake.capture().tellArrival(2, solidImage(1000, 800, 0x222222)));
    fake.scheduler().runMainQueue();
    EXPECT_EQ(fake.toolkit().panelsCreated(), 0);
}

}  // namespace
}  // namespace korvani
