// The capture history as the user meets it: a capture ended and opened again from
// the tray after a restart, "," and "." in an open capture, and what stops them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/capture_app.h"
#include "platform/fake/fake_platform.h"
#include "store/history_store.h"
#include "store/image_store.h"
#include "support/temp_dir.h"

namespace korvani {
namespace {

namespace fs = std::filesystem;

// chooseRestore finds the tray item by this exact title, so it has to match the menu's text.
constexpr const char* kRestoreTitle = "恢复上次截图";
const KeyEvent kComma{Key::Comma, Modifiers::None};
const KeyEvent kPeriod{Key::Period, Modifiers::None};
const KeyEvent kEscape{Key::Escape, Modifiers::None};

// Two displays, the first at scale 2; every capture's pictures are one colour per
// capture, so which capture an overlay shows is read off a pixel.
class CaptureHistoryTest : public ::testing::Test {
public:
    // Synchronous capture lets freezeIn present inside startCapture. The store folder is set
    // before launch, so the controller uses the temporary directory from the start. The members
    // are public because the arrange functions further down reach them through a fixture
    // reference.
    void SetUp() override {
        fake.app().setProcessIdentifier(4242);
        fake.displays().setScreens(screens);
        fake.displays().setMouseLocation({100, 100});
        fake.capture().setSupportsAsyncCapture(false);
        fake.defaults().setString(kCLIImageRootKey, root.path());
        launch();
    }
    void TearDown() override { quit(); }

    // Screens, settings and the store folder stay in the fake and on disk, so a second launch
    // behaves like a restart. Background work queued while launching is run here, before the test
    // begins.
    void launch() {
        app = std::make_shared<CaptureApp>(fake.platform());
        fake.app().setDelegate(app.get());
        app->applicationDidFinishLaunching();
        fake.scheduler().runBackground();
    }
    // The program ends; the next launch is a new controller over the same folder.
    void quit() {
        // TearDown also calls this, and a test may have quit already, in which case there is
        // nothing left to end.
        if (!app) return;
        app->applicationWillTerminate();
        fake.app().setDelegate(nullptr);
        app.reset();
        fake.scheduler().runMainQueue();
    }

    // The sizes are the frames times their scale: 800 x 600 at 2 gives 1600 x 1200. The second
    // display gets the complementary colour, so the two pictures of a capture differ.
    void freezeIn(std::uint32_t rgb) {
        fake.capture().setDisplayImage(1, fake::solidImage(1600, 1200, rgb));
        fake.capture().setDisplayImage(2, fake::solidImage(640, 480, rgb ^ 0xffffff));
        app->startCapture();
        ASSERT_TRUE(app->panels);
        ASSERT_EQ(app->panels->size(), 2u);
    }
    SelectionView& overlay(std::size_t i) { return *(*app->panels)[i]->overlayView(); }
    fake::FakeView& view(std::size_t i) { return dynamic_cast<fake::FakeView&>(overlay(i).view()); }
    // The colour of the first display's picture: which capture is shown.
    std::uint32_t shown() {
        const Image::Rgba p = overlay(0)._frozen.pixel(0, 0);
        // Packs the channels as 0xRRGGBB, the form passed to freezeIn, so the two can be compared
        // directly.
        return std::uint32_t(p.r) << 16 | std::uint32_t(p.g) << 8 | p.b;
    }
    // Both rectangles are in the points of that display's view. The first drag makes the selection
    // and the second, with the rectangle tool, makes a mark; the tool is then set back to
    // adjusting, so that later input draws nothing.
    void selectAndMark(std::size_t display, Rect selection, Rect mark) {
        fake::FakeView& v = view(display);
        v.sendMouseDown({selection.x, selection.y});
        v.sendMouseDragged({selection.maxX(), selection.maxY()});
        v.sendMouseUp({selection.maxX(), selection.maxY()});
        overlay(display)._tool = kToolRectangle;
        v.sendMouseDown({mark.x, mark.y});
        v.sendMouseDragged({mark.maxX(), mark.maxY()});
        v.sendMouseUp({mark.maxX(), mark.maxY()});
        overlay(display)._tool = kToolAdjust;
    }
    // Ends the capture with `key` and lets the worker write the history.
    void endWith(const KeyEvent& key, std::size_t display = 0) {
        EXPECT_TRUE(view(display).sendKeyDown(key));
        // The capture is over as soon as the key is handled; the history is written afterwards, by
        // settle.
        EXPECT_EQ(app->state(), CaptureState::Idle);
        settle();
    }
    // Background work goes first, because what it posts back lands on the main queue and is then
    // run in the same call.
    void settle() {
        fake.scheduler().runBackground();
        fake.scheduler().runMainQueue();
    }
    void step(const KeyEvent& key, std::size_t display = 0) {
        EXPECT_TRUE(view(display).sendKeyDown(key));
        settle();
    }
    std::vector<std::string> entries() {
        // Reads the folder directly instead of asking the controller, so it shows what was really
        // written. A listing that fails is reported as a test failure and gives an empty list.
        Error error;
        auto names = listHistory(directory(fake.defaults(), fake.files()), error);
        EXPECT_TRUE(names) << error.description;
        return names.value_or(std::vector<std::string>{});
    }
    // Returns false if the menu has no such item, so callers can tell a missing item from a
    // restore that shows nothing.
    bool chooseRestore() {
        const auto items = fake.statusBar().item()->menuItems();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i]->title() == kRestoreTitle) return fake.statusBar().item()->choose(i);
        return false;
    }
    [[nodiscard]] std::string lastAlert() {
        const auto& alerts = fake.dialogs().alerts();
        return alerts.empty() ? std::string() : alerts.back().informativeText;
    }

