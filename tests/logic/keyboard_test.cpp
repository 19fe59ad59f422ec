// The arrow keys place the first corner and then every edge of the selection on each
// device pixel of the monitor, at every scale; the keys stay out of a text being typed
// and leave the overlay's other keys as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "logic/overlay_fixture.h"

namespace korvani {
namespace {

constexpr KeyEvent key(Key k, Modifiers m = Modifiers::None) { return {k, m}; }
constexpr Modifiers kCtrl = Modifiers::Ctrl;
constexpr Modifiers kShift = Modifiers::Shift;
constexpr Modifiers kCtrlShift = Modifiers::Ctrl | Modifiers::Shift;

// A monitor: its frame in global points and its scale.
struct Monitor {
    const char* name;
    Rect frame;
    double scale;
    // As on Wayland, where no program moves the pointer.
    bool pointerFixed = false;
};

const Monitor kMonitors[] = {
    {"scale 1 at the origin", {0, 0, 48, 36}, 1},
    {"scale 1.5 to the right", {1440, 0, 48, 36}, 1.5},
    {"scale 2 above and left", {-48, -36, 48, 36}, 2},
    {"scale 1.25 below", {0, 900, 48, 40}, 1.25},
    {"scale 2, the pointer fixed", {0, 0, 48, 36}, 2, true},
};

class KeyboardTest : public OverlayTest {
protected:
    void open(const Monitor& m) {
        fake.displays().setPointerFixed(m.pointerFixed);
        width = std::int64_t(m.frame.width * m.scale);
        height = std::int64_t(m.frame.height * m.scale);
        origin = m.frame.origin();
        makeViewOver(patternImage(std::uint32_t(width), std::uint32_t(height)), m.frame);
        // The pointer comes in at the middle of the monitor.
        const Point middle{m.frame.width / 2 + 0.25, m.frame.height / 2 + 0.25};
        fake.displays().setMouseLocation({origin.x + middle.x, origin.y + middle.y});
        fakeView().sendMouseEntered(middle);
    }

    bool keyDown(KeyEvent k) { return fakeView().sendKeyDown(k); }
    PixelPoint centre() {
        const auto loupe = view->loupe();
        EXPECT_TRUE(loupe) << "no loupe";
        return loupe ? loupe->centre : PixelPoint{-1, -1};
    }
    // Where the real pointer is now, in the view.
    Point realPointer() {
        const Point global = fake.displays().mouseLocation();
        return {global.x - origin.x, global.y - origin.y};
    }

    // Presses `k` until the value stops changing: each press must change it by exactly
    // `step` (clamped at `last`), and it must end at `last`.
    void sweep(const std::string& what, KeyEvent k, const std::function<std::int64_t()>& value, std::int64_t step,
               std::int64_t last) {
        SCOPED_TRACE(what);
        std::int64_t before = value();
        for (int presses = 0; presses < 1000 && before != last; ++presses) {
            ASSERT_TRUE(keyDown(k));
            const std::int64_t now = value();
            const std::int64_t expected = step > 0 ? std::min(before + step, last) : std::max(before + step, last);
            ASSERT_EQ(now, expected) << "after " << before;
            before = now;
        }
        EXPECT_EQ(before, last);
        ASSERT_TRUE(keyDown(k)) << "a key at the edge is still taken";
        EXPECT_EQ(value(), last) << "nothing goes past the edge";
    }

