// The program as its user sees it, measured from outside by an ordinary X client:
// it drives korvani with XTest, watches a few root pixels per monitor every
// millisecond, reads the clipboard as any other client would and reads the program's
// resident memory from /proc. Floors measured in the same run stand beside every
// figure. Run it through observer.sh, which gives it its own X server.
//
//   korvani_observer KORVANI [TRIALS] [IDLE_SECONDS] [COLD_SAMPLES] [COLD_SECONDS]
//
// The screen shows a text-like picture on the first monitor and a photo-like one on
// the second (first as the root window's background, later as full-screen windows
// that a click selects). Measures, each a median over TRIALS:
//   hot key -> painted   Ctrl+Shift+A pressed until a monitor's sample pixels show the
//                        frozen picture dimmed, per monitor and the spread between them
//   Flameshot            with OBSERVER_FLAMESHOT=1, `flameshot gui` started after
//                        each hot-key trial until both monitors show it darkened
//   cold                 COLD_SAMPLES hot keys, each COLD_SECONDS after the last
//                        capture ended (the program's idle release gone by)
//   re-launch -> painted a second start of the program until both are painted
//   copy -> PNG read     Ctrl+C on a whole-monitor selection until another client has
//                        read all of image/png (checked pixel-exact against the screen),
//                        at once after the click that selects and after 500 ms still
//   memory               VmRSS and VmHWM of the running program; VmRSS of the X
//                        server (OBSERVER_XSERVER_PID) before the cold captures and
//                        IDLE_SECONDS after the last capture
// Floors: grabbing each monitor into a reused MIT-SHM segment, one put of a monitor's
// picture into a window, and the transfer of the same PNG from a client that already
// holds it.
#include <spng.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "measuring.h"
#include "observer_clipboard.h"
#include "screen_pictures.h"

namespace {

using namespace korvani::bench;

// Does not return, so the code after a failed check may rely on the checked condition.
[[noreturn]] void fail(const std::string& why) { giveUp("observer", why); }

// samples and plain run in parallel: entry i of plain is the colour expected at entry i of
// samples. Both are empty until chooseSamples fills them, and with no samples a monitor counts as
// showing whatever state is asked for, so chooseSamples has to come before the first watch.
struct Monitor {
    std::string name;
    int x, y, width, height;
    std::vector<std::pair<int, int>> samples;  // root coordinates
    std::vector<std::uint32_t> plain;          // the picture at each sample
};

class Observer {
public:
    // readMonitors has to come before the pictures: it ends the program unless there are exactly
    // two monitors, which makes monitors_[0] and monitors_[1] valid below.
    explicit Observer(const char* korvani) : korvani_(korvani) {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) fail("cannot connect to the X display");
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen_->root;
        keys_ = xcb_key_symbols_alloc(c_);
        readMonitors();
        clipboard_ = atom("CLIPBOARD");
        png_ = atom("image/png");
        incr_ = atom("INCR");
        property_ = atom("KORVANI_OBSERVER_DATA");
        window_ = xcb_generate_id(c_);
        // readSelection learns of each INCR chunk through property events on this window, so they
        // are selected before the first transfer.
        const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask);
        xcb_flush(c_);
        text_ = korvani::bench::textPicture(monitors_[0].width, monitors_[0].height);
        photo_ = korvani::bench::photoPicture(monitors_[1].width, monitors_[1].height);
    }

    int run(int trials, double idleSeconds, int coldSamples, double coldSeconds);

