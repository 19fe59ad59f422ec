/*
 * Runs CaptureApp on the fake platform and checks its state, its overlays and the order of its
 * calls. In the usual path a test starts a capture, answers the pending freeze with one picture
 * per display and drains the main queue, after which the overlays exist. The tests then read and
 * set fields of the controller and its overlays directly, and call the overlays' callbacks as an
 * overlay would. Call order is checked by comparing positions in the fake's event log. Overlays of
 * an ended capture are freed by a later run of the main queue, so tests that count live widgets
 * drain it first.
 */
#include "app/capture_app.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/korvani_main.h"
#include "app/terminal_target.h"
#include "platform/fake/fake_platform.h"

namespace korvani {
namespace {

using fake::solidImage;

// What the portal's refusal says on GNOME.
constexpr const char* kGnomeRefusal =
    "截图请求被拒绝。请在“GNOME 设置 → 应用 → Korvani → 截图”中允许截图，然后重新截图"
    "（设置中没有 Korvani 时，见 README 中的“GNOME 的截图权限”）。";
// Differs from the owner 900 that window() sets and from the frontmost ids 77 and 31 used below,
// so a test meets the own-process case only by putting this id in front itself.
constexpr std::int32_t kOwnPid = 4242;

// The defaults, a normal layer and full opacity, describe a window the overlays list. Bounds are
// in global desktop points, so a window on the secondary display has x from 1000 on, not from 0.
WindowInfo window(Rect bounds, WindowLayer layer = WindowLayer::Normal, double alpha = 1) {
    WindowInfo w;
    w.bounds = bounds;
    w.layer = layer;
    w.alpha = alpha;
    w.ownerPID = 900;
    return w;
}

// Two displays side by side: a 1000 x 800 primary at scale 2 and a 1000 x 800
// secondary to its right at scale 1.
class CaptureAppTest : public ::testing::Test {
protected:
    // The pointer starts in the middle of the primary, so panel 1 takes the keys unless a test
    // moves it. Tests that need other screens set them before starting a capture.
    void SetUp() override {
        fake.app().setProcessIdentifier(kOwnPid);
        fake.displays().setScreens({{1, {0, 0, 1000, 800}, 2}, {2, {1000, 0, 1000, 800}, 1}});
        fake.displays().setMouseLocation({500, 400});
        fake.app().setDelegate(app.get());
    }
    // setDelegate was given a plain pointer, which does not keep the controller alive. It is
    // cleared here, before the fixture's members are destroyed.
    void TearDown() override { fake.app().setDelegate(nullptr); }

    // Answers the pending freeze with a picture of every display.
    void answerFreeze() {
        // The picture sizes are frame times scale: display 1 is 1000 x 800 points at scale 2,
        // hence 2000 x 1600 pixels, while display 2 at scale 1 keeps 1000 x 800.
        fake.capture().answerFreeze(
            FrozenPictures{{1, solidImage(2000, 1600, 0x111111)}, {2, solidImage(1000, 800, 0x222222)}});
        // Drained here so that what the answer posted to the queue has run before the caller
        // checks anything.
        fake.scheduler().runMainQueue();
    }

    // Both overlays must exist, because callers go on to use overlay(0) and overlay(1) without
    // checking. ASSERT returns from the function it stands in, so this helper has to return void.
    void startAndPresent() {
        app->startCapture();
        answerFreeze();
        ASSERT_TRUE(app->panels);
        ASSERT_EQ(app->panels->size(), 2u);
    }

    // Valid only while app->panels is set. The index follows the order of the screens, 0 for the
    // primary and 1 for the secondary. Fetch the reference again for a new capture, since its
    // overlays are new objects.
    SelectionView& overlay(std::size_t i) { return *(*app->panels)[i]->overlayView(); }

