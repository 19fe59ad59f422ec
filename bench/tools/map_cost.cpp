// What the X server itself spends to put one full-screen picture over many windows,
// with nothing of ours involved: a plain client creates COUNT small windows (each
// with a few children, as a window manager's frame has) and then times, for each
// way of showing a full-screen window, the requests until the server has answered
// a round trip after them. Run it through map_cost.sh, which gives it its own X
// server (and, when asked, a compositing manager). CHILDREN is the number of
// subwindows of each small window.
//
//   korvani_map_cost RUNS CHILDREN COUNT...
//
// The ways, each over both monitors of the screen:
//   map two             map two override-redirect windows, one per monitor
//   map one             map one override-redirect window across the screen
//   configure from 1x1  one kept mapped at 1x1 in a corner, resized to the screen
//   raise from below    one kept mapped at full size under every other window, raised
//   move on screen      one kept mapped at full size beside the screen, moved onto it
//   draw on the root    no window: a copy onto the root window through its children
// Each is undone (unmapped, shrunk, lowered, moved away; the root's own picture
// back) between runs; the undo is timed too, since the server repaints what the
// window covered.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "measuring.h"

namespace {

using namespace korvani::bench;

[[noreturn]] void fail(const std::string& why) { giveUp("map_cost", why); }

class MapCost {
public:
    MapCost() {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) fail("cannot connect to the X display");
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen_->root;
        width_ = screen_->width_in_pixels;
        height_ = screen_->height_in_pixels;
        gc_ = xcb_generate_id(c_);
        const std::uint32_t gcValues[] = {screen_->black_pixel, 0};
        xcb_create_gc(c_, gc_, root_, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, gcValues);
        // Through the children: what the root shows, not what the root window holds.
        rootGc_ = xcb_generate_id(c_);
        const std::uint32_t rootValues[] = {XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0};
        xcb_create_gc(c_, rootGc_, root_, XCB_GC_GRAPHICS_EXPOSURES | XCB_GC_SUBWINDOW_MODE, rootValues);
        picture_ = xcb_generate_id(c_);
        xcb_create_pixmap(c_, screen_->root_depth, picture_, root_, width_, height_);
        const xcb_rectangle_t all{0, 0, width_, height_};
        xcb_poly_fill_rectangle(c_, picture_, gc_, 1, &all);
        sync();
    }

    // Small windows over the screen, each with `children` subwindows.
    void grow(std::size_t count, int children) {
        while (windows_.size() < count) {
            const std::size_t i = windows_.size();
            const xcb_window_t w = xcb_generate_id(c_);
            const auto x = std::int16_t(40 + (i * 37) % std::size_t(width_ - 200));
            const auto y = std::int16_t(60 + (i * 53) % std::size_t(height_ - 200));
            const std::uint32_t values[] = {screen_->white_pixel, 1};
            xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, x, y, 64, 48, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
            for (int k = 0; k < children; ++k) {
                const xcb_window_t child = xcb_generate_id(c_);
                xcb_create_window(c_, XCB_COPY_FROM_PARENT, child, w, std::int16_t(k * 8), 0, 8, 8, 0,
                                  XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL, values);
            }
            xcb_map_subwindows(c_, w);
            xcb_map_window(c_, w);
            windows_.push_back(w);
            if (i % 500 == 0) sync();
        }
        sync();
    }

    xcb_window_t overlay(std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h) {
        const xcb_window_t id = xcb_generate_id(c_);
        // No background: the server leaves the window's pixels to us, as with ours.
        const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, root_, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen_->root_visual, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
        return id;
    }

