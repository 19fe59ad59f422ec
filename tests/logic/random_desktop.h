#pragma once
// Random desktops for the gesture sessions: one to three monitors side by side or
// stacked, at negative origins and scales from 1 to 2, with windows on them, and
// pointer positions as the window system reports them, all drawn from one seed.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/displays.h"
#include "platform/geometry.h"

namespace korvani::test {

// splitmix64: the same seed gives the same session with every standard library,
// which the distributions of <random> do not promise.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 to n - 1; 0 when n is 0.
    std::uint64_t below(std::uint64_t n) { return n ? next() % n : 0; }
    // lo to hi, both included.
    std::int64_t between(std::int64_t lo, std::int64_t hi) {
        return lo + std::int64_t(below(std::uint64_t(hi - lo) + 1));
    }
    bool chance(double p) { return double(next() >> 11) * 0x1p-53 < p; }
    template <class T>
    const T& pick(const std::vector<T>& items) {
        return items[below(items.size())];
    }

private:
    std::uint64_t state_;
};

// One monitor: what the platform reports (frame in points, scale) and the picture
// the freeze hands the overlay.
struct Monitor {
    Screen screen;
    std::uint32_t pixelWidth = 0, pixelHeight = 0;

    // Where device pixel (kx, ky) of this monitor lies in the view: a pointer on it
    // is reported there, the pixel count divided by the scale.
    [[nodiscard]] Point local(std::int64_t kx, std::int64_t ky) const {
        const double s = screen.backingScaleFactor;
        return {double(kx) / s, double(ky) / s};
    }
    [[nodiscard]] Point global(std::int64_t kx, std::int64_t ky) const {
        const Point p = local(kx, ky);
        return {screen.frame.x + p.x, screen.frame.y + p.y};
    }
    // The device pixel column and row a global point lies in (outside the monitor too).
    [[nodiscard]] std::int64_t pixelColumn(double globalX) const {
        return std::int64_t(std::floor((globalX - screen.frame.x) * screen.backingScaleFactor + 1e-6));
    }
    [[nodiscard]] std::int64_t pixelRow(double globalY) const {
        return std::int64_t(std::floor((globalY - screen.frame.y) * screen.backingScaleFactor + 1e-6));
    }
};

struct Desktop {
    std::vector<Monitor> monitors;
    std::vector<WindowInfo> windows;
    // Every frame lies inside this.
    Rect extent;
};

// A monitor's side in points as the window system gives it for `pixels` device pixels.
// Some report the exact quotient; Qt rounds a screen's geometry to whole points.
enum class FrameSides { Exact, WholePoints };

namespace detail {

inline double sideInPoints(std::uint32_t pixels, double scale, FrameSides sides) {
    const double exact = double(pixels) / scale;
    return sides == FrameSides::Exact ? exact : std::max(1.0, std::round(exact));
}

// The picture's side as a freeze asks for it: the frame's side times the scale, rounded.
inline std::uint32_t pictureSide(double points, double scale) {
    return std::uint32_t(std::max<long long>(1, std::llround(points * scale)));
}

inline double randomScale(Rng& rng) {
    static const std::vector<double> common{1, 1.25, 1.5, 1.75, 2};
    // Any step of 1/120, as fractional scaling on Wayland allows.
    if (rng.chance(0.2)) return double(rng.between(120, 240)) / 120;
    return rng.pick(common);
}

inline Size randomPixelSize(Rng& rng) {
    static const std::vector<Size> common{{1920, 1080}, {2560, 1440}, {1366, 768}, {1280, 1024}, {1000, 700}};
    // Mostly small, so that long sessions stay quick; the logic does not care.
    if (rng.chance(0.25)) return rng.pick(common);
    return {double(rng.between(40, 1100)), double(rng.between(30, 800))};
}

}  // namespace detail