    // Declared before app, so that the controller built on this platform is destroyed first.
    fake::FakePlatform fake;
    std::shared_ptr<CaptureApp> app = std::make_shared<CaptureApp>(fake.platform());
};

TEST_F(CaptureAppTest, StartFreezesThenCoversEveryDisplay) {
    EXPECT_EQ(app->state(), CaptureState::Idle);
    app->startCapture();
    EXPECT_EQ(app->state(), CaptureState::Freezing);
    // The generation starts at 0 and rises by one on a start and by one on an end. A freeze answer
    // belonging to an older generation is dropped.
    EXPECT_EQ(app->generation, 1u);
    EXPECT_FALSE(app->panels) << "no overlay while the snapshot is taken";

    answerFreeze();
    EXPECT_EQ(app->state(), CaptureState::Presenting);
    ASSERT_TRUE(app->panels);
    ASSERT_EQ(app->panels->size(), 2u);
    // One query serves both displays: the list is taken once per capture and then divided among
    // the overlays.
    EXPECT_EQ(fake.displays().windowListCalls(),
              (std::vector<WindowListOptions>{{.onScreenOnly = true, .excludeDesktopElements = true}}));

    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        fake::FakePanel* panel = fake.toolkit().panel(i);
        ASSERT_NE(panel, nullptr);
        // Panels are created in the order of the screens, so the toolkit's panel i belongs to
        // screen i.
        EXPECT_EQ(&(*app->panels)[i]->panel(), panel);
        const Rect frame = fake.displays().screens()[i].frame;
        EXPECT_EQ(panel->contentRect(), frame);
        EXPECT_EQ(panel->frame(), frame);
        EXPECT_TRUE(panel->isVisible());

        fake::FakeView* content = panel->fakeContentView();
        ASSERT_NE(content, nullptr);
        // The content is placed in the panel's own coordinates, so it starts at 0, 0 on the
        // secondary too, although that panel's frame starts at x 1000.
        EXPECT_EQ(content->frame(), (Rect{0, 0, 1000, 800}));
        ASSERT_EQ(content->subviews().size(), 2u);
        auto* imageView = dynamic_cast<fake::FakeImageView*>(content->subviews()[0]);
        ASSERT_NE(imageView, nullptr);
        EXPECT_EQ(imageView->frame(), (Rect{0, 0, 1000, 800}));
        // The picture is sized in points, not pixels: on display 1 the 2000 x 1600 picture still
        // fills 1000 x 800 points.
        EXPECT_EQ(imageView->pointSize(), (Size{1000, 800}));
        ASSERT_TRUE(imageView->image());
        EXPECT_EQ(content->subviews()[1], &overlay(i).view());
        EXPECT_EQ(overlay(i).view().frame(), (Rect{0, 0, 1000, 800}));
        EXPECT_EQ(panel->firstResponder(), &overlay(i).view());
    }
    // These are the sizes of the frozen pictures, so the two overlays differ here although their
    // frames in points are equally large.
    EXPECT_EQ(overlay(0)._pixels, (Size{2000, 1600}));
    EXPECT_EQ(overlay(1)._pixels, (Size{1000, 800}));

