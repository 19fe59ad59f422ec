// Hot key -> overlays mapped with many windows on the X server, as seen by an
// ordinary X client. The window list the program reads at freeze time grows with
// every managed window; this shows what that costs. Run it through window_count.sh,
// which gives it its own X server and window manager.
//
//   korvani_window_count KORVANI RUNS COUNT...
//
// For each COUNT (ascending) it first brings the number of its own managed windows
// (small, titled, with a pid and class, as applications make them) up to COUNT and
// waits until the window manager lists them all in _NET_CLIENT_LIST, then starts
// korvani, presses Ctrl+Shift+A RUNS times and times each press until the server
// reports both overlays mapped (MapNotify of override-redirect windows on the
// root), cancelling with Escape in between. With OBSERVER_FRAMEBUFFER (the XWD file
// of Xvfb's -fbdir) it also times each press until the screen's memory shows the
// frozen picture dimmed at points over both monitors: what a display shows, even
// while the server is busy and answers no client.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "measuring.h"

namespace {

using namespace korvani::bench;

[[noreturn]] void fail(const std::string& why) { giveUp("window_count", why); }

// The screen's memory as Xvfb keeps it in its -fbdir file: an XWD header (big-endian
// words), a colour map, then the pixels.
class Framebuffer {
public:
    explicit Framebuffer(const char* path) {
        const int fd = open(path, O_RDONLY);
        struct stat st{};
        if (fd < 0 || fstat(fd, &st) != 0) fail(std::string("cannot open the framebuffer ") + path);
        size_ = std::size_t(st.st_size);
        void* map = mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        if (map == MAP_FAILED) fail("cannot map the framebuffer");
        base_ = static_cast<const std::uint8_t*>(map);
        const auto word = [this](int i) {
            const std::uint8_t* w = base_ + 4 * i;
            return std::uint32_t(w[0]) << 24 | std::uint32_t(w[1]) << 16 | std::uint32_t(w[2]) << 8 | w[3];
        };
        if (word(11) != 32) fail("the framebuffer is not 32 bits a pixel");
        width_ = word(4), height_ = word(5), stride_ = word(12);
        pixels_ = base_ + word(0) + std::size_t(word(19)) * 12;
        if (pixels_ + std::size_t(stride_) * height_ > base_ + size_) fail("the framebuffer file is short");
    }

    [[nodiscard]] std::uint32_t at(std::uint32_t x, std::uint32_t y) const {
        std::uint32_t v;
        std::memcpy(&v, pixels_ + std::size_t(y) * stride_ + std::size_t(x) * 4, 4);
        return v & 0xffffff;
    }
    [[nodiscard]] std::uint32_t width() const { return width_; }
    [[nodiscard]] std::uint32_t height() const { return height_; }

private:
    const std::uint8_t* base_ = nullptr;
    const std::uint8_t* pixels_ = nullptr;
    std::size_t size_ = 0;
    std::uint32_t width_ = 0, height_ = 0, stride_ = 0;
};

// A pixel under black at the overlay's alpha of 120, as the server and Qt compose it.
std::uint32_t dimmed(std::uint32_t pixel) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t t = ((pixel >> shift) & 0xff) * (255 - 120) + 0x80;
        out |= (((t >> 8) + t) >> 8) << shift;
    }
    return out;
}

