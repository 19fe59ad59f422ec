// Pins against the fake platform, with real painting for the marks they carry: made
// from a selection, used, edited in an overlay again, beside captures of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "annotate/export.h"
#include "app/capture_app.h"
#include "platform/fake/fake_pin.h"
#include "platform/fake/fake_platform.h"
#include "platform/png.h"
#include "platform/qt/qt_runtime.h"
#include "support/temp_dir.h"

namespace korvani {
namespace {

namespace fs = std::filesystem;

// The fake application reports this as the program's own process number. The previous program in
// the first test runs as 77, so the two cannot be mixed up when the focus is handed back.
constexpr std::int32_t kOwnPid = 4242;

// A picture whose every pixel differs from its neighbours, so a crop from the wrong
// place or at the wrong scale shows.
Image pattern(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    // Red rises by 7 a column, green by 13 a row and blue by 1 along both, each wrapping at 256.
    // With seed 3, pixel (0, 0) is red 3, green 0, blue 3 and its right neighbour is red 10, green
    // 0, blue 4. The seed shifts red and blue, so two displays' pictures differ at equal places.
    // The result of create is used unchecked, so callers must pass a size it accepts.
    Image image = *Image::create(width, height, PixelFormat::Xrgb32);
    for (std::uint32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.mutableRow(y));
        for (std::uint32_t x = 0; x < width; ++x)
            row[x] = 0xff000000u | ((x * 7 + seed) & 0xff) << 16 | ((y * 13) & 0xff) << 8 | ((x + y + seed) & 0xff);
    }
    return image;
}

// The mark is told by two opposite corners, not by a size: {110, 110, 15, 15} gives a start of
// (110, 110) and an end of (125, 125). It is returned owned, ready to be moved into an overlay's
// list of marks.
std::unique_ptr<Mark> rectangleMark(Rect r) {
    auto mark = std::make_unique<Mark>();
    mark->tool = kToolRectangle;
    mark->start = {r.x, r.y};
    mark->end = {r.maxX(), r.maxY()};
    mark->color = kAnnotationColors[0];
    return mark;
}

// Two displays side by side: a 1000 x 800 one at scale 2 and a 1000 x 800 one at
// scale 1 to its right.
class PinsTest : public ::testing::Test {
protected:
    // The app already exists here, built with the fixture's members, so the screens have to be in
    // place before a test starts a capture, not before the app is made. The mouse rests on the
    // first display.
    void SetUp() override {
        fake.app().setProcessIdentifier(kOwnPid);
        fake.displays().setScreens({{1, {0, 0, 1000, 800}, 2}, {2, {1000, 0, 1000, 800}, 1}});
        fake.displays().setMouseLocation({500, 400});
        fake.app().setDelegate(app.get());
    }
    // Members are destroyed in reverse order, the app before the fake platform. The plain pointer
    // handed over in SetUp is therefore taken back while the app still lives.
    void TearDown() override { fake.app().setDelegate(nullptr); }

    // Takes the app from idle to open overlays: the start asks for frozen pictures, the fake
    // answers with one for each display, and the main queue then has to run before the panels
    // exist. A failed assertion leaves only this helper, not the test that called it.
    void present() {
        app->startCapture();
        fake.capture().answerFreeze(FrozenPictures{{1, frozen[0]}, {2, frozen[1]}});
        fake.scheduler().runMainQueue();
        ASSERT_TRUE(app->panels);
    }
    // The index is a position among the open panels, not a display number. With a whole capture
    // open, 1 means display 2; when a pin of display 2 is edited there is one panel, and 0 means
    // display 2.
    SelectionView& overlay(std::size_t i) { return *(*app->panels)[i]->overlayView(); }
    fake::FakeView& viewOf(SelectionView& v) { return *fake::asFake(&v.view()); }
    // The key goes in through the fake view, so the test takes the same path as a key typed by the
    // user.
    void pressF3(SelectionView& v) { viewOf(v).sendKeyDown({Key::F3, Modifiers::None}); }