    // The program has to be activated before a panel is raised, and both panels are raised before
    // one becomes key. Log names count panels from 1 in creation order, whereas app->panels counts
    // from 0.
    const auto& log = fake.eventLog();
    const auto activate = log.find("activate");
    const auto front1 = log.find("panel#1.orderFrontRegardless");
    const auto front2 = log.find("panel#2.orderFrontRegardless");
    const auto key = log.find("panel#1.makeKeyAndOrderFront");
    ASSERT_TRUE(activate && front1 && front2 && key);
    EXPECT_LT(*activate, *front1);
    EXPECT_LT(*front1, *front2);
    EXPECT_LT(*front2, *key);
}

TEST_F(CaptureAppTest, WindowListIsFilteredAndClippedPerDisplay) {
    // The rectangle is dropped again below, leaving a window whose bounds are unknown. Such a
    // window must be skipped, not treated as an empty rectangle at the origin.
    WindowInfo unreadable = window({});
    unreadable.bounds.reset();
    // After clipping to a display, a window needs at least 8 points on each side. The one at x 992
    // is 16 wide and is cut at 1000 into two pieces of 8, both kept; the one at y 792.5 has 800 -
    // 792.5 = 7.5 points left and is dropped.
    fake.displays().setWindowList({
        window({10, 10, 100, 100}, WindowLayer::Dock),          // a panel: never listed
        window({20, 20, 100, 100}, WindowLayer::Normal, 0),     // invisible
        unreadable,
        window({992, 100, 16, 8}),                              // spans both: 8 x 8 on each
        window({200, 792.5, 50, 50}),                           // 8 x 7.5 after clipping
        window({300, 300, 200, 100}),                           // inside the primary
        window({1500, -50, 100, 100}),                          // cut by the secondary's top
        window({-20, 400, 40, 40}, WindowLayer::Normal, 0.01),  // barely visible, cut on the left
    });
    startAndPresent();
    // Rectangles keep the order of the window list and are in the overlay's own points. The window
    // from x -20 to 20 is cut at 0 and becomes 20 wide; its opacity of 0.01 is still enough to be
    // listed.
    EXPECT_EQ(overlay(0)._windows,
              (WindowRectList{{992, 100, 8, 8}, {300, 300, 200, 100}, {0, 400, 20, 40}}));
    // The secondary's origin is subtracted after clipping: global x 1500 becomes 500, and the
    // window from y -50 to 50 keeps its lower 50 points.
    EXPECT_EQ(overlay(1)._windows, (WindowRectList{{0, 100, 8, 8}, {500, 0, 100, 50}}));
}

TEST(CaptureAppScales, AWindowIsCroppedToExactlyThePixelsTheCompositorGaveIt) {
    // A compositor places a window given in points at its points times the scale,
    // rounded; Qt 6.4 on Wayland reports a fractional scale rounded up to 2. On X11 the
    // window lies on whole pixels and the frame is in whole points.
    struct Case {
        const char* name;
        Rect frame;
        // What the platform claims, which may be wrong. The crop has to follow the picture's size
        // divided by the frame's size instead.
        double reportedScale;
        std::uint32_t pictureWidth, pictureHeight;
        Rect window;
        // The expected crop in pixels of the frozen picture, as x, y, width and height.
        Rect pixels;
    };
    // In the first case 3840 / 2194 is about 1.75, so x 201 gives 351.8, rounded to 352, and width
    // 600 gives 1050; the reported 2 would have given 402 and 1200. The far-corner case ends at
    // 2802 + 1038 = 3840 and 1577 + 583 = 2160, exactly the picture's edges.
    const Case cases[] = {
        {"Wayland 1.75 told as 2", {0, 0, 2194, 1234}, 2, 3840, 2160, {201, 151, 600, 400}, {352, 264, 1050, 700}},
        {"Wayland 1.25 told as 2", {0, 0, 3072, 1728}, 2, 3840, 2160, {201, 151, 600, 400}, {251, 189, 750, 500}},
        {"Wayland 1.5 told as 2", {0, 0, 2560, 1440}, 2, 3840, 2160, {201, 151, 600, 400}, {302, 227, 900, 600}},
        {"Wayland 1.75 at the far corner", {0, 0, 2194, 1234}, 2, 3840, 2160, {1601, 901, 593, 333}, {2802, 1577, 1038, 583}},
        {"X11 1.75 on whole pixels", {0, 0, 1097, 617}, 1.75, 1920, 1080,
         {351 / 1.75, 175 / 1.75, 1051 / 1.75, 701 / 1.75}, {351, 175, 1051, 701}},
        {"X11 1.25 on whole pixels", {0, 0, 1536, 864}, 1.25, 1920, 1080,
         {3 / 1.25, 7 / 1.25, 999 / 1.25, 501 / 1.25}, {3, 7, 999, 501}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own platform and controller, so no screen, window or generation
        // carries over from the case before.
        fake::FakePlatform fake;
        auto app = std::make_shared<CaptureApp>(fake.platform());
        fake.app().setProcessIdentifier(kOwnPid);
        fake.displays().setScreens({{1, c.frame, c.reportedScale}});
        fake.displays().setMouseLocation({10, 10});
        fake.displays().setWindowList({window(c.window)});
        fake.app().setDelegate(app.get());
        app->startCapture();
        fake.capture().answerFreeze(FrozenPictures{{1, solidImage(c.pictureWidth, c.pictureHeight, 0x333333)}});
        fake.scheduler().runMainQueue();
        ASSERT_TRUE(app->panels);
        ASSERT_EQ(app->panels->size(), 1u);
        SelectionView& view = *(*app->panels)[0]->overlayView();
        // The window must have passed the filter as the single candidate before its rectangle is
        // converted to pixels.
        ASSERT_EQ(view._windows.size(), 1u);
        EXPECT_EQ(view.pixelRect(view._windows[0]), c.pixels);
        // Locals are destroyed in reverse order, the controller before the platform, so the
        // platform must let go of its plain pointer first.
        fake.app().setDelegate(nullptr);
    }
}

TEST_F(CaptureAppTest, KeyPanelIsTheDisplayUnderThePointer) {
    struct Case {
        Point pointer;
        // Counts from 1 like the display ids, hence the subtraction when it indexes app->panels.
        int keyPanel;  // 1 or 2
    };
    // A display holds its left and top edges, and its bottom edge with nothing below.
    const Case cases[] = {
        {{500, 400}, 1}, {{1500, 400}, 2}, {{1000, 400}, 2}, {{1500, 800}, 2},
        {{1500, 0}, 2},  // the top edge is the display's first row of pixels
        {{-50, 850}, 1},   {{2000, 400}, 1},  // on no display: the primary
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pointer.x << ", " << c.pointer.y);
        fake.displays().setMouseLocation(c.pointer);
        startAndPresent();
        fake::FakePanel* key = fake.app().keyPanel();
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key, &(*app->panels)[std::size_t(c.keyPanel - 1)]->panel());
        // A start is ignored while a capture is running, so each round has to end its own.
        // Draining the queue then frees the overlays before the next pointer position is tried.
        app->endSelection();
        fake.scheduler().runMainQueue();
    }
}