private:
    // --- X plumbing ---------------------------------------------------------------
    xcb_atom_t atom(const char* name) {
        // The 0 asks the server to create the atom if nobody has used the name yet, so a missing
        // reply means a failed request and not an unknown name.
        auto r = own(xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr));
        if (!r) fail(std::string("no atom ") + name);
        return r->atom;
    }

    // Waits for a reply that carries nothing of interest. The server handles one client's requests
    // in order, so once the answer is here, the requests sent before it have been processed. The
    // timing of the put floor depends on this.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    void readMonitors() {
        // The 1 asks for active monitors, so a disabled output does not count towards the two that
        // are required.
        auto r = own(xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, root_, 1), nullptr));
        if (!r) fail("RandR monitors are not available");
        for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
            auto name = own(xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, it.data->name), nullptr));
            std::string text = name ? std::string(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get())) : "?";
            monitors_.push_back({text, it.data->x, it.data->y, it.data->width, it.data->height, {}, {}});
        }
        // Index 0 is the leftmost monitor from here on, whatever order the server listed them in.
        // The pictures, the floors and the printed results all go by this index.
        std::sort(monitors_.begin(), monitors_.end(), [](const Monitor& a, const Monitor& b) { return a.x < b.x; });
        if (monitors_.size() != 2) fail("expected two monitors, found " + std::to_string(monitors_.size()));
    }

    const Picture& pictureOf(std::size_t monitor) const { return monitor == 0 ? text_ : photo_; }

    // Takes the first key code that produces the symbol. The list from the library ends with
    // XCB_NO_SYMBOL, so finding that in first place means the keymap has no such key. The list is
    // heap memory and is freed on return.
    xcb_keycode_t keycode(xcb_keysym_t sym) {
        std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(xcb_key_symbols_get_keycode(keys_, sym), &std::free);
        if (!codes || codes.get()[0] == XCB_NO_SYMBOL) fail("no key code for a key the observer presses");
        return codes.get()[0];
    }

    // Queues one XTest event without flushing, so callers can send a whole sequence at once. For
    // motion, detail 0 means that x and y are absolute root coordinates; for keys and buttons the
    // position is ignored.
    void fake(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0) {
        xcb_test_fake_input(c_, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE, x, y, 0);
    }

    // Presses the keys in order and releases them in reverse; returns when the X
    // server has them.
    void chord(std::initializer_list<xcb_keysym_t> syms) {
        // All the key codes are looked up before the first press, so a key missing from the keymap
        // ends the run without leaving modifiers held down.
        std::vector<xcb_keycode_t> codes;
        for (xcb_keysym_t s : syms) codes.push_back(keycode(s));
        for (xcb_keycode_t k : codes) fake(XCB_KEY_PRESS, k);
        for (auto k = codes.rbegin(); k != codes.rend(); ++k) fake(XCB_KEY_RELEASE, *k);
        xcb_flush(c_);
    }

    void movePointer(int x, int y) {
        fake(XCB_MOTION_NOTIFY, 0, std::int16_t(x), std::int16_t(y));
        xcb_flush(c_);
    }

    void click(int x, int y) {
        movePointer(x, y);
        // Gives the client under the pointer time to handle the motion before the button goes
        // down.
        sleepMs(150);
        fake(XCB_BUTTON_PRESS, 1);
        fake(XCB_BUTTON_RELEASE, 1);
        xcb_flush(c_);
    }

    // Every sample pixel of every monitor, requested together and answered together.
    std::vector<std::vector<std::uint32_t>> samplePixels() {
        // All requests go out before the first reply is awaited, so a poll costs about one round
        // trip instead of one per pixel. That is what makes a one millisecond period feasible and
        // keeps the samples close together in time.
        std::vector<std::vector<xcb_get_image_cookie_t>> cookies;
        for (const Monitor& m : monitors_) {
            auto& list = cookies.emplace_back();
            for (auto [x, y] : m.samples)
                list.push_back(xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, std::int16_t(x), std::int16_t(y), 1, 1, ~0u));
        }
        std::vector<std::vector<std::uint32_t>> values;
        for (auto& list : cookies) {
            auto& out = values.emplace_back();
            for (auto cookie : list) {
                auto r = own(xcb_get_image_reply(c_, cookie, nullptr));
                std::uint32_t v = 0;
                // A failed read counts as black. Black matches neither state, because the chosen
                // samples have channels adding up to more than 240, so at least one is above 80
                // and still above 40 when dimmed.
                if (r && xcb_get_image_data_length(r.get()) >= 4) std::memcpy(&v, xcb_get_image_data(r.get()), 4);
                // The top byte carries no colour, so it is dropped here just as it is in plain.
                out.push_back(v & 0xffffffu);
            }
        }
        return values;
    }

    // The overlay's look with nothing selected: the frozen picture under black at 47 %.
    static bool dimmed(std::uint32_t seen, std::uint32_t plain) {
        for (int shift = 0; shift <= 16; shift += 8) {
            // 135 is 255 less 120, the share that remains under a 47 % black. A channel of 200
            // becomes 200 * 135 / 255 = 105, so anything from 101 to 109 is accepted. The margin
            // of 4 absorbs differences in how the blending rounds.
            const int want = int(((plain >> shift) & 0xff) * 135 / 255), got = int((seen >> shift) & 0xff);
            if (std::abs(want - got) > 4) return false;
        }
        return true;
    }

    // seen has to be the list samplePixels returned for this same monitor, as it is matched by
    // position. One sample that differs is enough for a no, so a half-painted overlay does not
    // count. The plain state is compared exactly, since nothing is blended there.
    bool monitorShows(const std::vector<std::uint32_t>& seen, std::size_t m, bool wantDimmed) const {
        for (std::size_t i = 0; i < seen.size(); ++i) {
            const std::uint32_t plain = monitors_[m].plain[i];
            if (wantDimmed ? !dimmed(seen[i], plain) : (seen[i] != plain)) return false;
        }
        return true;
    }

    // Polls every millisecond until each monitor shows the state (dimmed overlay, or
    // the plain picture again); the time each monitor first did, or -1.
    std::vector<double> watchMonitors(Clock::time_point start, bool wantDimmed, double timeoutMs) {
        // Callers take start before they trigger the change, so the times include the trigger
        // itself. A monitor that never shows the state keeps -1, which callers test for with t <
        // 0.
        std::vector<double> at(monitors_.size(), -1);
        for (auto tick = Clock::now(); msSince(start) < timeoutMs; tick += std::chrono::milliseconds(1)) {
            const auto seen = samplePixels();
            // Read after the replies have arrived, so a figure includes the sampling round trip.
            // Both monitors share the reading: if they change within the same poll, they get the
            // same time and a spread of 0.
            const double now = msSince(start);
            for (std::size_t m = 0; m < monitors_.size(); ++m)
                if (at[m] < 0 && monitorShows(seen[m], m, wantDimmed)) at[m] = now;
            if (std::none_of(at.begin(), at.end(), [](double t) { return t < 0; })) break;
            // Sleeps to a point on a fixed grid and not for a fixed length, so the time spent
            // sampling does not stretch the period. When a poll takes longer than a millisecond,
            // the point has passed and the next poll starts at once.
            std::this_thread::sleep_until(tick + std::chrono::milliseconds(1));
        }
        return at;
    }

    // --- screen contents ------------------------------------------------------------
    xcb_pixmap_t uploadPixmap(const Picture& picture) {
        const xcb_pixmap_t pixmap = xcb_generate_id(c_);
        xcb_create_pixmap(c_, screen_->root_depth, pixmap, root_, std::uint16_t(picture.width), std::uint16_t(picture.height));
        const xcb_gcontext_t gc = xcb_generate_id(c_);
        xcb_create_gc(c_, gc, pixmap, 0, nullptr);
        // In bands that fit a request.
        const std::uint32_t maxBytes = xcb_get_maximum_request_length(c_) * 4 - 64;
        // Whole rows per request. With a limit of 4194303 units and a width of 3840, a row is
        // 15360 bytes and 1092 rows fit, so a height of 2160 goes out as 1092 and then 1068 rows.
        // The lower bound of 1 keeps the loop below advancing.
        const std::uint32_t band = std::max<std::uint32_t>(1, maxBytes / (picture.width * 4));
        for (std::uint32_t y = 0; y < picture.height; y += band) {
            const std::uint32_t h = std::min(band, picture.height - y);
            xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, std::uint16_t(picture.width), std::uint16_t(h), 0,
                          std::int16_t(y), 0, screen_->root_depth, picture.width * h * 4,
                          reinterpret_cast<const std::uint8_t*>(&picture.pixels[std::size_t(y) * picture.width]));
        }
        xcb_free_gc(c_, gc);
        return pixmap;
    }

    // Builds one pixmap the size of the root with each picture at its monitor's offset, because a
    // window has a single background. Run before the program starts, and again after the picture
    // windows are gone, so that plain pixels match the samples.
    void showOnRoot() {
        const xcb_pixmap_t pixmap = xcb_generate_id(c_);
        xcb_create_pixmap(c_, screen_->root_depth, pixmap, root_, screen_->width_in_pixels, screen_->height_in_pixels);
        const xcb_gcontext_t gc = xcb_generate_id(c_);
        xcb_create_gc(c_, gc, pixmap, 0, nullptr);
        for (std::size_t m = 0; m < monitors_.size(); ++m) {
            const xcb_pixmap_t part = uploadPixmap(pictureOf(m));
            xcb_copy_area(c_, part, pixmap, gc, 0, 0, std::int16_t(monitors_[m].x), std::int16_t(monitors_[m].y),
                          std::uint16_t(monitors_[m].width), std::uint16_t(monitors_[m].height));
            xcb_free_pixmap(c_, part);
        }
        xcb_free_gc(c_, gc);
        xcb_change_window_attributes(c_, root_, XCB_CW_BACK_PIXMAP, &pixmap);
        // Setting a background does not repaint anything by itself. Clearing with width and height
        // 0 covers the whole window and draws the new background.
        xcb_clear_area(c_, 0, root_, 0, 0, 0, 0);
        // The server holds on to the pixmap for as long as it is the background, so our name for
        // it can be released at once.
        xcb_free_pixmap(c_, pixmap);
        sync();
    }

    // Full-screen normal windows with the pictures as their background, so the X
    // server repaints them without this client.
    void showWindows() {
        // A plain root first, so the pictures seen next are the windows'.
        const std::uint32_t grey = 0x808080;
        xcb_change_window_attributes(c_, root_, XCB_CW_BACK_PIXEL, &grey);
        xcb_clear_area(c_, 0, root_, 0, 0, 0, 0);
        const xcb_atom_t state = atom("_NET_WM_STATE"), fullscreen = atom("_NET_WM_STATE_FULLSCREEN");
        for (std::size_t m = 0; m < monitors_.size(); ++m) {
            const xcb_pixmap_t pixmap = uploadPixmap(pictureOf(m));
            const xcb_window_t w = xcb_generate_id(c_);
            const std::uint32_t values[] = {pixmap};
            xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, std::int16_t(monitors_[m].x), std::int16_t(monitors_[m].y),
                              std::uint16_t(monitors_[m].width), std::uint16_t(monitors_[m].height), 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP, values);
            const std::string title = m == 0 ? "observer text" : "observer photo";
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, title.size(), title.data());
            // Set before the window is mapped, since a window manager reads the initial state when
            // it first handles the window.
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, state, XCB_ATOM_ATOM, 32, 1, &fullscreen);
            // User-specified position and size, so the window manager keeps it on its monitor.
            std::uint32_t hints[18] = {1 | 2 | 4 | 8, std::uint32_t(monitors_[m].x), std::uint32_t(monitors_[m].y),
                                       std::uint32_t(monitors_[m].width), std::uint32_t(monitors_[m].height)};
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
            xcb_map_window(c_, w);
            xcb_free_pixmap(c_, pixmap);
            windows_.push_back(w);
        }
        xcb_flush(c_);
        const auto start = Clock::now();
        // The root is grey by now, so a match can only come from the new windows. It needs the
        // samples from chooseSamples and proves that the windows are where the pictures are
        // expected, unscaled and uncovered at those points.
        const auto at = watchMonitors(start, false, 5000);
        if (std::any_of(at.begin(), at.end(), [](double t) { return t < 0; })) {
            if (std::getenv("OBSERVER_DEBUG")) std::system("xwininfo -root -tree | head -40");
            fail("the picture windows did not show");
        }
        sleepMs(500);  // the window manager settles its stacking and focus
    }

    // Leaves the root grey, as showWindows made it. Call showOnRoot afterwards if the plain
    // picture is to be seen again.
    void hideWindows() {
        for (xcb_window_t w : windows_) xcb_destroy_window(c_, w);
        windows_.clear();
        sync();
    }

    // Four points per monitor, bright enough that the dimming shows, off the panel
    // rows at the top.
    void chooseSamples() {
        for (std::size_t m = 0; m < monitors_.size(); ++m) {
            Monitor& mon = monitors_[m];
            const Picture& picture = pictureOf(m);
            // Fractions of the monitor's size where each search starts. On a 3840x2160 monitor the
            // first pair gives 768,648.
            for (auto [fx, fy] : {std::pair{0.2, 0.3}, {0.8, 0.3}, {0.3, 0.8}, {0.7, 0.7}}) {
                const int x0 = int(mon.width * fx), y0 = int(mon.height * fy);
                auto bright = [&](int px, int py) {
                    const std::uint32_t v = picture.at(px, py);
                    // The sum of the three channels has to exceed 240, for instance 80, 80 and 81.
                    // Then at least one channel is 81 or more, and dimming moves it by 38 or more,
                    // far beyond the margin of 4 in dimmed, so one state cannot be taken for the
                    // other.
                    return ((v >> 16) & 0xff) + ((v >> 8) & 0xff) + (v & 0xff) > 240;
                };
                int x = -1, y = -1;
                // Goes row by row downwards, starting each row at x0, and stops at the first
                // bright pixel. Pixels left of x0 or above y0 are not tried. Setting x also ends
                // the outer loop.
                for (int py = y0; py < mon.height - 1 && x < 0; ++py)
                    for (int px = x0; px < mon.width - 1; ++px)
                        if (bright(px, py)) {
                            x = px;
                            y = py;
                            break;
                        }
                if (x < 0) fail("no bright sample point on monitor " + mon.name);
                // The sample is stored in root coordinates, while the colour comes from the
                // picture at the monitor's own coordinates. This holds because the picture is
                // shown at one pixel per pixel.
                mon.samples.push_back({mon.x + x, mon.y + y});
                mon.plain.push_back(picture.at(x, y) & 0xffffffu);
            }
        }
    }

    // --- the program ------------------------------------------------------------------
    // `program` with `argument` (or none), its output appended to `log`. Only
    // Flameshot gets the session bus the observer may run in: it needs one.
    pid_t spawn(const std::string& log, const char* program = nullptr, const char* argument = nullptr) {
        const pid_t pid = fork();
        if (pid < 0) fail("fork failed");
        if (pid == 0) {
            std::FILE* out = std::fopen(log.c_str(), "a");
            if (out) {
                dup2(fileno(out), 1);
                dup2(fileno(out), 2);
            }
            if (!program) {
                unsetenv("DBUS_SESSION_BUS_ADDRESS");
                program = korvani_;
            }
            execlp(program, program, argument, static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }

    // `flameshot gui` started as its users start it, until both monitors show its
    // darkened picture; -1 when they did not within 10 s. It is ended either way.
    double flameshotTrial() {
        const auto start = Clock::now();
        const pid_t pid = spawn(log_ + ".flameshot", "flameshot", "gui");
        std::vector<double> at(monitors_.size(), -1);
        for (auto tick = Clock::now(); msSince(start) < 10000; tick += std::chrono::milliseconds(1)) {
            const auto seen = samplePixels();
            const double now = msSince(start);
            for (std::size_t m = 0; m < monitors_.size(); ++m)
                if (at[m] < 0 && monitorDarkened(seen[m], m)) at[m] = now;
            if (std::none_of(at.begin(), at.end(), [](double t) { return t < 0; })) break;
            std::this_thread::sleep_until(tick + std::chrono::milliseconds(1));
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        const auto back = watchMonitors(Clock::now(), false, 5000);
        if (std::any_of(back.begin(), back.end(), [](double t) { return t < 0; }))
            fail("the screen did not come back after flameshot");
        sleepMs(400);
        if (std::any_of(at.begin(), at.end(), [](double t) { return t < 0; })) return -1;
        return *std::max_element(at.begin(), at.end());
    }

    // Flameshot darkens by its own amount: every sample well below the picture.
    bool monitorDarkened(const std::vector<std::uint32_t>& seen, std::size_t m) const {
        const auto sum = [](std::uint32_t v) { return int((v >> 16) & 0xff) + int((v >> 8) & 0xff) + int(v & 0xff); };
        for (std::size_t i = 0; i < seen.size(); ++i)
            if (sum(seen[i]) * 10 > sum(monitors_[m].plain[i]) * 8) return false;
        return true;
    }

    // Ready once its hot key is taken: our own checked grab of it fails.
    bool hotKeyTaken() {
        const xcb_keycode_t a = keycode('a');
        // The server refuses a key and modifier combination that another client has already
        // grabbed. The checked request waits for that verdict, so the answer is current when the
        // method returns.
        auto error = own(xcb_request_check(
            c_, xcb_grab_key_checked(c_, 0, root_, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT, a, XCB_GRAB_MODE_ASYNC,
                                     XCB_GRAB_MODE_ASYNC)));
        if (error) return true;
        // Given back at once: the program retries a taken hot key only every 2 s.
        xcb_ungrab_key(c_, a, root_, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
        xcb_flush(c_);
        return false;
    }

    std::optional<long> status(const char* field) const { return statusOf(pid_, field); }

    static std::optional<long> statusOf(pid_t pid, const char* field) {
        if (pid <= 0) return std::nullopt;
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
        return std::nullopt;
    }

    // Restarts the peak resident figure, where the kernel allows it.
    bool resetPeak() const {
        std::ofstream out("/proc/" + std::to_string(pid_) + "/clear_refs");
        // On Linux, writing 5 to this file sets VmHWM back to the present resident size, so a
        // later reading gives the peak since this moment and not since the program's start.
        out << "5";
        // The text sits in the stream's buffer until here. Flushing makes the kernel's refusal
        // visible in the stream's state, which is what the caller gets.
        out.flush();
        return bool(out);
    }

    void pressHotKey() { chord({0xffe3, 0xffe1, 'a'}); }  // Control_L, Shift_L, a

    // Escape, then until both monitors show the plain picture again.
    void cancel() {
        chord({0xff1b});
        const auto at = watchMonitors(Clock::now(), false, 5000);
        if (std::any_of(at.begin(), at.end(), [](double t) { return t < 0; })) fail("the overlays did not go away");
        // The pixels prove that the overlays are off the screen, not that the program has finished
        // tidying up, so the next trial waits a little longer.
        sleepMs(400);
    }

    // --- clipboard --------------------------------------------------------------------
    xcb_window_t clipboardOwner() {
        auto r = own(xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, clipboard_), nullptr));
        return r ? r->owner : XCB_NONE;
    }

    // Makes the observer the owner before a copy trial, so that a change of owner marks the new
    // copy. Without it the program would still own the clipboard from the trial before, and the
    // poll would succeed at once. The sync makes sure the change is in force first.
    void takeClipboard() {
        xcb_set_selection_owner(c_, window_, clipboard_, XCB_CURRENT_TIME);
        sync();
    }

    std::optional<std::vector<std::uint8_t>> readSelection(xcb_atom_t selection, const std::function<void()>& idle,
                                                           double timeoutMs) {
        return readPNGSelection({c_, window_, property_, png_, incr_}, selection, idle, timeoutMs);
    }

    // --- floors -------------------------------------------------------------------------
    struct Floors {
        // In milliseconds, in the order of monitors_.
        std::vector<double> grab, put;  // per monitor
        double transfer[2] = {-1, -1};  // per picture
    };

    // Times the two steps no capture through the X server can skip. It runs before the program is
    // started, so the two do not compete.
    void measureGrabAndPut(int trials) {
        const auto& m0 = monitors_[0];
        const std::size_t bytes = std::size_t(m0.width) * m0.height * 4;
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) fail("shmget failed");
        void* mem = shmat(id, nullptr, 0);
        // Marked for removal while still attached: Linux keeps it until the last attachment ends
        // and still lets the X server attach. Nothing is left behind if the observer stops
        // halfway.
        shmctl(id, IPC_RMID, nullptr);
        std::memset(mem, 0, bytes);  // faulted in once, as a reused segment is
        const xcb_shm_seg_t seg = xcb_generate_id(c_);
        // The 0 asks for write access, which the server needs to store the grabbed image in the
        // segment.
        xcb_shm_attach(c_, seg, std::uint32_t(id), 0);
        const xcb_gcontext_t gc = xcb_generate_id(c_);
        xcb_create_gc(c_, gc, root_, 0, nullptr);
        std::vector<xcb_window_t> wins;
        for (const Monitor& m : monitors_) {
            const xcb_window_t w = xcb_generate_id(c_);
            // Override-redirect keeps the window manager out, so the window covers its monitor
            // exactly and is mapped without delay.
            const std::uint32_t values[] = {1};
            xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, std::int16_t(m.x), std::int16_t(m.y), std::uint16_t(m.width),
                              std::uint16_t(m.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                              XCB_CW_OVERRIDE_REDIRECT, values);
            xcb_map_window(c_, w);
            wins.push_back(w);
        }
        sync();
        std::vector<std::vector<double>> grab(monitors_.size()), put(monitors_.size());
        // One round more than asked for, since round 0 is not recorded.
        for (int t = 0; t < trials + 1; ++t) {
            for (std::size_t i = 0; i < monitors_.size(); ++i) {
                const Monitor& m = monitors_[i];
                auto start = Clock::now();
                // The reply carries no pixels; it says that the server has finished writing them
                // into the segment. That makes its arrival the end of the grab.
                std::free(xcb_shm_get_image_reply(
                    c_, xcb_shm_get_image(c_, root_, std::int16_t(m.x), std::int16_t(m.y), std::uint16_t(m.width),
                                          std::uint16_t(m.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
                    nullptr));
                const double g = msSince(start);
                start = Clock::now();
                xcb_shm_put_image(c_, wins[i], gc, std::uint16_t(m.width), std::uint16_t(m.height), 0, 0,
                                  std::uint16_t(m.width), std::uint16_t(m.height), 0, 0, screen_->root_depth,
                                  XCB_IMAGE_FORMAT_Z_PIXMAP, 0, seg, 0);
                // A put has no reply of its own, so the clock stops when this round trip shows
                // that the server has done it. The figure includes that round trip.
                sync();
                const double p = msSince(start);
                if (t > 0) {  // the first round warms the server's paths
                    grab[i].push_back(g);
                    put[i].push_back(p);
                }
            }
        }
        for (xcb_window_t w : wins) xcb_destroy_window(c_, w);
        xcb_free_gc(c_, gc);
        xcb_shm_detach(c_, seg);
        // Lets the server drop its attachment before ours goes.
        sync();
        shmdt(mem);
        for (std::size_t i = 0; i < monitors_.size(); ++i) {
            floors_.grab.push_back(median(grab[i]));
            floors_.put.push_back(median(put[i]));
        }
    }

    const char* korvani_;
    xcb_connection_t* c_;
    xcb_screen_t* screen_;
    xcb_window_t root_, window_;
    xcb_key_symbols_t* keys_;
    xcb_atom_t clipboard_, png_, incr_, property_;
    std::vector<Monitor> monitors_;
    std::vector<xcb_window_t> windows_;
    Picture text_, photo_;
    Floors floors_;
    pid_t pid_ = -1;
    std::string log_ = "/tmp/korvani-observer.log";
    // The X server's process, for its memory; none when not given.
    pid_t serverPid_ = std::getenv("OBSERVER_XSERVER_PID") ? pid_t(std::atoi(std::getenv("OBSERVER_XSERVER_PID"))) : -1;
    // Flameshot's capture runs between Korvani's when OBSERVER_FLAMESHOT=1.
    bool flameshot_ = std::getenv("OBSERVER_FLAMESHOT") && std::string(std::getenv("OBSERVER_FLAMESHOT")) == "1";
};

// The pause between the click that selects and Ctrl+C for a copy of a still selection.
constexpr double kStillMs = 500;

// Gives "n/a" for a value that was not measured or a floor that is not positive, which also avoids
// a division by zero. Otherwise 12.5 over a floor of 5 becomes 2.5x. Both forms are at least six
// characters wide, so the table stays aligned.
std::string ratio(double value, double floor) {
    if (value < 0 || floor <= 0) return "   n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%5.1fx", value / floor);
    return text;
}

int Observer::run(int trials, double idleSeconds, int coldSamples, double coldSeconds) {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    log_ = korvaniLog = std::string(dir ? dir : "/tmp") + "/korvani-observer.log";
    std::printf("monitors:");
    for (const Monitor& m : monitors_) std::printf(" %s %dx%d+%d+%d", m.name.c_str(), m.width, m.height, m.x, m.y);
    std::printf("; %d trials each\n", trials);

    measureGrabAndPut(trials);
    const double grabBoth = floors_.grab[0] + floors_.grab[1], putBoth = floors_.put[0] + floors_.put[1];
    const double paintFloor = grabBoth + putBoth;
    std::printf("floor: grab into a reused MIT-SHM segment %.2f + %.2f ms, put of one monitor %.2f + %.2f ms; "
                "both monitors grabbed and put %.2f ms\n",
                floors_.grab[0], floors_.grab[1], floors_.put[0], floors_.put[1], paintFloor);

    chooseSamples();
    showOnRoot();
    movePointer(monitors_[0].x + monitors_[0].width / 2, monitors_[0].y + monitors_[0].height / 2);

    const auto launched = Clock::now();
    pid_ = korvaniPid = spawn(log_);
    while (!hotKeyTaken()) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) fail("korvani ended at start");
        if (msSince(launched) > 20000) fail("korvani did not take its hot key within 20 s");
        sleepMs(50);
    }
    std::printf("korvani (pid %d) took its hot key %.0f ms after its start; RSS %ld kB\n", pid_, msSince(launched),
                status("VmRSS:").value_or(-1));
    sleepMs(1500);

    // Hot key -> painted, per monitor.
    std::vector<std::vector<double>> hot(monitors_.size());
    std::vector<double> hotBoth, spread, peakCancel, flameshot;
    bool peakResets = true;
    for (int t = 0; t < trials; ++t) {
        peakResets = resetPeak() && peakResets;
        const auto start = Clock::now();
        pressHotKey();
        const auto at = watchMonitors(start, true, 10000);
        if (std::any_of(at.begin(), at.end(), [](double v) { return v < 0; }))
            fail("hot key trial " + std::to_string(t + 1) + ": an overlay was not painted within 10 s");
        for (std::size_t m = 0; m < at.size(); ++m) hot[m].push_back(at[m]);
        hotBoth.push_back(*std::max_element(at.begin(), at.end()));
        spread.push_back(std::abs(at[1] - at[0]));
        sleepMs(300);
        std::printf("  hot key %d: %s %.1f ms, %s %.1f ms\n", t + 1, monitors_[0].name.c_str(), at[0],
                    monitors_[1].name.c_str(), at[1]);
        cancel();
        peakCancel.push_back(double(status("VmHWM:").value_or(-1)));
        if (flameshot_) {
            const double f = flameshotTrial();
            if (f >= 0) flameshot.push_back(f);
            std::printf("  flameshot gui %d: %s\n", t + 1, f >= 0 ? (std::to_string(f) + " ms").c_str() : "not painted in 10 s");
        }
    }
    const double rssAfterCaptures = double(status("VmRSS:").value_or(-1));

    // Re-launch -> painted.
    std::vector<double> relaunch;
    for (int t = 0; t < trials; ++t) {
        const auto start = Clock::now();
        const pid_t second = spawn(log_);
        const auto at = watchMonitors(start, true, 10000);
        if (std::any_of(at.begin(), at.end(), [](double v) { return v < 0; }))
            fail("re-launch trial " + std::to_string(t + 1) + ": an overlay was not painted within 10 s");
        relaunch.push_back(*std::max_element(at.begin(), at.end()));
        int code = 0;
        waitpid(second, &code, 0);
        std::printf("  re-launch %d: %.1f ms (the second start exited with %d)\n", t + 1, relaunch.back(),
                    WIFEXITED(code) ? WEXITSTATUS(code) : -1);
        // The X server shows an overlay the moment it is mapped, a few ms before the
        // program has the keyboard; as after the hot key, Escape waits a moment.
        sleepMs(300);
        cancel();
    }

    // Copy -> PNG read, for each monitor's picture, and the peak of a capture with a copy.
    showWindows();
    // Each copy twice: right after the click that selects the monitor, and after
    // the selection has been still for kStillMs.
    std::vector<double> copyRead[2][2], copyOwned[2][2], copyGone[2][2], peakCopy;
    std::vector<std::uint8_t> lastPNG[2];
    for (std::size_t m = 0; m < 2; ++m) {
        const Monitor& mon = monitors_[m];
        for (int t = 0; t < 2 * trials; ++t) {
            const int still = t % 2;
            takeClipboard();
            peakResets = resetPeak() && peakResets;
            movePointer(mon.x + mon.width / 2, mon.y + mon.height / 2);
            pressHotKey();
            sleepMs(800);
            click(mon.x + mon.width / 2, mon.y + mon.height / 2);
            if (still) sleepMs(kStillMs);
            double owned = -1;
            std::vector<double> gone(monitors_.size(), -1);
            const auto start = Clock::now();
            chord({0xffe3, 'c'});
            auto watchGone = [&] {
                const auto seen = samplePixels();
                for (std::size_t k = 0; k < monitors_.size(); ++k)
                    if (gone[k] < 0 && monitorShows(seen[k], k, false)) gone[k] = msSince(start);
            };
            for (auto tick = Clock::now(); msSince(start) < 10000; tick += std::chrono::milliseconds(1)) {
                const xcb_window_t owner = clipboardOwner();
                if (owner != window_ && owner != XCB_NONE) {
                    owned = msSince(start);
                    break;
                }
                watchGone();
                std::this_thread::sleep_until(tick + std::chrono::milliseconds(1));
            }
            if (owned < 0) fail("copy trial: korvani did not take the clipboard within 10 s");
            auto png = readSelection(clipboard_, watchGone, 10000);
            const double read = msSince(start);
            if (!png) fail("copy trial: image/png could not be read from the clipboard");
            const std::string wrong = checkPNG(*png, pictureOf(m));
            if (!wrong.empty()) fail("copy trial: the clipboard held " + wrong);
            for (auto tick = Clock::now(); std::any_of(gone.begin(), gone.end(), [](double v) { return v < 0; });
                 tick += std::chrono::milliseconds(1)) {
                if (msSince(start) > 10000) fail("copy trial: the overlays stayed after the copy");
                watchGone();
                std::this_thread::sleep_until(tick + std::chrono::milliseconds(1));
            }
            const double allGone = *std::max_element(gone.begin(), gone.end());
            copyRead[m][still].push_back(read);
            copyOwned[m][still].push_back(owned);
            copyGone[m][still].push_back(allGone);
            peakCopy.push_back(double(status("VmHWM:").value_or(-1)));
            std::printf("  copy %s %s %d: clipboard owned %.1f ms, PNG of %zu bytes read %.1f ms, overlays gone %.1f ms\n",
                        m == 0 ? "text" : "photo", still ? "still" : "at once", t / 2 + 1, owned, png->size(), read,
                        allGone);
            lastPNG[m] = std::move(*png);
            sleepMs(400);
        }
    }
    hideWindows();
    showOnRoot();

    // Floor of the copy: the same bytes from an owner that already holds them.
    const xcb_atom_t floorSelection = atom("KORVANI_OBSERVER_FLOOR");
    for (std::size_t m = 0; m < 2; ++m) {
        std::vector<double> times;
        const pid_t owner = servePNGSelection(root_, lastPNG[m], floorSelection, png_, incr_);
        for (int t = 0; t < trials; ++t) {
            const auto start = Clock::now();
            auto png = readSelection(floorSelection, [] {}, 10000);
            if (!png || *png != lastPNG[m]) fail("the floor's transfer did not arrive whole");
            times.push_back(msSince(start));
        }
        kill(owner, SIGTERM);
        waitpid(owner, nullptr, 0);
        floors_.transfer[m] = median(times);
    }

    // Cold captures: each after the program has let go of what it keeps warm.
    std::vector<double> cold[2], coldBoth, coldSpread;
    long serverBefore = -1, serverSharedBefore = -1;
    for (int t = 0; t < coldSamples; ++t) {
        sleepMs(coldSeconds * 1000);
        const long rssBefore = status("VmRSS:").value_or(-1);
        const long serverRss = statusOf(serverPid_, "VmRSS:").value_or(-1);
        if (t == 0) {
            serverBefore = statusOf(serverPid_, "VmRSS:").value_or(-1);
            serverSharedBefore = statusOf(serverPid_, "RssShmem:").value_or(-1);
        }
        const auto start = Clock::now();
        pressHotKey();
        const auto at = watchMonitors(start, true, 10000);
        if (std::any_of(at.begin(), at.end(), [](double v) { return v < 0; }))
            fail("cold trial " + std::to_string(t + 1) + ": an overlay was not painted within 10 s");
        for (std::size_t m = 0; m < at.size(); ++m) cold[m].push_back(at[m]);
        coldBoth.push_back(*std::max_element(at.begin(), at.end()));
        coldSpread.push_back(std::abs(at[1] - at[0]));
        std::printf("  cold %d (after %.0f s, resident %ld MB before, the X server's %.1f MB): %s %.1f ms, %s %.1f ms\n",
                    t + 1, coldSeconds, rssBefore / 1024, double(serverRss) / 1024, monitors_[0].name.c_str(), at[0],
                    monitors_[1].name.c_str(), at[1]);
        sleepMs(300);
        cancel();
    }

    // Idle memory, then the first capture after the idle time.
    const auto idleStart = Clock::now();
    sleepMs(1000);
    const double rssSoon = double(status("VmRSS:").value_or(-1));
    sleepMs(std::max(0.0, idleSeconds * 1000 - msSince(idleStart)));
    const double rssIdle = double(status("VmRSS:").value_or(-1));
    const long serverIdle = statusOf(serverPid_, "VmRSS:").value_or(-1);
    const long serverSharedIdle = statusOf(serverPid_, "RssShmem:").value_or(-1);
    const auto start = Clock::now();
    pressHotKey();
    const auto afterIdle = watchMonitors(start, true, 10000);
    if (std::any_of(afterIdle.begin(), afterIdle.end(), [](double v) { return v < 0; }))
        fail("the capture after the idle time was not painted within 10 s");
    sleepMs(300);
    cancel();

    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    korvaniPid = -1;

    const double hotMedian = median(hotBoth);
    std::printf("\nmedians of %d                                        measured     floor    ratio\n", trials);
    for (std::size_t m = 0; m < monitors_.size(); ++m) {
        const double floor = floors_.grab[m] + floors_.put[m];
        std::printf("hot key -> %s painted                              %8.1f ms %6.1f ms  %s\n", monitors_[m].name.c_str(),
                    median(hot[m]), floor, ratio(median(hot[m]), floor).c_str());
    }
    std::printf("hot key -> both painted                           %8.1f ms %6.1f ms  %s\n", hotMedian, paintFloor,
                ratio(hotMedian, paintFloor).c_str());
    std::printf("  spread between the monitors                     %8.1f ms\n", median(spread));
    if (!flameshot.empty())
        std::printf("Flameshot: flameshot gui -> both painted           %8.1f ms           Korvani/Flameshot %.3f\n",
                    median(flameshot), hotMedian / median(flameshot));
    const double coldMedian = median(coldBoth);
    std::printf("cold: %d captures, each %4.0f s after the last     %8.1f ms %6.1f ms  %s\n", coldSamples, coldSeconds,
                coldMedian, paintFloor, ratio(coldMedian, paintFloor).c_str());
    std::printf("  %s %.1f ms, %s %.1f ms, spread between the monitors %.1f ms%s\n", monitors_[0].name.c_str(),
                median(cold[0]), monitors_[1].name.c_str(), median(cold[1]), median(coldSpread),
                flameshot.empty() ? "" : ("; Korvani/Flameshot " + std::to_string(coldMedian / median(flameshot))).c_str());
    std::printf("hot key after %4.0f s idle -> both painted (once)  %8.1f ms %6.1f ms  %s\n", idleSeconds,
                *std::max_element(afterIdle.begin(), afterIdle.end()), paintFloor,
                ratio(*std::max_element(afterIdle.begin(), afterIdle.end()), paintFloor).c_str());
    std::printf("re-launch -> both painted                         %8.1f ms %6.1f ms  %s\n", median(relaunch), paintFloor,
                ratio(median(relaunch), paintFloor).c_str());
    const char* names[2] = {"text", "photo"};
    for (std::size_t m = 0; m < 2; ++m)
        for (int still = 0; still < 2; ++still) {
            const double read = median(copyRead[m][still]);
            std::printf("Ctrl+C %s -> PNG read, 4K %-5s (%8zu bytes) %8.1f ms %6.1f ms  %s\n",
                        still ? "still 500 ms" : "at once     ", names[m], lastPNG[m].size(), read, floors_.transfer[m],
                        ratio(read, floors_.transfer[m]).c_str());
            std::printf("  clipboard owned %8.1f ms, overlays gone %8.1f ms\n", median(copyOwned[m][still]),
                        median(copyGone[m][still]));
        }
    std::printf("resident: after %d captures %.0f MB, 1 s after the last copy %.0f MB, after %.0f s idle %.0f MB\n",
                trials, rssAfterCaptures / 1024, rssSoon / 1024, idleSeconds, rssIdle / 1024);
    if (serverBefore >= 0 && serverIdle >= 0)
        std::printf("X server resident: before the cold captures %.1f MB (shared %.1f), %.0f s after the last capture "
                    "%.1f MB (shared %.1f): %+.1f MB\n",
                    serverBefore / 1024.0, serverSharedBefore / 1024.0, idleSeconds, serverIdle / 1024.0,
                    serverSharedIdle / 1024.0, (serverIdle - serverBefore) / 1024.0);
    else
        std::printf("X server resident: n/a (no OBSERVER_XSERVER_PID)\n");
    if (peakResets) {
        std::printf("peak resident: during a 2x4K capture %.0f MB, during a capture with a 4K copy %.0f MB\n",
                    median(peakCancel) / 1024, median(peakCopy) / 1024);
    } else {
        std::printf("peak resident: n/a (the kernel refused to restart the peak figure)\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: korvani_observer KORVANI [TRIALS] [IDLE_SECONDS] [COLD_SAMPLES] [COLD_SECONDS]\n");
        return 2;
    }
    const int trials = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const double idle = argc > 3 ? std::max(0.0, std::atof(argv[3])) : 60;
    const int coldSamples = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    const double coldSeconds = argc > 5 ? std::max(0.0, std::atof(argv[5])) : 40;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Observer observer(argv[1]);
    return observer.run(trials, idle, coldSamples, coldSeconds);
}
