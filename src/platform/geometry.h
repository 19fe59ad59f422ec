#pragma once
// Geometry of the overlay: doubles in points (or pixels where stated), with the
// rectangle rules every caller relies on. A rectangle is empty when its width or
// height is <= 0; a point is inside when minX <= x < maxX and minY <= y < maxY.
#include <algorithm>
#include <cmath>

namespace korvani {

struct Point {
    double x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;

    [[nodiscard]] double minX() const { return x; }
    [[nodiscard]] double minY() const { return y; }
    [[nodiscard]] double maxX() const { return x + width; }
    [[nodiscard]] double maxY() const { return y + height; }
    [[nodiscard]] double midX() const { return x + width * 0.5; }
    [[nodiscard]] double midY() const { return y + height * 0.5; }
    [[nodiscard]] Point origin() const { return {x, y}; }
    [[nodiscard]] Size size() const { return {width, height}; }

    // Exact comparison of all four values.
    friend bool operator==(const Rect&, const Rect&) = default;
};

inline constexpr Rect kZeroRect{};

[[nodiscard]] inline bool isEmpty(const Rect& r) { return !(r.width > 0) || !(r.height > 0); }

[[nodiscard]] inline bool pointInRect(Point p, const Rect& r) {
    return !isEmpty(r) && p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

// Grows (negative d) or shrinks (positive d) the rectangle on every side.
[[nodiscard]] inline Rect insetRect(const Rect& r, double dx, double dy) {
    return {r.x + dx, r.y + dy, r.width - 2 * dx, r.height - 2 * dy};
}

[[nodiscard]] inline Rect offsetRect(const Rect& r, double dx, double dy) {
    return {r.x + dx, r.y + dy, r.width, r.height};
}

// Smallest whole-unit rectangle covering r; an empty rectangle becomes the zero rectangle.
[[nodiscard]] inline Rect integralRect(const Rect& r) {
    if (isEmpty(r)) return kZeroRect;
    const double x0 = std::floor(r.minX()), y0 = std::floor(r.minY());
    const double x1 = std::ceil(r.maxX()), y1 = std::ceil(r.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

// The overlap of a and b; the zero rectangle when they do not overlap.
[[nodiscard]] inline Rect intersectionRect(const Rect& a, const Rect& b) {
    if (isEmpty(a) || isEmpty(b)) return kZeroRect;
    const double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    const double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    if (x1 <= x0 || y1 <= y0) return kZeroRect;
    return {x0, y0, x1 - x0, y1 - y0};
}

// The rectangle spanned by two corners, whichever corner comes first.
[[nodiscard]] inline Rect rectSpanning(Point a, Point b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
}

}  // namespace korvani