// Displays of different heights on every side of the primary, some at negative
// coordinates: a taller one to the left reaching above and below it, one above, one
// below, as a desktop lays them out in global points.
TEST(DisplayUnderPointer, IsTheDisplayWhosePixelsThePointerIsOn) {
    // Positions in this list are what displayUnderPointer returns; they are not display ids.
    const std::vector<Rect> frames = {
        {0, 0, 1000, 800},         // 0: the primary
        {-1200, -300, 1200, 1400}, // 1: left, taller, from 300 above to 300 below
        {200, -500, 600, 500},     // 2: above, narrower
        {0, 800, 1000, 600},       // 3: below
    };
    struct Case {
        const char* name;
        Point pointer;
        // No value means that the pointer is on none of the frames.
        std::optional<std::size_t> display;
    };
    // A frame holds its left and top edges but not its right one. Its bottom edge counts only when
    // no other frame holds the point: at 500, 800 the display below wins with its top edge, while
    // at -600, 1100 nothing lies below -300 + 1400 = 1100 and the taller display keeps it.
    const Case cases[] = {
        {"inside the primary", {500, 400}, 0},
        {"the taller display, above the primary's top", {-600, -200}, 1},
        {"the taller display, below the primary's foot", {-600, 1000}, 1},
        {"the display above", {500, -250}, 2},
        {"the border of left and primary", {0, 400}, 0},
        {"the border of primary and below", {500, 800}, 3},
        {"the border of above and primary", {500, 0}, 0},
        {"the primary's top edge beside the display above", {100, 0}, 0},
        {"the corner where left, primary and below meet", {0, 800}, 3},
        {"the top edge of the display above", {500, -500}, 2},
        {"the left edge of the taller display", {-1200, 0}, 1},
        {"the foot of the display below", {500, 1400}, 3},
        {"the foot of the taller display", {-600, 1100}, 1},
        {"the right rim", {1000, 400}, std::nullopt},
        {"left of every display", {-1200.5, 0}, std::nullopt},
        {"the gap beside the display above", {900, -100}, std::nullopt},
        {"below the taller display", {-600, 1200}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The function itself has no fallback to the primary. That choice belongs to the capture,
        // as the key panel test shows with a pointer on no display.
        EXPECT_EQ(displayUnderPointer(frames, c.pointer), c.display);
    }
    // With no displays there is no index to return, so the result is empty.
    EXPECT_EQ(displayUnderPointer({}, {0, 0}), std::nullopt);
}

// The secondary beside, above or below the primary: its overlay covers its frame,
// lists the windows there in its own view points, and takes the keys with the
// pointer on it, highlighting the window under the pointer.
TEST_F(CaptureAppTest, OverlaysFollowTheDisplaysWhereverTheyLie) {
    struct Case {
        const char* name;
        Rect secondary;
    };
    const Case cases[] = {
        {"right", {1000, 0, 1000, 800}},
        {"left, its top 300 points higher", {-1000, -300, 1000, 800}},
        {"above, shifted right", {200, -800, 1000, 800}},
        {"below", {0, 800, 1000, 800}},
    };
    const Rect primary{0, 0, 1000, 800};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.displays().setScreens({{1, primary, 2}, {2, c.secondary, 1}});
        // One window 100 points into the secondary from its top-left corner, and
        // the pointer inside it.
        fake.displays().setWindowList({window(offsetRect({100, 100, 300, 200}, c.secondary.x, c.secondary.y))});
        // The pointer is 50 points right of and 20 below the window's top-left corner, so it is
        // inside the window wherever the secondary lies.
        fake.displays().setMouseLocation({c.secondary.x + 150, c.secondary.y + 120});
        startAndPresent();
        EXPECT_EQ((*app->panels)[0]->panel().frame(), primary);
        EXPECT_EQ((*app->panels)[1]->panel().frame(), c.secondary);
        EXPECT_EQ(overlay(1)._windows, (WindowRectList{{100, 100, 300, 200}}));
        // The window lies wholly on the secondary, so clipping leaves nothing of it for the
        // primary.
        EXPECT_TRUE(overlay(0)._windows.empty());
        EXPECT_EQ(fake.app().keyPanel(), &(*app->panels)[1]->panel());
        EXPECT_EQ(overlay(1)._hover, (Rect{100, 100, 300, 200}));
        app->endSelection();
        fake.scheduler().runMainQueue();
    }
}

