// Watches the first picture an overlay shows. It keeps a small square on every
// monitor changing colour every millisecond, so the live screen never stands still,
// and the moment the X server reports an overlay mapped over a monitor it reads that
// monitor's pixels: on the square and on the bare root (colour ROOT). That first
// picture must already be the frozen screen dimmed (black at 47 %: each channel
// c * 135 / 255), not the live screen and not black; and once the program has
// painted, the overlay must show the same pixels, so the picture the server shows
// first and the one the program paints from are the same instant; and every
// monitor must have been frozen at the same instant (the squares change together).
// The whole monitor is compared too: every pixel of the first picture must be
// exactly the one the program paints, away from the loupe beside the pointer and
// the hint in the bottom-left corner; a ramp on every monitor shows every value of
// every channel there.
//
//   first_picture_watch [--composited] ROOT WxH+X+Y...   (ROOT as RRGGBB hex, one geometry per monitor)
//
// With --composited it holds the compositing manager's selection of its screen, as a
// compositing manager does, while it watches.
// Prints "ready" once the squares change, then one line per monitor; exits 0 when
// every monitor passed, 1 with the reason otherwise, 2 when nothing was mapped in 10 s.
// The pointer must be off the squares (an overlay leaves the window under it undimmed).
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;
using Clock = std::chrono::steady_clock;

xcb_connection_t* c = nullptr;
xcb_window_t root = 0;

struct Monitor {
    std::string geometry;
    int x = 0, y = 0, width = 0, height = 0;
    xcb_window_t square = 0;
    int squareX = 0, squareY = 0;  // the square's centre
    int rootX = 0, rootY = 0;      // a point of bare root
    xcb_window_t overlay = 0;
    std::vector<std::uint32_t> first, later;
    // Every pixel of the monitor, row by row: the first picture and the painted one.
    std::vector<std::uint32_t> firstWhole, laterWhole;
};

constexpr int kSquare = 120;
constexpr int kPalette = 251;

std::uint32_t paletteColour(int k) {
    // Every channel at least 140, so no live colour passes for a dimmed one (at most 135).
    const auto channel = [k](int step) { return std::uint32_t(140 + (k * step) % 116); };
    return channel(37) << 16 | channel(101) << 8 | channel(53);
}

std::uint32_t dimmed(std::uint32_t v) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t t = ((v >> shift) & 0xff) * 135 + 0x80;
        out |= (((t >> 8) + t) >> 8) << shift;
    }
    return out;
}

// The largest difference of one channel.
int difference(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        most = std::max(most, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
    return most;
}

std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06x", v & 0xffffff);
    return buf;
}

std::vector<std::uint32_t> sample(const Monitor& m) {
    const xcb_get_image_cookie_t cookies[] = {
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(m.squareX), std::int16_t(m.squareY), 1, 1, ~0u),
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(m.rootX), std::int16_t(m.rootY), 1, 1, ~0u)};
    std::vector<std::uint32_t> out;
    for (auto cookie : cookies) {
        Owned<xcb_get_image_reply_t> r(xcb_get_image_reply(c, cookie, nullptr));
        std::uint32_t v = 0;
        if (r && xcb_get_image_data_length(r.get()) >= 4) std::memcpy(&v, xcb_get_image_data(r.get()), 4);
        out.push_back(v & 0xffffff);
    }
    return out;
}

std::vector<std::uint32_t> wholeMonitor(const Monitor& m) {
    Owned<xcb_get_image_reply_t> r(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(m.x), std::int16_t(m.y),
                      std::uint16_t(m.width), std::uint16_t(m.height), ~0u),
        nullptr));
    const std::size_t n = std::size_t(m.width) * std::size_t(m.height);
    std::vector<std::uint32_t> out;
    if (!r || std::size_t(xcb_get_image_data_length(r.get())) < n * 4) return out;
    out.resize(n);
    std::memcpy(out.data(), xcb_get_image_data(r.get()), n * 4);
    for (std::uint32_t& v : out) v &= 0xffffff;
    return out;
}

// The loupe and its labels beside the pointer, at any scale, lie within this
// many pixels of it: only the program paints them.
constexpr int kLoupeReach = 600;
// The hint label lies within this corner of a monitor, at any scale.
constexpr int kHintWidth = 1500, kHintHeight = 240;