    const std::vector<Screen> screens{{1, {0, 0, 800, 600}, 2}, {2, {800, 0, 640, 480}, 1}};
    // Declared before the platform and the controller, so the folder is removed after both are
    // gone.
    test::TempDir root;
    fake::FakePlatform fake;
    std::shared_ptr<CaptureApp> app;
};

TEST_F(CaptureHistoryTest, ACancelledCaptureComesBackAfterARestartWithItsPixelsAndMarks) {
    freezeIn(0x3366cc);
    selectAndMark(0, {100, 80, 300, 200}, {150, 120, 60, 40});
    ASSERT_EQ(overlay(0)._marks.size(), 1u);
    // Copied before the capture ends, because the overlays and their marks are freed with it.
    const Image frozen = overlay(0)._frozen;
    const Rect selection = overlay(0)._selection;
    const Mark mark = *overlay(0)._marks[0];
    endWith(kEscape);
    ASSERT_EQ(entries().size(), 1u) << "the capture ended with Escape is kept";
    // The count of writes still under way is back at 0 once settle has run.
    EXPECT_EQ(app->historyWrites, 0);

    quit();
    launch();
    ASSERT_TRUE(chooseRestore());
    fake.scheduler().runMainQueue();
    ASSERT_EQ(app->state(), CaptureState::Presenting);
    ASSERT_EQ(app->panels->size(), 2u);
    EXPECT_TRUE(overlay(0)._frozen.samePixels(frozen)) << "the same pixels, at the display's full resolution";
    EXPECT_EQ(overlay(0)._pixels, (Size{1600, 1200}));
    EXPECT_EQ(overlay(0)._selection, selection);
    ASSERT_EQ(overlay(0)._marks.size(), 1u);
    EXPECT_EQ(overlay(0)._marks[0]->start, mark.start);
    EXPECT_EQ(overlay(0)._marks[0]->end, mark.end);
    EXPECT_EQ(overlay(0)._marks[0]->color, mark.color);
    EXPECT_TRUE(isEmpty(overlay(1)._selection));
    EXPECT_FALSE(overlay(0)._toolbar->isHidden()) << "the selection's toolbar is up, as after selecting";
    // (The pixels it copies are checked on the desktop, where pictures are painted.)
    endWith(kEscape);
    // The restored capture was not changed, so ending it adds no second entry.
    EXPECT_EQ(entries().size(), 1u) << "ended as it was read, it is not kept twice";
}