TEST_F(CaptureAppTest, KeyOverlayHighlightsTheWindowUnderThePointer) {
    fake.displays().setWindowList({window({1200, 100, 300, 200})});
    fake.displays().setMouseLocation({1300, 200});
    startAndPresent();
    EXPECT_EQ(overlay(1)._hover, (Rect{200, 100, 300, 200}));
    // Only the overlay that takes the keys gets a highlight when the capture appears; the other
    // waits with an empty rectangle.
    EXPECT_EQ(overlay(0)._hover, kZeroRect);
}

TEST_F(CaptureAppTest, SecondStartDuringTheSnapshotIsIgnored) {
    app->startCapture();
    app->startCapture();
    EXPECT_EQ(app->generation, 1u);
    EXPECT_EQ(fake.capture().freezeCalls().size(), 1u);
    // The second start returns before asking which app is in front, so it cannot replace the app
    // remembered by the first.
    EXPECT_EQ(fake.app().frontmostQueries(), 1);
}

// Ending the capture raises the generation from 1 to 2, so the answer to the freeze of generation
// 1 no longer matches and builds no panels.
TEST_F(CaptureAppTest, DisplayChangeDuringTheSnapshotDropsTheLateAnswer) {
    app->startCapture();
    fake.app().changeScreenParameters();
    EXPECT_FALSE(app->selecting);
    EXPECT_EQ(app->generation, 2u);

    answerFreeze();
    EXPECT_FALSE(app->panels);
    EXPECT_EQ(fake.toolkit().panelsCreated(), 0);
    // A stale answer is not a failed snapshot, so it is dropped without a message.
    EXPECT_TRUE(fake.dialogs().alerts().empty());
}

// The first start makes generation 1, the display change ends it with 2, and the second start
// makes 3. Both freezes are still pending, and only the second may produce panels.
TEST_F(CaptureAppTest, OnlyTheCurrentCapturesAnswerIsPresented) {
    app->startCapture();
    fake.app().changeScreenParameters();
    app->startCapture();
    EXPECT_EQ(app->generation, 3u);
    // The first capture's content comes first, then the second's.
    answerFreeze();
    EXPECT_FALSE(app->panels);
    answerFreeze();
    ASSERT_TRUE(app->panels);
    EXPECT_EQ(app->panels->size(), 2u);
    EXPECT_EQ(fake.toolkit().panelsCreated(), 2);
}

TEST_F(CaptureAppTest, DisplayChangeEndsAShownCaptureAndFreesItsOverlays) {
    startAndPresent();
    fake.app().changeScreenParameters();
    EXPECT_FALSE(app->selecting);
    EXPECT_FALSE(app->panels);
    // Each panel is taken off the screen exactly once, at the moment the capture ends; the objects
    // themselves go later.
    EXPECT_EQ(fake.eventLog().count("panel#1.orderOut"), 1u);
    EXPECT_EQ(fake.eventLog().count("panel#2.orderOut"), 1u);
    // The ended overlays are released by the main queue, so the toolkit counts no panels or
    // widgets only after this run.
    fake.scheduler().runMainQueue();
    EXPECT_TRUE(fake.toolkit().panels().empty());
    EXPECT_EQ(fake.toolkit().liveWidgets(), 0u);
}