class Bench {
public:
    Bench() {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) fail("cannot connect to the X display");
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen_->root;
        keys_ = xcb_key_symbols_alloc(c_);
        clientList_ = atom("_NET_CLIENT_LIST");
        netName_ = atom("_NET_WM_NAME");
        utf8_ = atom("UTF8_STRING");
        pidAtom_ = atom("_NET_WM_PID");
        type_ = atom("_NET_WM_WINDOW_TYPE");
        normal_ = atom("_NET_WM_WINDOW_TYPE_NORMAL");
        const std::uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, mask);
        xcb_flush(c_);
    }

    // Brings our managed windows up to `count`, in batches the window manager keeps up with.
    void growTo(std::size_t count) {
        const auto start = Clock::now();
        // Managed windows that are not ours (the tray's panel) count towards the list too.
        const std::size_t listed = managedCount();
        const std::size_t others = listed - std::min(listed, windows_.size());
        const std::uint32_t pid = std::uint32_t(getpid());
        while (windows_.size() < count) {
            const std::size_t i = windows_.size();
            const xcb_window_t w = xcb_generate_id(c_);
            const auto x = std::int16_t(40 + (i * 37) % std::size_t(screen_->width_in_pixels - 200));
            const auto y = std::int16_t(60 + (i * 53) % std::size_t(screen_->height_in_pixels - 200));
            const std::uint32_t values[] = {screen_->white_pixel};
            xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, x, y, 64, 48, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              screen_->root_visual, XCB_CW_BACK_PIXEL, values);
            const std::string name = "bench window " + std::to_string(i);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                std::uint32_t(name.size()), name.data());
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, netName_, utf8_, 8, std::uint32_t(name.size()),
                                name.data());
            static const char cls[] = "bench\0Bench";
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof cls, cls);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, pidAtom_, XCB_ATOM_CARDINAL, 32, 1, &pid);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, type_, XCB_ATOM_ATOM, 32, 1, &normal_);
            // A position the user asked for (as with -geometry): the window manager
            // places the window there instead of searching the screen for room,
            // which costs it time in the number of windows for every new one.
            std::uint32_t hints[18] = {};
            hints[0] = 1 | 2;  // USPosition | USSize
            hints[1] = std::uint32_t(x), hints[2] = std::uint32_t(y), hints[3] = 64, hints[4] = 48;
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                                hints);
            xcb_map_window(c_, w);
            windows_.push_back(w);
            if (windows_.size() % 200 == 0 || windows_.size() == count) waitManaged(others + windows_.size(), start);
        }
        drain();
        std::printf("%zu windows of ours managed (%.1f s to add them), %zu in _NET_CLIENT_LIST\n", windows_.size(),
                    msSince(start) / 1000, managedCount());
        std::fflush(stdout);
    }

    void startKorvani(const char* korvani) {
        korvaniPid = fork();
        if (korvaniPid < 0) fail("fork failed");
        if (korvaniPid == 0) {
            execl(korvani, korvani, static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto start = Clock::now();
        while (!hotKeyTaken()) {
            if (waitpid(korvaniPid, nullptr, WNOHANG) == korvaniPid) fail("korvani ended at start");
            if (msSince(start) > 20000) fail("korvani did not take its hot key within 20 s");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        drain();
    }

    void stopKorvani() {
        if (korvaniPid <= 0) return;
        kill(korvaniPid, SIGTERM);
        waitpid(korvaniPid, nullptr, 0);
        korvaniPid = -1;
    }

    // Hot key until both overlays are mapped, in ms, and until the framebuffer shows
    // them (-1 without one); then Escape until they are gone.
    std::pair<double, double> oneCapture(const Framebuffer* screen) {
        drain();
        // Points of both monitors whose dimmed pixel differs from what they show now,
        // away from the pointer in the corner and the tray's panel at the top.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> points;
        std::vector<std::uint32_t> expected;
        if (screen) {
            for (std::uint32_t gx = 1; gx < 16; ++gx)
                for (std::uint32_t gy = 2; gy < 8; ++gy) {
                    const std::uint32_t x = screen->width() * gx / 16 + 3, y = screen->height() * gy / 8 + 5;
                    const std::uint32_t now = screen->at(x, y);
                    if (dimmed(now) == now) continue;
                    points.emplace_back(x, y);
                    expected.push_back(dimmed(now));
                }
            const auto half = screen->width() / 2;
            if (std::none_of(points.begin(), points.end(), [&](const auto& p) { return p.first < half; }) ||
                std::none_of(points.begin(), points.end(), [&](const auto& p) { return p.first >= half; }))
                fail("no point of a monitor would change when dimmed");
        }
        std::atomic<bool> stop{false};
        std::atomic<double> painted{-1};
        const auto start = Clock::now();
        std::thread watch;
        if (screen)
            watch = std::thread([&] {
                while (!stop) {
                    bool all = true;
                    for (std::size_t i = 0; i < points.size() && all; ++i)
                        all = screen->at(points[i].first, points[i].second) == expected[i];
                    if (all) {
                        painted = msSince(start);
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
            });
        chord({0xffe3, 0xffe1, 'a'});  // Control_L, Shift_L, a
        std::vector<xcb_window_t> mapped;
        while (mapped.size() < 2) {
            if (msSince(start) > 30000) fail("the overlays did not map within 30 s");
            auto event = next();
            if (!event || (event->response_type & 0x7f) != XCB_MAP_NOTIFY) continue;
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event.get());
            if (map->override_redirect && std::find(mapped.begin(), mapped.end(), map->window) == mapped.end())
                mapped.push_back(map->window);
        }
        const double ms = msSince(start);
        if (watch.joinable()) {
            while (painted < 0 && msSince(start) < 30000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stop = true;
            watch.join();
            if (painted < 0) fail("the framebuffer did not show the overlays within 30 s");
        }
        // A key pressed before an overlay has the focus goes to the window that had
        // it; with thousands of windows the server takes a while to get there.
        while (!focusIn(mapped)) {
            if (msSince(start) > 60000) fail("no overlay took the focus within 60 s");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        chord({0xff1b});  // Escape
        std::size_t unmapped = 0;
        const auto escaped = Clock::now();
        while (unmapped < mapped.size()) {
            if (msSince(escaped) > 120000) fail("the overlays did not go away within 2 min of Escape");
            auto event = next();
            if (!event || (event->response_type & 0x7f) != XCB_UNMAP_NOTIFY) continue;
            const auto* unmap = reinterpret_cast<xcb_unmap_notify_event_t*>(event.get());
            if (std::find(mapped.begin(), mapped.end(), unmap->window) != mapped.end()) ++unmapped;
        }
        std::printf("    mapped after %.1f ms, shown in the framebuffer after %.1f ms, gone %.1f ms after Escape\n",
                    ms, painted.load(), msSince(escaped));
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return {ms, painted.load()};
    }

    // The pointer into the top-left corner, away from the points the framebuffer is
    // read at, and a root that dimming changes.
    void prepareScreen() {
        xcb_warp_pointer(c_, XCB_NONE, root_, 0, 0, 0, 0, 2, 2);
        const std::uint32_t grey[] = {0x6080a0};
        xcb_change_window_attributes(c_, root_, XCB_CW_BACK_PIXEL, grey);
        xcb_clear_area(c_, 0, root_, 0, 0, 0, 0);
        xcb_flush(c_);
    }

private:
    xcb_atom_t atom(const char* name) {
        auto r = own(xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr));
        if (!r) fail(std::string("cannot intern ") + name);
        return r->atom;
    }

    bool focusIn(const std::vector<xcb_window_t>& windows) {
        auto r = own(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return r && std::find(windows.begin(), windows.end(), r->focus) != windows.end();
    }

    std::size_t managedCount() {
        auto r = own(xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, root_, clientList_, XCB_ATOM_WINDOW, 0, 1u << 20), nullptr));
        return r ? std::size_t(xcb_get_property_value_length(r.get())) / 4 : 0;
    }

    void waitManaged(std::size_t total, Clock::time_point start) {
        while (managedCount() < total) {
            if (msSince(start) > 900000) fail("the window manager did not manage the windows within 15 min");
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The next event, waiting briefly for one; none when there is none yet.
    Reply<xcb_generic_event_t> next() {
        auto event = own(xcb_poll_for_event(c_));
        if (!event) {
            if (xcb_connection_has_error(c_)) fail("the X connection broke");
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return event;
    }

    void drain() {
        while (auto event = own(xcb_poll_for_event(c_))) {
        }
        if (xcb_connection_has_error(c_)) fail("the X connection broke");
    }

    xcb_keycode_t keycode(xcb_keysym_t sym) {
        Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(keys_, sym), &std::free);
        if (!codes || codes.get()[0] == XCB_NO_SYMBOL) fail("no key code for a key the bench presses");
        return codes.get()[0];
    }

    void chord(std::initializer_list<xcb_keysym_t> syms) {
        std::vector<xcb_keycode_t> codes;
        for (xcb_keysym_t s : syms) codes.push_back(keycode(s));
        for (xcb_keycode_t k : codes) xcb_test_fake_input(c_, XCB_KEY_PRESS, k, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (auto k = codes.rbegin(); k != codes.rend(); ++k)
            xcb_test_fake_input(c_, XCB_KEY_RELEASE, *k, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
    }

    // Ready once its hot key is taken: our own checked grab of it fails.
    bool hotKeyTaken() {
        const xcb_keycode_t a = keycode('a');
        const std::uint16_t mods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
        auto error = own(xcb_request_check(
            c_, xcb_grab_key_checked(c_, 0, root_, mods, a, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        if (error) return true;
        xcb_ungrab_key(c_, a, root_, mods);  // given back at once
        xcb_flush(c_);
        return false;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_key_symbols_t* keys_ = nullptr;
    xcb_atom_t clientList_ = XCB_NONE, netName_ = XCB_NONE, utf8_ = XCB_NONE, pidAtom_ = XCB_NONE, type_ = XCB_NONE,
               normal_ = XCB_NONE;
    std::vector<xcb_window_t> windows_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: korvani_window_count KORVANI RUNS COUNT...\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[2]));
    std::vector<std::size_t> counts;
    for (int i = 3; i < argc; ++i) counts.push_back(std::size_t(std::strtoul(argv[i], nullptr, 10)));
    std::sort(counts.begin(), counts.end());
    Bench bench;
    const char* framebufferPath = std::getenv("OBSERVER_FRAMEBUFFER");
    std::unique_ptr<Framebuffer> screen;
    if (framebufferPath && *framebufferPath) screen = std::make_unique<Framebuffer>(framebufferPath);
    bench.prepareScreen();
    struct Row {
        std::size_t count;
        double mapped, shown;
    };
    std::vector<Row> rows;
    for (std::size_t count : counts) {
        bench.growTo(count);
        // A fresh resident per count, so that every row starts from the same state.
        bench.startKorvani(argv[1]);
        std::vector<double> mapped, shown;
        for (int r = 0; r < runs; ++r) {
            const auto [m, s] = bench.oneCapture(screen.get());
            mapped.push_back(m);
            shown.push_back(s);
        }
        bench.stopKorvani();
        std::printf("  %zu windows, mapped:", count);
        for (double v : mapped) std::printf(" %.1f", v);
        std::printf(" ms\n");
        std::fflush(stdout);
        rows.push_back({count, median(mapped), screen ? median(shown) : -1});
    }
    for (int shownRow = 0; shownRow < (screen ? 2 : 1); ++shownRow) {
        std::printf("hot key -> %s (median of %d)\n",
                    shownRow ? "both overlays shown in the framebuffer" : "both overlays mapped", runs);
        for (const Row& row : rows) {
            const double ms = shownRow ? row.shown : row.mapped;
            const double none = shownRow ? rows.front().shown : rows.front().mapped;
            std::printf("  %6zu windows  %8.1f ms", row.count, ms);
            if (row.count > 0 && rows.front().count == 0)
                std::printf("   %+.1f ms over none, %+.1f ms per thousand windows", ms - none,
                            (ms - none) * 1000.0 / double(row.count));
            std::printf("\n");
        }
    }
    return 0;
}