    // A capture whose selection on display `display` is pinned; the new pin's window.
    fake::FakePinWindow* pinSelection(std::size_t display, Rect selection, std::size_t marks = 0) {
        // The app must be idle on entry, since a new capture is started here. Pins made earlier
        // stay open.
        present();
        SelectionView& v = overlay(display);
        // The selection is written straight into the view, in its own points, instead of being
        // dragged with the mouse; refresh below lets the view take notice of it and the marks.
        v._selection = selection;
        // Marks stand in a row 20 points apart and 15 wide, so they do not touch. For a selection
        // at x = 100 they start at x = 110 and x = 130, which the editing test relies on.
        for (std::size_t i = 0; i < marks; ++i)
            v._marks.push_back(rectangleMark({selection.x + 10 + 20 * double(i), selection.y + 10, 15, 15}));
        v.refresh();
        // Earlier pins remain in the toolkit's list, so success means exactly one more than
        // before. Any other count gives null, which callers check before they touch the pin.
        const std::size_t before = fake.toolkit().pins().size();
        pressF3(v);
        fake.scheduler().runMainQueue();
        if (fake.toolkit().pins().size() != before + 1) return nullptr;
        return fake.toolkit().pins().back();
    }

    // Tests play the user by calling the pin's delegate directly with a key, a wheel turn or a
    // menu index, so what is checked is the app's answer to them.
    PinWindowDelegate& user(fake::FakePinWindow* pin) { return *pin->delegate(); }

