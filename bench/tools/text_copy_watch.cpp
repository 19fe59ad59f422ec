// How quickly the overlay answers the keys while the text of its selection is read,
// measured from outside by an ordinary X client: with a selection open, it presses
// Right (the selection moves a pixel) and Left (it comes back) and times each press
// until the selection's left outline shows where it now is, first idle, then right
// after a click on the text button, while the reading runs. Run it through
// text_copy_latency.sh, which sets up the screen and the selection.
//
//   korvani_text_copy_watch OUTLINE_X OUTLINE_Y BUTTON_X BUTTON_Y TRIALS
//
// OUTLINE_X, OUTLINE_Y: a pixel of the selection's left outline (scale 1); BUTTON_X,
// BUTTON_Y: the text button. Prints the median and the largest time of each phase,
// and the wall-clock time of the click in milliseconds.
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "measuring.h"

namespace {

using namespace korvani::bench;

[[noreturn]] void fail(const std::string& why) { giveUp("text_copy_watch", why); }

class Watcher {
public:
    Watcher() {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) fail("cannot connect to the X server");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        keys_ = xcb_key_symbols_alloc(c_);
    }
    ~Watcher() {
        xcb_key_symbols_free(keys_);
        xcb_disconnect(c_);
    }

    std::uint32_t pixel(int x, int y) {
        auto r = own(xcb_get_image_reply(
            c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, std::int16_t(x), std::int16_t(y), 1, 1, ~0u),
            nullptr));
        std::uint32_t v = 0;
        if (r && xcb_get_image_data_length(r.get()) >= 4) std::memcpy(&v, xcb_get_image_data(r.get()), 4);
        return v & 0xffffffu;
    }

    void press(xcb_keysym_t sym) {
        std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(xcb_key_symbols_get_keycode(keys_, sym), &std::free);
        if (!codes || codes.get()[0] == XCB_NO_SYMBOL) fail("no key code for an arrow key");
        xcb_test_fake_input(c_, XCB_KEY_PRESS, codes.get()[0], XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, codes.get()[0], XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
    }

    void click(int x, int y) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, std::int16_t(x), std::int16_t(y), 0);
        xcb_flush(c_);
        sleepMs(150);
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
    }

    // Milliseconds until `done` holds, polling the screen; fails after two seconds.
    template <typename Done>
    double until(Clock::time_point start, Done done) {
        while (!done()) {
            if (msSince(start) > 2000) fail("the overlay did not answer an arrow key within two seconds");
        }
        return msSince(start);
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_key_symbols_t* keys_ = nullptr;
};

constexpr xcb_keysym_t kRight = 0xff53, kLeft = 0xff51;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) fail("usage: korvani_text_copy_watch OUTLINE_X OUTLINE_Y BUTTON_X BUTTON_Y TRIALS");
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    const int buttonX = std::atoi(argv[3]), buttonY = std::atoi(argv[4]), trials = std::atoi(argv[5]);
    Watcher w;
    const std::uint32_t outline = w.pixel(x, y), beside = w.pixel(x + 1, y);
    if (outline == beside) fail("the given pixel shows no outline");

    const auto phase = [&](const char* name) {
        std::vector<double> times;
        for (int i = 0; i < trials; ++i) {
            Clock::time_point start = Clock::now();
            w.press(kRight);
            times.push_back(w.until(start, [&] { return w.pixel(x + 1, y) == outline; }));
            start = Clock::now();
            w.press(kLeft);
            times.push_back(w.until(start, [&] { return w.pixel(x + 1, y) == beside; }));
        }
        std::printf("%-22s median %6.1f ms  largest %6.1f ms  (%zu presses)\n", name, median(times),
                    *std::max_element(times.begin(), times.end()), times.size());
    };

    phase("arrow key, idle");
    w.click(buttonX, buttonY);
    const auto clicked = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    phase("arrow key, reading");
    std::printf("clicked %lld\n", static_cast<long long>(clicked.count()));
    return 0;
}