// Pixels of `m` where the painted overlay differs from the first picture, away
// from the pointer at (px, py) and the hint, and the first of them.
struct Mismatch {
    std::size_t count = 0;
    int x = -1, y = -1;
};
Mismatch wholeMismatch(const Monitor& m, int px, int py) {
    Mismatch out;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            if (std::abs(m.x + x - px) <= kLoupeReach && std::abs(m.y + y - py) <= kLoupeReach) continue;
            if (x < kHintWidth && y >= m.height - kHintHeight) continue;
            const std::size_t i = std::size_t(y) * std::size_t(m.width) + std::size_t(x);
            if (m.firstWhole[i] == m.laterWhole[i]) continue;
            if (out.count++ == 0) out.x = x, out.y = y;
        }
    return out;
}

// Every square at once (no other client's request comes between), and only as fast
// as the server takes them.
void recolour(const std::vector<Monitor>& monitors, int k) {
    const std::uint32_t colour = paletteColour(k);
    xcb_grab_server(c);
    for (const Monitor& m : monitors) {
        xcb_change_window_attributes(c, m.square, XCB_CW_BACK_PIXEL, &colour);
        xcb_clear_area(c, 0, m.square, 0, 0, 0, 0);
    }
    xcb_ungrab_server(c);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The palette colour whose dimmed value `seen` is, to a unit of rounding.
std::optional<int> dimmedPaletteColour(std::uint32_t seen) {
    for (int k = 0; k < kPalette; ++k)
        if (difference(seen, dimmed(paletteColour(k))) <= 1) return k;
    return std::nullopt;
}

// A window of every value of every channel, below the square, left of the pointer.
constexpr int kRampWidth = 1024, kRampHeight = 256;

void showRamp(const xcb_screen_t* screen, const Monitor& m) {
    const int width = std::min(kRampWidth, m.width);
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, root, std::uint16_t(width), kRampHeight);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    constexpr int kBand = 32;  // rows per request, well under the core request limit
    std::vector<std::uint32_t> band(std::size_t(width) * kBand);
    for (int y0 = 0; y0 < kRampHeight; y0 += kBand) {
        for (int y = 0; y < kBand; ++y)
            for (int x = 0; x < width; ++x)
                band[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                    std::uint32_t(x & 0xff) << 16 | std::uint32_t(y0 + y) << 8 | std::uint32_t((x / 4 + 3 * (y0 + y)) & 0xff);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, std::uint16_t(width), kBand, 0, std::int16_t(y0), 0,
                      screen->root_depth, std::uint32_t(band.size() * 4), reinterpret_cast<const std::uint8_t*>(band.data()));
    }
    xcb_free_gc(c, gc);
    const xcb_window_t ramp = xcb_generate_id(c);
    const std::uint32_t values[] = {pixmap, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, ramp, root, std::int16_t(m.x), std::int16_t(m.y + m.height / 2),
                      std::uint16_t(width), kRampHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_free_pixmap(c, pixmap);
    xcb_map_window(c, ramp);
}

}  // namespace