    std::int64_t width = 0, height = 0;
    Point origin;
};

TEST_F(KeyboardTest, ArrowsPlaceThePointerOnEveryPixelFromTheFirstToTheLast) {
    for (const Monitor& m : kMonitors) {
        SCOPED_TRACE(m.name);
        open(m);
        const auto x = [&] { return centre().x; };
        const auto y = [&] { return centre().y; };
        sweep("left", key(Key::Left), x, -1, 0);
        sweep("up", key(Key::Up), y, -1, 0);
        sweep("right", key(Key::Right), x, 1, width - 1);
        sweep("down", key(Key::Down), y, 1, height - 1);
        sweep("Shift+left", key(Key::Left, kShift), x, -10, 0);
        sweep("Shift+up", key(Key::Up, kShift), y, -10, 0);

        // The real pointer went along where it can, into the pixel the loupe shows.
        if (m.pointerFixed) {
            EXPECT_EQ(view->pixelUnder(realPointer()), (PixelPoint{width / 2, height / 2}));
        } else {
            ASSERT_FALSE(fake.displays().warps().empty());
            EXPECT_EQ(view->pixelUnder(realPointer()), (PixelPoint{0, 0}));
        }
        EXPECT_TRUE(view->_selection == kZeroRect) << "placing the pointer selects nothing";
    }
}

TEST_F(KeyboardTest, APressWhereThePointerRestsStartsAtThePixelTheKeysChose) {
    struct Corner {
        const char* name;
        Key horizontal, vertical;
        bool far;
    };
    const Corner corners[] = {{"first pixel", Key::Left, Key::Up, false}, {"last pixel", Key::Right, Key::Down, true}};
    for (const Monitor& m : kMonitors) {
        for (const Corner& c : corners) {
            SCOPED_TRACE(std::string(m.name) + ", " + c.name);
            open(m);
            for (int i = 0; i < 200; ++i) {
                keyDown(key(c.horizontal, kShift));
                keyDown(key(c.vertical, kShift));
            }
            press(realPointer());
            // Dragged by hand to a pixel near the middle, wherever the pointer rested.
            const double tx = double(width / 2 + 4), ty = double(height / 2 + 4);
            const Point target = view->pointOfPixel({width / 2 + 4, height / 2 + 4});
            drag(target);
            release(target);
            const Rect pixels = view->pixelRect(view->_selection);
            if (c.far) {
                EXPECT_EQ(pixels, (Rect{tx, ty, double(width) - tx, double(height) - ty})) << "reaches the far border";
            } else {
                EXPECT_EQ(pixels, (Rect{0, 0, tx, ty}));
            }
        }
    }
}

TEST_F(KeyboardTest, APointerMovedByHandEndsTheKeysPlacing) {
    // The pointer stays where it is, so the keys' pixel is not the real pointer's.
    open(kMonitors[4]);
    keyDown(key(Key::Left, kShift));
    keyDown(key(Key::Left, kShift));
    const PixelPoint placed = centre();
    ASSERT_NE(view->pixelUnder(realPointer()), placed);
    // Events from where the pointer rests (as the warp's own motion) keep the placing.
    fakeView().sendMouseMoved(realPointer());
    EXPECT_EQ(centre(), placed);
    const Point elsewhere{30, 20};
    fakeView().sendMouseMoved(elsewhere);
    EXPECT_EQ(centre(), view->pixelUnder(elsewhere));
}

TEST_F(KeyboardTest, QuickKeysOutrunTheMotionOfTheirOwnWarps) {
    // The window system reports each warp's motion later, after more keys were handled.
    open(kMonitors[2]);
    const PixelPoint start = centre();
    std::vector<Point> landed;
    for (int i = 0; i < 5; ++i) {
        keyDown(key(Key::Right));
        landed.push_back(realPointer());
    }
    // The motion of all but the last warp has come.
    for (std::size_t i = 0; i + 1 < landed.size(); ++i) fakeView().sendMouseMoved(landed[i]);
    EXPECT_EQ(centre(), (PixelPoint{start.x + 5, start.y}));
    keyDown(key(Key::Right));
    EXPECT_EQ(centre(), (PixelPoint{start.x + 6, start.y})) << "no step lost to a late motion";
}

TEST_F(KeyboardTest, EveryEdgeOfTheSelectionReachesEveryPixel) {
    for (const Monitor& m : kMonitors) {
        SCOPED_TRACE(m.name);
        open(m);
        dragFromTo({10, 10}, {30, 25});
        ASSERT_FALSE(isEmpty(view->_selection));
        const auto px = [&] { return view->pixelRect(view->_selection); };
        const auto left = [&] { return std::int64_t(px().minX()); };
        const auto right = [&] { return std::int64_t(px().maxX()); };
        const auto top = [&] { return std::int64_t(px().minY()); };
        const auto bottom = [&] { return std::int64_t(px().maxY()); };

        sweep("top-left edge to the left", key(Key::Left, kCtrlShift), left, -1, 0);
        sweep("top-left edge up", key(Key::Up, kCtrlShift), top, -1, 0);
        sweep("bottom-right edge to the right", key(Key::Right, kCtrl), right, 1, width);
        sweep("bottom-right edge down", key(Key::Down, kCtrl), bottom, 1, height);
        EXPECT_EQ(view->_selection, (Rect{0, 0, m.frame.width, m.frame.height})) << "the whole monitor, exactly";
        sweep("bottom-right edge to the left", key(Key::Left, kCtrl), right, -1, 1);
        sweep("top-left edge to the right", key(Key::Right, kCtrlShift), left, 1, 0);
        sweep("bottom-right edge back", key(Key::Right, kCtrl), right, 1, width);
        sweep("top-left edge to the right", key(Key::Right, kCtrlShift), left, 1, width - 1);
        sweep("top-left edge down", key(Key::Down, kCtrlShift), top, 1, height - 1);
        EXPECT_EQ(px(), (Rect{double(width - 1), double(height - 1), 1, 1})) << "the last pixel alone";

        // Moving keeps the size and stops at the borders.
        sweep("the whole selection to the left", key(Key::Left), left, -1, 0);
        EXPECT_EQ(px().width, 1);
        sweep("and up by tens", key(Key::Up, kShift), top, -10, 0);
        sweep("to the right by tens", key(Key::Right, kShift), right, 10, width);
        EXPECT_EQ(px(), (Rect{double(width - 1), 0, 1, 1}));
        // Always on whole device pixels inside the monitor.
        EXPECT_EQ(view->pointsOfPixels(px()), view->_selection);
    }
}

TEST_F(KeyboardTest, TheLoupeShowsTheCornerTheKeysMoved) {
    open(kMonitors[2]);
    dragFromTo({10, 10}, {30, 25});
    EXPECT_FALSE(view->loupe()) << "an idle selection hides the loupe";
    const Rect s = view->pixelRect(view->_selection);
    const PixelPoint topLeft{std::int64_t(s.minX()), std::int64_t(s.minY())};
    const PixelPoint bottomRight{std::int64_t(s.maxX()) - 1, std::int64_t(s.maxY()) - 1};
    struct Case {
        KeyEvent key;
        PixelPoint shown;
    };
    const Case cases[] = {
        {key(Key::Right, kCtrl), {bottomRight.x + 1, bottomRight.y}},
        {key(Key::Left, kCtrl), bottomRight},
        {key(Key::Up, kCtrlShift), {topLeft.x, topLeft.y - 1}},
        {key(Key::Down, kCtrlShift), topLeft},
        {key(Key::Down), {bottomRight.x, bottomRight.y + 1}},
        {key(Key::Up), topLeft},
        {key(Key::Left), {topLeft.x - 1, topLeft.y}},
        {key(Key::Right), bottomRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(KeyCombination{c.key.key, c.key.modifiers}));
        ASSERT_TRUE(keyDown(c.key));
        EXPECT_EQ(centre(), c.shown);
        EXPECT_TRUE(toolbarShown());
    }
    fakeView().sendMouseMoved({40, 30});
    EXPECT_FALSE(view->loupe()) << "the pointer moved by hand";
}

TEST_F(KeyboardTest, KeysOfATextBeingTypedAreLeftToIt) {
    open(kMonitors[0]);
    dragFromTo({10, 10}, {30, 25});
    const Rect selection = view->_selection;
    openText("ab");
    for (KeyEvent k : {key(Key::Left), key(Key::Right, kCtrl), key(Key::Up, kCtrlShift), key(Key::Down, kShift),
                       key(Key::C), key(Key::C, kShift)}) {
        SCOPED_TRACE(describe(KeyCombination{k.key, k.modifiers}));
        EXPECT_FALSE(keyDown(k));
        EXPECT_FALSE(fakeView().sendKeyEquivalent(k));
    }
    EXPECT_EQ(view->_selection, selection);
    EXPECT_TRUE(view->_textField);
    EXPECT_EQ(view->_textField->stringValue(), "ab");
    EXPECT_FALSE(fake.pasteboard().item()) << "no colour was copied";
}

TEST_F(KeyboardTest, TheOverlaysOtherKeysStayAsTheyWere) {
    // With the loupe shown at a corner the keys just moved, each of these still does
    // what it did before; arrows with other modifiers are not the overlay's.
    struct Case {
        KeyEvent key;
        bool equivalent;  // offered as a key equivalent first
        int finishKind;   // -1: none
    };
    const Case cases[] = {
        {key(Key::Return), false, kExportCopy},
        {key(Key::KeypadEnter, Modifiers::Keypad), false, kExportCopy},
        {key(Key::Escape), false, kExportCancel},
        {key(Key::C, kCtrl), true, kExportCopy},
        {key(Key::S, kCtrl), true, kExportSave},
        {key(Key::C, kCtrlShift), true, kExportCopyPath},
        {key(Key::Left, Modifiers::Alt), false, -1},
        {key(Key::Right, Modifiers::Super), false, -1},
        {key(Key::Up, kCtrl | Modifiers::Alt), false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(KeyCombination{c.key.key, c.key.modifiers}));
        open(kMonitors[0]);
        dragFromTo({10, 10}, {30, 25});
        ASSERT_TRUE(keyDown(key(Key::Right, kCtrl)));
        ASSERT_TRUE(view->loupe());
        const Rect selection = view->_selection;
        const bool handled = c.equivalent ? fakeView().sendKeyEquivalent(c.key) : keyDown(c.key);
        EXPECT_EQ(handled, c.finishKind >= 0);
        if (c.finishKind >= 0) {
            ASSERT_EQ(finishes.size(), 1u);
            EXPECT_EQ(finishes[0].kind, c.finishKind);
        } else {
            EXPECT_TRUE(finishes.empty());
        }
        EXPECT_EQ(view->_selection, selection);
        EXPECT_FALSE(fake.pasteboard().item()) << "the overlay copied no colour";
    }
}

TEST_F(KeyboardTest, ArrowsWaitWhileTheButtonIsHeld) {
    open(kMonitors[0]);
    press({10, 10});
    drag({30, 25});
    const Rect spanning = view->_selection;
    EXPECT_FALSE(keyDown(key(Key::Right)));
    EXPECT_FALSE(keyDown(key(Key::Right, kCtrl)));
    EXPECT_EQ(view->_selection, spanning);
    EXPECT_EQ(view->_gesture, kGestureDrawing);
}

}  // namespace
}  // namespace korvani