TEST_F(CaptureAppTest, LosingActivationNeverEndsACapture) {
    // Another program taking the focus (a window it maps, a notification) is no
    // answer of the user's: in no phase does it end the capture.
    app->startCapture();
    fake.app().resignActive();
    EXPECT_EQ(app->state(), CaptureState::Freezing) << "no overlays yet";

    answerFreeze();
    // Set by hand to act as an open dialog. With the panels still present, state() then reports
    // Dialog instead of Presenting.
    app->showingDialog = true;
    // Presenting has already logged orderFrontRegardless for both panels. Searching from this
    // position finds only what losing activation adds.
    std::size_t from = fake.eventLog().entries().size();
    fake.app().resignActive();
    EXPECT_EQ(app->state(), CaptureState::Dialog) << "a dialog is open";
    EXPECT_FALSE(fake.eventLog().find("panel#1.orderFrontRegardless", from)) << "the overlays stay out of the dialog's way";

    app->showingDialog = false;
    // A selection and a mark are the work a user would lose if the capture ended, so both must
    // survive the loss of activation.
    overlay(1)._selection = {100, 100, 300, 200};
    overlay(1)._marks.push_back(std::make_unique<Mark>());
    from = fake.eventLog().entries().size();
    fake.app().resignActive();
    EXPECT_EQ(app->state(), CaptureState::Presenting);
    EXPECT_EQ(overlay(1)._selection, (Rect{100, 100, 300, 200}));
    EXPECT_EQ(overlay(1)._marks.size(), 1u);
    EXPECT_TRUE(fake.eventLog().find("panel#1.orderFrontRegardless", from));
    EXPECT_TRUE(fake.eventLog().find("panel#2.orderFrontRegardless", from));
}

TEST_F(CaptureAppTest, LosingActivationGivesTheKeysBackToTheDisplayInUse) {
    struct Case {
        const char* name;
        Point pointer;
        std::optional<std::size_t> selectionOn;
        // Index of the overlay that should be key. A selection decides first, then the display
        // under the pointer, and the primary is used when neither gives an answer.
        std::size_t key;
    };
    const Case cases[] = {
        {"pointer on the primary", {500, 400}, std::nullopt, 0},
        {"pointer on the secondary", {1500, 400}, std::nullopt, 1},
        {"a selection outweighs the pointer", {500, 400}, 1, 1},
        {"a selection under the pointer", {1500, 400}, 1, 1},
        {"pointer on no display", {-50, 400}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAndPresent();
        if (c.selectionOn) overlay(*c.selectionOn)._selection = {10, 10, 100, 100};
        fake.displays().setMouseLocation(c.pointer);
        // The focus went elsewhere: no overlay is key any more.
        (*app->panels)[0]->panel().orderOut();
        (*app->panels)[0]->panel().orderFrontRegardless();
        fake.app().resignActive();
        ASSERT_EQ(app->state(), CaptureState::Presenting);
        EXPECT_TRUE((*app->panels)[c.key]->panel().isKeyWindow());
        // With two panels, 1 - key is the other one. It does not get the keys but has to stay
        // visible.
        EXPECT_TRUE((*app->panels)[1 - c.key]->panel().isVisible());
        app->endSelection();
    }
}

TEST_F(CaptureAppTest, FocusGoesBackOnlyWhileWeAreActiveAndThePreviousAppLives) {
    struct Case {
        const char* name;
        bool active;
        bool terminated;
        bool activated;
    };
    const Case cases[] = {
        {"active, previous alive", true, false, true},
        {"user switched away", false, false, false},
        {"previous terminated", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto previous = fake.app().setFrontmost(77, std::string("org.gnome.gedit"));
        startAndPresent();
        EXPECT_EQ(app->previousApp, previous);
        // Both conditions are set while the capture is up, because they are evaluated when it
        // ends, not when the previous app is remembered.
        fake.app().setActive(c.active);
        previous->setTerminated(c.terminated);
        app->endSelection();
        EXPECT_EQ(previous->activationCount(), c.activated ? 1 : 0);
        // The remembered app is let go in every case, even when it was not activated, so the next
        // capture starts without it.
        EXPECT_FALSE(app->previousApp);
        fake.scheduler().runMainQueue();
    }
}

TEST_F(CaptureAppTest, OwnProcessInFrontIsNeverThePreviousApp) {
    // The bundle identifier is Warp's on purpose: the comparison with the own process id must win
    // over it.
    fake.app().setFrontmost(kOwnPid, std::string(kWarpBundleIdentifier));
    startAndPresent();
    EXPECT_FALSE(app->previousApp);
    EXPECT_FALSE(app->claudeTarget);
    fake.app().clearFrontmost();
    app->endSelection();
    // With no app in front at all, the result is the same as with the own process: nothing is
    // remembered.
    app->startCapture();
    EXPECT_FALSE(app->previousApp);
}

TEST_F(CaptureAppTest, WarpWithAClaudeWindowInFrontMakesATerminalTarget) {
    WindowInfo warpWindow = window({0, 0, 800, 600});
    warpWindow.ownerPID = 31;
    warpWindow.name = "Claude Code — ~/proj";
    fake.displays().setWindowList({warpWindow});
    fake.app().setFrontmost(31, std::string(kWarpBundleIdentifier));
    // The target is settled inside the start, before the freeze is answered, so no overlays are
    // needed for this check.
    app->startCapture();
    EXPECT_TRUE(app->claudeTarget);
    app->endSelection();

    // Process id and window title stay as they were, so only the changed bundle identifier can
    // account for the missing target.
    fake.app().setFrontmost(31, std::string("org.gnome.Terminal"));
    app->startCapture();
    EXPECT_FALSE(app->claudeTarget);
}

TEST_F(CaptureAppTest, FailedSnapshotEndsTheCaptureThenExplains) {
    struct Case {
        const char* name;
        std::optional<Error> error;
        std::string text;
    };
    const Case cases[] = {
        {"no error value", std::nullopt, "请重新截图。"},
        {"the service's error", captureError(CaptureFailure::Timeout, "截图服务没有回应，请重新截图。"),
         "截图服务没有回应，请重新截图。"},
        {"the desktop refused", captureError(CaptureFailure::Refused, kGnomeRefusal), kGnomeRefusal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate platform per case keeps the alert list at one entry and lets the generation
        // be compared with a fixed number.
        fake::FakePlatform f;
        auto controller = std::make_shared<CaptureApp>(f.platform());
        f.displays().setScreens({{1, {0, 0, 100, 100}, 1}});
        bool endedFirst = false;
        // Runs while the alert is open. Generation 2 means one start and one end, so the capture
        // was already over when the user saw the message.
        f.dialogs().duringNextDialog([&] { endedFirst = !controller->selecting && controller->generation == 2; });
        f.dialogs().answerAlertWithButton(0);
        controller->startCapture();
        // Without pictures the snapshot counts as failed. The error is optional, and when it is
        // absent a general request to try again is shown.
        f.capture().answerFreeze(std::nullopt, c.error);
        f.scheduler().runMainQueue();

        ASSERT_EQ(f.dialogs().alerts().size(), 1u);
        const AlertSpec& alert = f.dialogs().alerts()[0];
        EXPECT_EQ(alert.messageText, "无法完成截图");
        EXPECT_EQ(alert.informativeText, c.text);
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"好"}));
        EXPECT_TRUE(endedFirst);
        const auto activate = f.eventLog().find("activate");
        // The fake logs an alert under its informative text. Activation has to come before it in
        // the log.
        const auto shown = f.eventLog().find("alert:" + c.text);
        ASSERT_TRUE(activate && shown);
        EXPECT_LT(*activate, *shown);
        EXPECT_TRUE(f.app().openedURLs().empty()) << "the one button opens nothing";
    }
}