    // The order of these members matters: the fake is given a pointer to the graphics and the app
    // is built on the fake's platform, so each must be constructed before, and destroyed after,
    // the one that uses it.
    std::unique_ptr<Graphics> graphics = qt::createGraphics();
    fake::FakePlatform fake{graphics.get()};
    std::shared_ptr<CaptureApp> app = std::make_shared<CaptureApp>(fake.platform());
    // Sizes are in pixels: 1000 x 800 points at scale 2 make 2000 x 1600, and at scale 1 stay as
    // they are. The different seeds expose a pin cut from the other display's picture.
    const Image frozen[2] = {pattern(2000, 1600, 3), pattern(1000, 800, 91)};
};

TEST_F(PinsTest, APinIsTheSelectionsExportWhereTheSelectionWasAndTheCaptureEnds) {
    struct Case {
        const char* name;
        std::size_t display;
        Rect selection;  // view points
        Rect frame;      // global points
        Rect pixels;     // of that display's frozen picture
    };
    // The frame is the selection moved by the display's origin, and the pixels are the selection
    // times its scale. At scale 2, {100, 50, 300, 200} becomes {200, 100, 600, 400} in the
    // picture; on the right display x = 10 becomes 1010 globally but stays 10 in that display's
    // own picture.
    const Case cases[] = {
        {"scale 2", 0, {100, 50, 300, 200}, {100, 50, 300, 200}, {200, 100, 600, 400}},
        {"scale 1, right of it", 1, {10, 700, 250, 100}, {1010, 700, 250, 100}, {10, 700, 250, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the capture starts, and anew in each round, so an activation count of exactly
        // 1 belongs to this capture alone.
        auto previous = fake.app().setFrontmost(77, std::string("org.gnome.gedit"));
        fake::FakePinWindow* pin = pinSelection(c.display, c.selection);
        ASSERT_NE(pin, nullptr);
        EXPECT_EQ(app->state(), CaptureState::Idle);
        EXPECT_FALSE(app->panels);
        EXPECT_EQ(previous->activationCount(), 1) << "the previous program gets the focus back, as after a copy";
        EXPECT_TRUE(pin->isVisible());
        EXPECT_EQ(pin->frame(), c.frame);
        EXPECT_TRUE(pin->picture().samePixels(*frozen[c.display].cropped(c.pixels)));
        // The order is part of the check, because the other tests choose by index: 1 saves, 2
        // edits and 3 closes.
        EXPECT_EQ(pin->menuTitles(), (std::vector<std::string>{"复制", "保存", "编辑", "关闭"}));

        // Ctrl+C puts the PNG on the clipboard, the very picture the pin shows.
        fake.pasteboard().clearContents();
        EXPECT_TRUE(user(pin).pinKeyDown({Key::C, Modifiers::Ctrl}));
        const auto png = fake.pasteboard().data(PasteboardType::PNG);
        ASSERT_TRUE(png);
        const std::optional<Image> copied = decodePNG(*png);
        ASSERT_TRUE(copied);
        EXPECT_TRUE(copied->samePixels(pin->picture()));
        EXPECT_EQ(pin->notice(), kPinCopied);
    }
    EXPECT_EQ(app->pins->count(), 2u) << "several pins at once";
}

TEST_F(PinsTest, MarksArePaintedIntoThePinAsIntoACopy) {
    // The steps of pinSelection are done by hand here, because the export has to be made between
    // setting the mark and pressing F3.
    present();
    SelectionView& v = overlay(0);
    v._selection = {100, 100, 200, 150};
    v._marks.push_back(rectangleMark({120, 120, 60, 40}));
    // Rendered before F3, since the capture's end takes the overlay and its marks away. The same
    // frozen picture, marks and pixel rectangle go in, so the pin must match to the pixel.
    const std::optional<PNGData> exported =
        renderSelection(*graphics, v._frozen, v._marks, v._mosaic, v.pixelRect(v._selection), v.view().bounds());
    ASSERT_TRUE(exported);
    pressF3(v);
    ASSERT_EQ(fake.toolkit().pins().size(), 1u);
    fake::FakePinWindow* pin = fake.toolkit().pins()[0];
    EXPECT_TRUE(decodePNG(*exported)->samePixels(pin->picture()));
    // The selection {100, 100, 200, 150} at scale 2 covers these pixels. A pin equal to the bare
    // crop would have lost its mark, and the comparison above could not show that if the export
    // had lost it too.
    EXPECT_FALSE(pin->picture().samePixels(*frozen[0].cropped({200, 200, 400, 300}))) << "the mark is in it";
}

TEST_F(PinsTest, KeysWheelAndMenuOfAPin) {
    fake::FakePinWindow* pin = pinSelection(0, {100, 100, 200, 150});
    ASSERT_NE(pin, nullptr);
    // The steps run in order on one pin, and a whole notch moves the zoom by 0.25. The first half
    // notch leaves 1.25, the second completes it to 1.5. From 1, twenty notches down would pass
    // below zero and stop at 0.25; from there thirty up would give 7.75 and stop at 4.
    struct Step {
        double notches;
        double zoom;
        const char* shown;
    };
    // Fractions of a notch add up; the ends hold.
    const Step steps[] = {{1, 1.25, "125%"}, {0.5, 1.25, "125%"}, {0.5, 1.5, "150%"}, {-2, 1, "100%"},
                          {-20, 0.25, "25%"}, {30, 4, "400%"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.notches);
        user(pin).pinScrolled(s.notches);
        EXPECT_DOUBLE_EQ(pin->zoom(), s.zoom);
        EXPECT_EQ(pin->notice(), s.shown);
    }
    // The fake clock stood still during the steps, so the time runs from the last turn of the
    // wheel: at 999 ms the text is still there, at 1001 ms it is gone.
    fake.scheduler().advance(Milliseconds(999));
    EXPECT_EQ(pin->notice(), "400%");
    fake.scheduler().advance(Milliseconds(2));
    EXPECT_EQ(pin->notice(), "") << "the zoom shows briefly";
    // A key the pin has no use for is reported as not handled.
    EXPECT_FALSE(user(pin).pinKeyDown({Key::A, Modifiers::None}));

    // Ctrl+S and the menu's "保存" both open the save dialog with the pin's PNG.
    test::TempDir temp;
    fake.files().setDownloadsDirectory(temp.path());
    // The dialog's answer has to be laid down before the command that opens it. Two names keep the
    // two ways of saving apart, so one cannot pass on the other's file.
    fake.dialogs().answerSavePanel(temp.join("a.png"));
    EXPECT_TRUE(user(pin).pinKeyDown({Key::S, Modifiers::Ctrl}));
    fake.dialogs().answerSavePanel(temp.join("b.png"));
    user(pin).pinMenuChosen(1);
    ASSERT_EQ(fake.dialogs().savePanels().size(), 2u);
    for (const char* name : {"a.png", "b.png"}) {
        // The files are read back from disk and decoded, which proves both that they were written
        // and that they hold the pin's picture.
        std::ifstream in(temp.join(name), std::ios::binary);
        const PNGData bytes{std::istreambuf_iterator<char>(in), {}};
        const std::optional<Image> saved = decodePNG(bytes);
        ASSERT_TRUE(saved) << name;
        EXPECT_TRUE(saved->samePixels(pin->picture())) << name;
    }

    // Each way of closing closes that pin alone.
    fake::FakePinWindow* second = pinSelection(1, {0, 0, 100, 100});
    fake::FakePinWindow* third = pinSelection(1, {200, 0, 100, 100});
    ASSERT_TRUE(second && third);
    user(pin).pinDoubleClicked();
    // The survivors are compared as pointers in order, which shows that the double click took the
    // first pin and nothing else.
    EXPECT_EQ(fake.toolkit().pins(), (std::vector<fake::FakePinWindow*>{second, third}));
    EXPECT_TRUE(user(second).pinKeyDown({Key::Escape, Modifiers::None}));
    user(third).pinMenuChosen(3);
    EXPECT_TRUE(fake.toolkit().pins().empty());
    EXPECT_EQ(app->pins->count(), 0u);
}

TEST_F(PinsTest, APinIsNoCapture) {
    fake::FakePinWindow* pin = pinSelection(0, {100, 100, 200, 150});
    ASSERT_NE(pin, nullptr);
    // The hot key, a second start, and Escape in the overlay: as with no pin.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 0) {
            app->startCapture();
        } else {
            // False tells the caller that the app has dealt with the reopening itself; the state
            // checked next shows that it started a capture.
            EXPECT_FALSE(app->applicationShouldHandleReopen());
        }
        EXPECT_EQ(app->state(), CaptureState::Freezing);
        // The capture is answered by hand instead of through present, so that the freezing state
        // before the answer can be checked.
        fake.capture().answerFreeze(FrozenPictures{{1, frozen[0]}, {2, frozen[1]}});
        fake.scheduler().runMainQueue();
        ASSERT_EQ(app->state(), CaptureState::Presenting);
        EXPECT_EQ(app->panels->size(), 2u);
        // A pin's commands wait while a capture is open: its dialog would sit beneath the overlays.
        user(pin).pinMenuChosen(1);
        user(pin).pinMenuChosen(2);
        EXPECT_TRUE(fake.dialogs().savePanels().empty());
        // Had the edit command gone through, a single overlay for the pin's display would have
        // replaced these two.
        EXPECT_EQ(app->panels->size(), 2u);
        viewOf(overlay(0)).sendKeyDown({Key::Escape, Modifiers::None});
        EXPECT_EQ(app->state(), CaptureState::Idle);
        EXPECT_TRUE(pin->isVisible());
        // Work left over from the ended capture is finished here, so the second round starts from
        // rest.
        fake.scheduler().runMainQueue();
    }
    // The pins go with the program.
    app->applicationWillTerminate();
    EXPECT_TRUE(fake.toolkit().pins().empty());
}

TEST_F(PinsTest, EditingReopensThePinInAnOverlayWithItsMarks) {
    fake::FakePinWindow* pin = pinSelection(1, {100, 100, 200, 150}, 2);
    ASSERT_NE(pin, nullptr);
    // A copy is kept because the F3 round replaces the window this picture belongs to.
    const Image before = pin->picture();

    struct Case {
        const char* name;
        bool pinAgain;  // F3, else Escape
    };
    // Escape has to come first: it leaves the pin with both marks for the next round to open.
    // After F3 one mark is left, and the check for two would fail.
    for (const Case& c : {Case{"Escape leaves the pin as it was", false}, Case{"F3 pins the change", true}}) {
        SCOPED_TRACE(c.name);
        user(pin).pinMenuChosen(2);
        // No freeze is answered here. The overlay opens at once on the picture kept with the pin,
        // not on a new one of the screen.
        ASSERT_EQ(app->state(), CaptureState::Presenting);
        ASSERT_EQ(app->panels->size(), 1u) << "the pin's display alone";
        EXPECT_EQ((*app->panels)[0]->panel().frame(), (Rect{1000, 0, 1000, 800}));
        SelectionView& v = overlay(0);
        EXPECT_TRUE(v._frozen.samePixels(frozen[1]));
        // The selection is again in the overlay's own points. The panel starts at x = 1000, so
        // this is the same place as the pin's global x of 1100.
        EXPECT_EQ(v._selection, (Rect{100, 100, 200, 150}));
        ASSERT_EQ(v._marks.size(), 2u);
        EXPECT_EQ(v._marks[1]->start, (Point{130, 110}));
        EXPECT_FALSE(pin->isVisible());
        // The overlay's change is its own until it is pinned.
        v._marks.pop_back();
        // One mark is removed and the other moved from (110, 110). If the overlay shared its marks
        // with the pin's source, the Escape branch below would see one mark or the new corner.
        v._marks[0]->start = {105, 105};
        if (!c.pinAgain) {
            viewOf(v).sendKeyDown({Key::Escape, Modifiers::None});
            EXPECT_EQ(app->state(), CaptureState::Idle);
            EXPECT_EQ(fake.toolkit().pins(), std::vector<fake::FakePinWindow*>{pin});
            EXPECT_TRUE(pin->isVisible());
            EXPECT_EQ(app->pins->source(app->pins->ids()[0])->marks.size(), 2u);
            EXPECT_EQ(app->pins->source(app->pins->ids()[0])->marks[0].start, (Point{110, 110}));
        } else {
            pressF3(v);
            EXPECT_EQ(app->state(), CaptureState::Idle);
            ASSERT_EQ(fake.toolkit().pins().size(), 1u) << "the edited pin is replaced";
            // The old window is gone once the edit is pinned, so the pointer has to be taken anew
            // before anything below uses it.
            pin = fake.toolkit().pins()[0];
            EXPECT_TRUE(pin->isVisible());
            EXPECT_EQ(pin->frame(), (Rect{1100, 100, 200, 150}));
            EXPECT_FALSE(pin->picture().samePixels(before));
            EXPECT_EQ(app->pins->source(app->pins->ids()[0])->marks.size(), 1u);
        }
        fake.scheduler().runMainQueue();
    }

    // Opened while a capture is open, it does nothing; with its display changed, it says so.
    present();
    user(pin).pinMenuChosen(2);
    EXPECT_EQ(app->panels->size(), 2u);
    EXPECT_TRUE(pin->isVisible());
    // The capture must be over before the next edit, or the command would be ignored for that
    // reason and the changed display never noticed.
    app->endSelection();
    // The pin came from display 2. A screen at the same origin but with number 3 and another width
    // does not stand in for it.
    fake.displays().setScreens({{1, {0, 0, 1000, 800}, 2}, {3, {1000, 0, 1280, 800}, 1}});
    user(pin).pinMenuChosen(2);
    EXPECT_EQ(app->state(), CaptureState::Idle);
    EXPECT_EQ(pin->notice(), kPinDisplayGone);
}

TEST_F(PinsTest, ADesktopThatCannotKeepItAboveIsNamedOnThePin) {
    fake::FakePinWindow* pin = pinSelection(0, {100, 100, 200, 150});
    ASSERT_NE(pin, nullptr);
    // The good result is told first, while the notice is still empty, so the empty text really
    // means that nothing was said.
    user(pin).pinStaysAbove(StayAbove::Kept);
    EXPECT_EQ(pin->notice(), "");
    for (StayAbove result : {StayAbove::NotSupported, StayAbove::Failed}) {
        user(pin).pinStaysAbove(result);
        EXPECT_EQ(pin->notice(), kPinNotAbove);
    }
    // Time runs from the second report, as the clock did not move in the loop. Unlike the zoom
    // text, this notice is checked only after five seconds.
    fake.scheduler().advance(Milliseconds(5001));
    EXPECT_EQ(pin->notice(), "");
}

TEST_F(PinsTest, NoPinWindowAlertsAndBringsTheOverlaysBack) {
    // Pin creation is made to fail before F3, and the alert's answer is also laid down beforehand,
    // because the alert opens while the key press is being handled.
    fake.toolkit().failPinCreation(true);
    present();
    overlay(0)._selection = {100, 100, 200, 150};
    fake.dialogs().answerAlertWithButton(0);
    pressF3(overlay(0));
    ASSERT_EQ(fake.dialogs().alerts().size(), 1u);
    EXPECT_EQ(fake.dialogs().alerts()[0].informativeText, "无法生成图片，请缩小选区后重试。");
    // After the alert the capture is open as before, with its panel visible and the selection
    // unchanged, so the user can shrink the selection and try again.
    EXPECT_EQ(app->state(), CaptureState::Presenting);
    EXPECT_TRUE((*app->panels)[0]->panel().isVisible());
    EXPECT_EQ(overlay(0)._selection, (Rect{100, 100, 200, 150}));
}

}  // namespace
}  // namespace korvani