TEST_F(CaptureHistoryTest, MarksOfARestoredCaptureAreUndoneAndChangedOnesKeptAsANewEntry) {
    freezeIn(0x112233);
    selectAndMark(0, {100, 80, 300, 200}, {150, 120, 60, 40});
    endWith(kEscape);
    ASSERT_TRUE(chooseRestore());
    fake.scheduler().runMainQueue();
    ASSERT_EQ(overlay(0)._marks.size(), 1u);
    // The mark was read from the history, not drawn in this session, and must still be undoable.
    overlay(0).undoMark();
    EXPECT_TRUE(overlay(0)._marks.empty());
    EXPECT_EQ(overlay(0)._undone.size(), 1u) << "and it can be redone";
    endWith(kEscape);
    const auto names = entries();
    // The first entry is left as it was, and the capture without the mark is added beside it,
    // giving two.
    ASSERT_EQ(names.size(), 2u) << "the changed capture is kept as the newest";
    ASSERT_TRUE(chooseRestore());
    fake.scheduler().runMainQueue();
    EXPECT_TRUE(overlay(0)._marks.empty()) << "the newest is the one without the mark";
    EXPECT_FALSE(isEmpty(overlay(0)._selection));
}

TEST_F(CaptureHistoryTest, CommaAndPeriodGoBackAndForthThroughTheHistory) {
    const std::uint32_t colours[] = {0x100000, 0x200000, 0x300000};
    for (const std::uint32_t colour : colours) {
        freezeIn(colour);
        endWith(kEscape);
    }
    freezeIn(0x400000);
    // The selection is on the second display, and the steps below send their keys to that overlay.
    // The mark is there to show that the open capture returns as it was left.
    selectAndMark(1, {10, 10, 200, 100}, {20, 20, 30, 30});

    struct Step {
        KeyEvent key;
        std::uint32_t shows;
        const char* notice;  // empty: none
    };
    // Three captures are stored and a fourth is open, so the fourth comma finds nothing older and
    // the fourth period nothing newer. Both leave the shown capture in place and only set a
    // notice.
    const Step steps[] = {
        {kComma, 0x300000, ""},  {kComma, 0x200000, ""},  {kComma, 0x100000, ""},
        {kComma, 0x100000, "没有更早的截图"},
        {kPeriod, 0x200000, ""}, {kPeriod, 0x300000, ""},
        {kPeriod, 0x400000, ""},  // the capture that was open, as it was left
        {kPeriod, 0x400000, "已是最新的截图"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.key.key == Key::Comma ? "," : ".") + " to " + std::to_string(s.shows));
        // A step that shows another capture changes the generation, while one that only gives a
        // notice leaves it alone. The comparison below expects exactly that.
        const auto before = app->generation;
        step(s.key, 1);
        ASSERT_EQ(app->state(), CaptureState::Presenting);
        EXPECT_EQ(shown(), s.shows);
        EXPECT_EQ(overlay(1)._notice, s.notice);
        EXPECT_EQ(app->generation == before, *s.notice != '\0') << "a notice changes nothing else";
    }
    EXPECT_EQ(overlay(1)._marks.size(), 1u) << "the open capture came back with its mark";
    EXPECT_FALSE(isEmpty(overlay(1)._selection));
    fake.scheduler().runMainQueue();
    EXPECT_EQ(fake.toolkit().panels().size(), 2u) << "the overlays of every step shown are gone but the last";
}

TEST_F(CaptureHistoryTest, EndingAnOlderCaptureKeepsTheOneTheUserWentBackFrom) {
    freezeIn(0x100000);
    endWith(kEscape);
    freezeIn(0x200000);
    selectAndMark(0, {100, 80, 300, 200}, {150, 120, 60, 40});
    step(kComma);
    ASSERT_EQ(shown(), 0x100000u);
    endWith(kEscape);
    // One entry is the old capture, and the other is the marked one, which was open when the user
    // stepped back and had not been ended with a key.
    ASSERT_EQ(entries().size(), 2u) << "the older one, unchanged, is not written again";
    ASSERT_TRUE(chooseRestore());
    fake.scheduler().runMainQueue();
    EXPECT_EQ(shown(), 0x200000u);
    EXPECT_EQ(overlay(0)._marks.size(), 1u);
}

TEST_F(CaptureHistoryTest, KeysTypedInATextAreNoSteps) {
    freezeIn(0x100000);
    endWith(kEscape);
    freezeIn(0x200000);
    selectAndMark(0, {100, 80, 300, 200}, {150, 120, 60, 40});
    // With the text field open, the overlay has to leave the keys unhandled, so sendKeyDown
    // returns false for them.
    ASSERT_TRUE(overlay(0).openTextField({120, 100, 100, 24}, Color::white()));
    const auto before = app->generation;
    EXPECT_FALSE(view(0).sendKeyDown(kComma));
    EXPECT_FALSE(view(0).sendKeyDown({Key::Comma, Modifiers::Ctrl})) << "nor with a modifier";
    settle();
    EXPECT_EQ(app->generation, before);
    EXPECT_EQ(shown(), 0x200000u);
}