    void configure(xcb_window_t w, std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height) {
        const std::uint32_t values[] = {std::uint32_t(x), std::uint32_t(y), width, height};
        xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                        XCB_CONFIG_WINDOW_HEIGHT, values);
    }

    void stack(xcb_window_t w, std::uint32_t mode) { xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, &mode); }

    // The picture on `w` at full size, as an overlay's first paint.
    void paint(xcb_drawable_t w, xcb_gcontext_t gc) {
        xcb_copy_area(c_, picture_, w, gc, 0, 0, 0, 0, width_, height_);
    }

    // Milliseconds from sending `show` until the server has answered after it, median of `runs`;
    // `undo` runs between, and its time goes to `undone`.
    double time(int runs, const std::function<void()>& show, const std::function<void()>& undo, double& undone) {
        std::vector<double> shown, back;
        for (int r = 0; r < runs + 1; ++r) {
            auto start = Clock::now();
            show();
            sync();
            const double s = msSince(start);
            start = Clock::now();
            undo();
            sync();
            const double u = msSince(start);
            if (r > 0) {  // the first round warms the server's paths
                shown.push_back(s);
                back.push_back(u);
            }
        }
        undone = median(back);
        return median(shown);
    }

    double roundTrip(int runs) {
        std::vector<double> v;
        for (int r = 0; r < runs; ++r) {
            const auto start = Clock::now();
            sync();
            v.push_back(msSince(start));
        }
        return median(v);
    }

    // Whether the screen shows black at (x, y).
    bool blackAt(std::int16_t x, std::int16_t y) {
        auto image = own(xcb_get_image_reply(
            c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, x, y, 1, 1, ~0u), nullptr));
        if (!image || xcb_get_image_data_length(image.get()) < 4) return false;
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, xcb_get_image_data(image.get()), 4);
        return (pixel & 0xffffff) == (screen_->black_pixel & 0xffffff);
    }

    void run(int runs, std::size_t count, int children) {
        grow(count, children);
        const auto half = std::uint16_t(width_ / 2);
        struct Row {
            const char* name;
            double shown, undone;
        };
        std::vector<Row> rows;
        double undone = 0;

        const xcb_window_t left = overlay(0, 0, half, height_), right = overlay(std::int16_t(half), 0, half, height_);
        double shown = time(
            runs,
            [&] {
                xcb_map_window(c_, left);
                xcb_map_window(c_, right);
                paint(left, gc_);
                paint(right, gc_);
            },
            [&] {
                xcb_unmap_window(c_, left);
                xcb_unmap_window(c_, right);
            },
            undone);
        rows.push_back({"map two", shown, undone});

        const xcb_window_t one = overlay(0, 0, width_, height_);
        shown = time(
            runs,
            [&] {
                xcb_map_window(c_, one);
                paint(one, gc_);
            },
            [&] { xcb_unmap_window(c_, one); }, undone);
        rows.push_back({"map one", shown, undone});

        const xcb_window_t small = overlay(0, 0, 1, 1);
        xcb_map_window(c_, small);
        shown = time(
            runs,
            [&] {
                configure(small, 0, 0, width_, height_);
                paint(small, gc_);
            },
            [&] { configure(small, 0, 0, 1, 1); }, undone);
        rows.push_back({"configure from 1x1", shown, undone});
        xcb_unmap_window(c_, small);

        const xcb_window_t below = overlay(0, 0, width_, height_);
        stack(below, XCB_STACK_MODE_BELOW);
        xcb_map_window(c_, below);
        shown = time(
            runs,
            [&] {
                stack(below, XCB_STACK_MODE_ABOVE);
                paint(below, gc_);
            },
            [&] { stack(below, XCB_STACK_MODE_BELOW); }, undone);
        rows.push_back({"raise from below", shown, undone});
        xcb_unmap_window(c_, below);

        const xcb_window_t aside = overlay(std::int16_t(width_), 0, width_, height_);
        xcb_map_window(c_, aside);
        shown = time(
            runs,
            [&] {
                configure(aside, 0, 0, width_, height_);
                paint(aside, gc_);
            },
            [&] { configure(aside, std::int16_t(width_), 0, width_, height_); }, undone);
        rows.push_back({"move on screen", shown, undone});
        xcb_unmap_window(c_, aside);

        shown = time(
            runs, [&] { paint(root_, rootGc_); },
            [&] { xcb_clear_area(c_, 1, root_, 0, 0, width_, height_); }, undone);
        rows.push_back({"draw on the root", shown, undone});
        // Whether the copy shows over a small window, as the screen shows it.
        paint(root_, rootGc_);
        const bool drawn = blackAt(45, 65);
        xcb_clear_area(c_, 1, root_, 0, 0, width_, height_);
        sync();

        std::printf("%zu windows (each with %d children), %ux%u screen; median of %d; round trip %.2f ms\n", count,
                    children, unsigned(width_), unsigned(height_), runs, roundTrip(runs));
        std::printf("  %-20s %10s %10s\n", "", "shown", "undone");
        for (const Row& row : rows) std::printf("  %-20s %7.2f ms %7.2f ms\n", row.name, row.shown, row.undone);
        std::printf("  the copy onto the root shows over a window: %s\n", drawn ? "yes" : "no");
        std::fflush(stdout);
        for (xcb_window_t w : {left, right, one, small, below, aside}) xcb_destroy_window(c_, w);
        sync();
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    std::uint16_t width_ = 0, height_ = 0;
    xcb_gcontext_t gc_ = XCB_NONE, rootGc_ = XCB_NONE;
    xcb_pixmap_t picture_ = XCB_NONE;
    std::vector<xcb_window_t> windows_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: korvani_map_cost RUNS CHILDREN COUNT...\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    const int children = std::max(0, std::atoi(argv[2]));
    std::vector<std::size_t> counts;
    for (int i = 3; i < argc; ++i) counts.push_back(std::size_t(std::strtoul(argv[i], nullptr, 10)));
    std::sort(counts.begin(), counts.end());
    MapCost cost;
    for (std::size_t count : counts) cost.run(runs, count, children);
    return 0;
}