TEST_F(CaptureAppTest, PressOnOneOverlayClearsTheOthers) {
    startAndPresent();
    overlay(0)._selection = {10, 10, 100, 100};
    overlay(1)._selection = {20, 20, 100, 100};
    overlay(1)._marks.push_back(std::make_unique<Mark>());
    auto began = overlay(0).beganSelection();
    ASSERT_TRUE(began);
    // The callback receives the overlay that was pressed. That one keeps its selection, and the
    // other loses its selection and its marks.
    began(overlay(0));
    EXPECT_EQ(overlay(0)._selection, (Rect{10, 10, 100, 100}));
    EXPECT_EQ(overlay(1)._selection, kZeroRect);
    EXPECT_TRUE(overlay(1)._marks.empty());
}

TEST_F(CaptureAppTest, CancelFromAnOverlayEndsTheCapture) {
    startAndPresent();
    auto finish = overlay(1).finish();
    ASSERT_TRUE(finish);

    app->showingDialog = true;
    // A cancel carries no picture, hence the empty second argument.
    finish(kExportCancel, std::nullopt);
    EXPECT_TRUE(app->selecting) << "ignored while a dialog is open";

    app->showingDialog = false;
    finish(kExportCancel, std::nullopt);
    EXPECT_FALSE(app->selecting);
    EXPECT_FALSE(app->panels);
}