TEST_F(CaptureHistoryTest, WhatCannotBeShownIsSaidAndOpensNothing) {
    struct Case {
        const char* name;
        std::function<void(CaptureHistoryTest&)> arrange;
        const char* says;
    };
    const Case cases[] = {
        {"an empty history", [](CaptureHistoryTest&) {}, "没有可恢复的截图。截图在结束后保留 24 小时。"},
        {"other displays now",
         [](CaptureHistoryTest& t) {
             t.freezeIn(0x100000);
             t.endWith(kEscape);
             // The frames in points are unchanged and only the first display's scale goes from 2
             // to 1. That alone makes the layout a different one.
             t.fake.displays().setScreens({{1, {0, 0, 800, 600}, 1}, {2, {800, 0, 640, 480}, 1}});
         },
         "之前的截图来自不同的显示器布局，无法在当前显示器上恢复。"},
        {"a corrupt entry",
         [](CaptureHistoryTest& t) {
             // Three bytes are no complete entry. Adding them succeeds, and only reading finds
             // them unusable, which gives the same message as an empty history.
             ASSERT_EQ(addHistoryEntry(directory(t.fake.defaults(), t.fake.files()), {'k', 'o', 'r'}), std::nullopt);
         },
         "没有可恢复的截图。截图在结束后保留 24 小时。"},
        {"a store folder that is a link",
         [](CaptureHistoryTest& t) {
             const std::string folder = directory(t.fake.defaults(), t.fake.files());
             fs::remove_all(folder);
             fs::create_directory(t.root.join("elsewhere"));
             fs::create_directory_symlink(t.root.join("elsewhere"), folder);
         },
         "无法读取截图记录（存储文件夹不安全："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder may not exist yet, so the overload with an error code is used, which does not
        // throw for filesystem errors. If the folder is a link, remove_all removes the link and
        // not its target, which is why the target is cleared separately.
        std::error_code ignored;
        fs::remove_all(directory(fake.defaults(), fake.files()), ignored);
        fs::remove_all(root.join("elsewhere"), ignored);
        fake.displays().setScreens(screens);
        c.arrange(*this);
        ASSERT_TRUE(chooseRestore());
        fake.scheduler().runMainQueue();
        // A match at position 0 means that the alert begins with the expected text. The last case
        // needs this, since its message goes on after the part given here.
        EXPECT_EQ(lastAlert().rfind(c.says, 0), 0u) << lastAlert();
        EXPECT_EQ(app->state(), CaptureState::Idle);
        EXPECT_FALSE(app->panels);
    }
}

TEST_F(CaptureHistoryTest, AHostileFolderKeepsNothingAndTheCaptureEndsAsAlways) {
    const std::string folder = directory(fake.defaults(), fake.files());
    fs::create_directory(root.join("elsewhere"));
    // The link takes the place of the store folder before the capture, so the write meets it when
    // the capture ends.
    fs::create_directory_symlink(root.join("elsewhere"), folder);
    freezeIn(0x100000);
    endWith(kEscape);
    EXPECT_TRUE(fs::is_empty(root.join("elsewhere"))) << "nothing went through the link";
    EXPECT_TRUE(fake.dialogs().alerts().empty()) << "the history's write bothers no one after the capture";
}

TEST_F(CaptureHistoryTest, RestoreRightAfterACaptureWaitsForItsWrite) {
    freezeIn(0x100000);
    // Sent directly and not through endWith, which would also settle and so finish the write too
    // early for this test.
    EXPECT_TRUE(view(0).sendKeyDown(kEscape));
    ASSERT_EQ(fake.scheduler().pendingBackground(), 1u) << "written off the main thread";
    ASSERT_TRUE(chooseRestore());
    fake.scheduler().runMainQueue();
    EXPECT_EQ(app->state(), CaptureState::Idle) << "nothing read before the write is done";
    // Runs the write first. The restore that was waiting for it then reads the new entry and
    // presents it.
    settle();
    ASSERT_EQ(app->state(), CaptureState::Presenting);
    EXPECT_EQ(shown(), 0x100000u);
}

}  // namespace
}  // namespace korvani