// Every monitor of one desktop reports its sides the same way.
inline Desktop randomDesktop(Rng& rng, std::uint32_t firstDisplayNumber) {
    Desktop desktop;
    const FrameSides sides = rng.chance(0.5) ? FrameSides::Exact : FrameSides::WholePoints;
    const std::size_t count = std::size_t(rng.between(1, 3));
    for (std::size_t i = 0; i < count; ++i) {
        const double scale = detail::randomScale(rng);
        const Size pixels = detail::randomPixelSize(rng);
        Monitor m;
        m.screen.displayNumber = firstDisplayNumber + std::uint32_t(i);
        m.screen.backingScaleFactor = scale;
        m.screen.frame.width = detail::sideInPoints(std::uint32_t(pixels.width), scale, sides);
        m.screen.frame.height = detail::sideInPoints(std::uint32_t(pixels.height), scale, sides);
        m.pixelWidth = detail::pictureSide(m.screen.frame.width, scale);
        m.pixelHeight = detail::pictureSide(m.screen.frame.height, scale);

        if (i > 0) {
            // Beside or against any side of an earlier monitor, shifted along it,
            // sometimes with a gap; frames start on whole points as desktops place them.
            const Rect& other = desktop.monitors[rng.below(i)].screen.frame;
            Rect& f = m.screen.frame;
            const double gap = rng.chance(0.15) ? double(rng.between(1, 300)) : 0;
            const auto along = [&](double start, double length, double otherLength) {
                const std::int64_t shift = rng.between(-std::int64_t(length) + 1, std::int64_t(otherLength) - 1);
                return std::floor(start + double(shift));
            };
            switch (rng.below(4)) {
            case 0: f.x = std::ceil(other.maxX()) + gap; f.y = along(other.y, f.height, other.height); break;
            case 1: f.x = std::floor(other.minX() - f.width) - gap; f.y = along(other.y, f.height, other.height); break;
            case 2: f.y = std::ceil(other.maxY()) + gap; f.x = along(other.x, f.width, other.width); break;
            default: f.y = std::floor(other.minY() - f.height) - gap; f.x = along(other.x, f.width, other.width); break;
            }
            // Placed against one monitor it may still overlap another: try elsewhere.
            bool overlaps = false;
            for (const Monitor& placed : desktop.monitors)
                overlaps = overlaps || !isEmpty(intersectionRect(placed.screen.frame, f));
            if (overlaps) {
                --i;
                continue;
            }
        }
        desktop.monitors.push_back(m);
    }

    // The whole desktop moved, so origins are as often negative as not.
    const double dx = double(rng.between(-3000, 400)), dy = double(rng.between(-2000, 400));
    double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = -x0, y1 = -x0;
    for (Monitor& m : desktop.monitors) {
        m.screen.frame.x += dx;
        m.screen.frame.y += dy;
        x0 = std::min(x0, m.screen.frame.minX());
        y0 = std::min(y0, m.screen.frame.minY());
        x1 = std::max(x1, m.screen.frame.maxX());
        y1 = std::max(y1, m.screen.frame.maxY());
    }
    desktop.extent = {x0, y0, x1 - x0, y1 - y0};

    // Windows on each monitor's pixels, some reaching over its outer borders, some
    // covering it whole; a window reaching onto another monitor is cut at the border
    // of this one's pixels, as a pixel of one monitor is not one of the other. Some are
    // docks or invisible, a few lie off every monitor.
    for (const Monitor& m : desktop.monitors) {
        const std::int64_t W = m.pixelWidth, H = m.pixelHeight;
        const std::int64_t n = rng.between(0, 5);
        for (std::int64_t k = 0; k < n; ++k) {
            std::int64_t x = rng.between(-W / 4, W - 8), y = rng.between(-H / 4, H - 8);
            std::int64_t w = rng.between(8, W), h = rng.between(8, H);
            if (rng.chance(0.1)) x = 0, y = 0, w = W, h = H;
            Point a = m.global(x, y), b = m.global(x + w, y + h);
            Rect bounds = rectSpanning(a, b);
            for (const Monitor& other : desktop.monitors) {
                if (&other != &m && !isEmpty(intersectionRect(other.screen.frame, bounds))) {
                    bounds = intersectionRect(bounds, rectSpanning(m.global(0, 0), m.global(W, H)));
                    break;
                }
            }
            WindowInfo window;
            window.bounds = bounds;
            window.ownerPID = 900 + std::int32_t(k);
            if (rng.chance(0.1)) window.layer = WindowLayer::Dock;
            if (rng.chance(0.05)) window.alpha = 0;
            desktop.windows.push_back(window);
        }
    }
    for (std::int64_t k = rng.between(0, 2); k > 0; --k) {
        WindowInfo window;
        const double x = desktop.extent.maxX() + double(rng.between(0, 2000));
        window.bounds = Rect{x, desktop.extent.minY() - 500, 300, 200};
        desktop.windows.push_back(window);
    }
    return desktop;
}

}  // namespace korvani::test