int main(int argc, char** argv) {
    const bool composited = argc > 1 && std::strcmp(argv[1], "--composited") == 0;
    if (composited) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: first_picture_watch [--composited] ROOT WxH+X+Y...\n");
        return 64;
    }
    const std::uint32_t rootColour = std::uint32_t(std::strtoul(argv[1], nullptr, 16));
    std::vector<Monitor> monitors;
    for (int i = 2; i < argc; ++i) {
        Monitor m;
        m.geometry = argv[i];
        if (std::sscanf(argv[i], "%dx%d+%d+%d", &m.width, &m.height, &m.x, &m.y) != 4) return 64;
        m.squareX = m.x + m.width / 3 + kSquare / 2;
        m.squareY = m.y + m.height / 4 + kSquare / 2;
        m.rootX = m.x + m.width * 2 / 3;
        m.rootY = m.y + m.height / 4;
        monitors.push_back(m);
    }
    int screenNumber = 0;
    c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "first_picture_watch: cannot connect to the X server\n");
        return 1;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int n = 0; n < screenNumber && screens.rem; ++n) xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;
    root = screen->root;
    if (composited) {
        const std::string name = "_NET_WM_CM_S" + std::to_string(screenNumber);
        Owned<xcb_intern_atom_reply_t> selection(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.data()), nullptr));
        if (!selection) return 1;
        const xcb_window_t owner = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(c, owner, selection->atom, XCB_CURRENT_TIME);
        Owned<xcb_get_selection_owner_reply_t> held(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection->atom), nullptr));
        if (!held || held->owner != owner) {
            std::fprintf(stderr, "first_picture_watch: could not hold %s\n", name.c_str());
            return 1;
        }
    }
    const std::uint32_t notify = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &notify);
    for (Monitor& m : monitors) {
        m.square = xcb_generate_id(c);
        const std::uint32_t values[] = {paletteColour(0), 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m.square, root, std::int16_t(m.squareX - kSquare / 2),
                          std::int16_t(m.squareY - kSquare / 2), kSquare, kSquare, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, m.square);
        showRamp(screen, m);
    }
    xcb_flush(c);
    std::printf("ready\n");
    std::fflush(stdout);

    int k = 0;
    std::size_t mapped = 0;
    const auto start = Clock::now();
    while (mapped < monitors.size()) {
        if (Clock::now() - start > std::chrono::seconds(10)) {
            std::printf("only %zu of %zu monitors got an overlay within 10 s\n", mapped, monitors.size());
            return 2;
        }
        recolour(monitors, ++k % kPalette);
        while (Owned<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
            if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY) continue;
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
            if (!map->override_redirect) continue;
            // Read first, before anything else can paint; then see which monitor it covers.
            std::vector<std::vector<std::uint32_t>> seen, seenWhole;
            for (const Monitor& m : monitors) seen.push_back(sample(m));
            for (const Monitor& m : monitors) seenWhole.push_back(m.overlay ? std::vector<std::uint32_t>{} : wholeMonitor(m));
            Owned<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, map->window), nullptr));
            if (!g) continue;
            for (std::size_t i = 0; i < monitors.size(); ++i) {
                Monitor& m = monitors[i];
                if (m.overlay || g->x != m.x || g->y != m.y || g->width != m.width || g->height != m.height) continue;
                m.overlay = map->window;
                m.first = seen[i];
                m.firstWhole = std::move(seenWhole[i]);
                ++mapped;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Long enough for the program's own paint; the squares keep changing beneath.
    for (int i = 0; i < 800; ++i) {
        recolour(monitors, ++k % kPalette);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool ok = true;
    std::optional<int> firstFrozen;
    Owned<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr));
    const int px = pointer ? pointer->root_x : 0, py = pointer ? pointer->root_y : 0;
    for (Monitor& m : monitors) {
        m.later = sample(m);
        m.laterWhole = wholeMonitor(m);
        const bool wholeRead = !m.firstWhole.empty() && m.laterWhole.size() == m.firstWhole.size();
        const Mismatch whole = wholeRead ? wholeMismatch(m, px, py) : Mismatch{};
        const auto frozen = dimmedPaletteColour(m.first[0]);
        const int rootError = difference(m.first[1], dimmed(rootColour));
        const int drift = std::max(difference(m.first[0], m.later[0]), difference(m.first[1], m.later[1]));
        std::string verdict;
        if (!frozen)
            verdict = "FAIL: the square shows " + hex(m.first[0]) + ", no colour of it dimmed (live or black?)";
        else if (rootError > 1)
            verdict = "FAIL: the bare root shows " + hex(m.first[1]) + ", not " + hex(dimmed(rootColour));
        else if (firstFrozen && *frozen != *firstFrozen)
            verdict = "FAIL: frozen at another instant than the first monitor (colour " + std::to_string(*firstFrozen) +
                      ")";
        else if (drift > 1)
            verdict = "FAIL: the painted overlay shows " + hex(m.later[0]) + " " + hex(m.later[1]) +
                      ", not the first picture's " + hex(m.first[0]) + " " + hex(m.first[1]);
        else if (!wholeRead)
            verdict = "FAIL: the whole monitor could not be read";
        else if (whole.count > 0)
            verdict = "FAIL: " + std::to_string(whole.count) + " pixels of the painted overlay differ from the first picture, the first at " +
                      std::to_string(whole.x) + "," + std::to_string(whole.y);
        std::printf("%s: first picture square %s (colour %d dimmed) root %s; painted %s %s (largest difference %d); "
                    "whole monitor away from the pointer and the hint: %zu pixels differ%s%s\n",
                    m.geometry.c_str(), hex(m.first[0]).c_str(), frozen.value_or(-1), hex(m.first[1]).c_str(),
                    hex(m.later[0]).c_str(), hex(m.later[1]).c_str(), drift, whole.count, verdict.empty() ? "" : ": ",
                    verdict.c_str());
        if (!verdict.empty()) ok = false;
        if (frozen && !firstFrozen) firstFrozen = frozen;
    }
    xcb_disconnect(c);
    return ok ? 0 : 1;
}