TEST_F(CaptureAppTest, OverlaysEndedUnderTheirOwnCallbackOutliveIt) {
    startAndPresent();
    SelectionView* caller = &overlay(0);
    // A copy held by the test, so the callback can still be called however the overlay fares.
    auto finish = caller->finish();
    bool aliveInNestedLoop = false;
    // A display change while the dialog of a save without picture is open; the
    // dialog's nested loop runs the main queue before the callback returns.
    fake.dialogs().duringNextDialog([&] {
        fake.app().changeScreenParameters();
        fake.scheduler().runMainQueue();
        // The panel count is tested first, so the caller's view is touched only if the panels
        // still exist.
        aliveInNestedLoop = fake.toolkit().panels().size() == 2 && caller->view().window() != nullptr;
    });
    finish(kExportSave, std::nullopt);
    EXPECT_FALSE(app->selecting);
    EXPECT_TRUE(aliveInNestedLoop);
    // Even the queue run inside the dialog did not free them, since the callback was still in
    // progress. They go with the next run after it has returned.
    EXPECT_EQ(fake.toolkit().panels().size(), 2u) << "still under the overlay's handler";
    fake.scheduler().runMainQueue();
    EXPECT_TRUE(fake.toolkit().panels().empty());
    EXPECT_EQ(fake.toolkit().liveWidgets(), 0u);
}

TEST_F(CaptureAppTest, OverlayCallbacksDoNotKeepTheControllerAlive) {
    startAndPresent();
    auto finish = overlay(0).finish();
    auto began = overlay(0).beganSelection();
    std::weak_ptr<CaptureApp> weak = app;
    fake.app().setDelegate(nullptr);
    app.reset();
    // The test still holds two copied callbacks here, so expiry shows that neither of them owns
    // the controller.
    EXPECT_TRUE(weak.expired());
    finish(kExportCancel, std::nullopt);  // must do nothing, and not crash
    EXPECT_EQ(fake.eventLog().count("panel#1.orderOut"), 0u);
    EXPECT_TRUE(fake.toolkit().panels().empty());
}

TEST_F(CaptureAppTest, ReopenStartsACaptureAndAnswersFalse) {
    EXPECT_FALSE(fake.app().reopen());
    EXPECT_TRUE(app->selecting);
    EXPECT_EQ(fake.capture().freezeCalls().size(), 1u);
}

TEST_F(CaptureAppTest, SyncRouteAnswersInsideTheStart) {
    // Without asynchronous capture, the pictures are taken from the images set per display id. The
    // panels must exist when startCapture returns, with no run of the main queue.
    fake.capture().setSupportsAsyncCapture(false);
    fake.capture().setDisplayImage(1, solidImage(2000, 1600));
    fake.capture().setDisplayImage(2, solidImage(1000, 800));
    app->startCapture();
    ASSERT_TRUE(app->panels);
    EXPECT_EQ(app->panels->size(), 2u);
}

TEST_F(CaptureAppTest, EndWithoutCaptureOnlyRaisesTheGeneration) {
    app->endSelection();
    // Ending while idle still counts, so a start after it would make generation 2.
    EXPECT_EQ(app->generation, 1u);
    EXPECT_FALSE(app->selecting);
    EXPECT_FALSE(app->panels);
}

TEST_F(CaptureAppTest, CaptureEndsWhenNoOverlayCanBeMade) {
    app->startCapture();
    // Set after the start, so the freeze goes normally and creation fails only when the answer is
    // presented. Whatever was partly built has to be released as well.
    fake.toolkit().failViewCreation(true);
    answerFreeze();
    EXPECT_EQ(app->state(), CaptureState::Idle);
    EXPECT_FALSE(app->panels);
    fake.scheduler().runMainQueue();
    EXPECT_TRUE(fake.toolkit().panels().empty());
    EXPECT_EQ(fake.toolkit().liveWidgets(), 0u);
}

TEST(KorvaniMain, RunsWithTheControllerAsDelegateAndReturnsZero) {
    fake::FakePlatform fake;
    // A status other than 0 shows that korvaniMain does not pass on the event loop's own result.
    fake.app().setExitStatus(3);
    EXPECT_EQ(korvaniMain(fake.platform()), 0);
    EXPECT_EQ(fake.eventLog().count("run"), 1u);
    EXPECT_EQ(fake.eventLog().count("delegate.didFinishLaunching"), 1u);
    EXPECT_EQ(fake.app().delegate(), nullptr) << "the delegate does not outlive the controller";
}

}  // namespace
}  // namespace korvani
