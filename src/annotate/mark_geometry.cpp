/*
 * Measures marks against the pointer and builds the copies a drag produces. Outline tests reduce a
 * shape to a distance and compare it with half the line plus the tolerance. markFrame supplies the
 * box that markHandles puts handles on and that reshapedMark turns into new edge positions, so
 * grabbing and dragging agree. Marks passed in are not altered: moving and reshaping return a
 * copy, with a pen stroke rebuilt as a new path when its points change.
 */
#include "annotate/mark_geometry.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace korvani {
namespace {

// Half the 3-point line of outlines, arrows and pen strokes.
constexpr double kHalfLine = 1.5;
// 1.5 + 4, so a press up to 5.5 points from the centre line is a hit.
constexpr double kStrokeReach = kHalfLine + kMarkHitTolerance;
// Segments an ellipse is tested against: off the true curve by under 0.2% of its radius.
constexpr int kEllipseSegments = 64;

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Projects p onto the line through a and b and clamps the position to the segment, so beyond an
// end the distance is to that end. For p (5, 3) and a segment from (0, 0) to (10, 0), t is 50 /
// 100 = 0.5 and the result is 3.
double segmentDistance(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    if (lengthSquared == 0) return distance(p, a);
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared, 0.0, 1.0);
    return distance(p, {a.x + t * dx, a.y + t * dy});
}

// From `p` to the rectangle's border, from inside or from outside.
double borderDistance(Point p, const Rect& r) {
    // Each is 0 while p lies within the rectangle's span on that axis, so beside an edge the
    // hypotenuse is the plain gap, and past a corner it is the distance to the corner.
    const double outX = std::max({r.minX() - p.x, 0.0, p.x - r.maxX()});
    const double outY = std::max({r.minY() - p.y, 0.0, p.y - r.maxY()});
    if (outX > 0 || outY > 0) return std::hypot(outX, outY);
    return std::min({p.x - r.minX(), r.maxX() - p.x, p.y - r.minY(), r.maxY() - p.y});
}

// Walks a closed polygon of points on the ellipse, beginning at angle 0. A frame with no width or
// height flattens it to a line, which segmentDistance still handles.
double ellipseDistance(Point p, const Rect& r) {
    const double cx = r.midX(), cy = r.midY(), a = r.width / 2, b = r.height / 2;
    double nearest = HUGE_VAL;
    Point previous{cx + a, cy};
    for (int i = 1; i <= kEllipseSegments; ++i) {
        const double t = 2 * std::numbers::pi * i / kEllipseSegments;
        const Point next{cx + a * std::cos(t), cy + b * std::sin(t)};
        nearest = std::min(nearest, segmentDistance(p, previous, next));
        previous = next;
    }
    return nearest;
}

// Over the pieces of the stroke, each subpath on its own.
double strokeDistance(Point p, const Path& stroke) {
    double nearest = HUGE_VAL;
    Point current{};
    for (const Path::Element& e : stroke.elements()) {
        if (e.op == Path::Op::Move) {
            // A move counts as a point of its own and adds no segment from the previous piece, so
            // the gap between two pieces is not part of the stroke.
            nearest = std::min(nearest, distance(p, e.p));
            current = e.p;
        } else if (e.op == Path::Op::Line) {
            nearest = std::min(nearest, segmentDistance(p, current, e.p));
            current = e.p;
        }
    }
    return nearest;
}

Rect grownToInclude(const Rect& r, Point p) {
    const double x0 = std::min(r.minX(), p.x), y0 = std::min(r.minY(), p.y);
    const double x1 = std::max(r.maxX(), p.x), y1 = std::max(r.maxY(), p.y);
    return {x0, y0, x1 - x0, y1 - y0};
}

// A copy of `mark` with every point it is made of passed through `map`.
Mark mappedMark(const Mark& mark, const std::function<Point(Point)>& map) {
    Mark out = mark;
    out.start = map(mark.start);
    out.end = map(mark.end);
    if (mark.stroke) {
        // The original path stays as it was: the undo history holds it.
        auto stroke = std::make_shared<Path>();
        for (const Path::Element& e : mark.stroke->elements()) {
            switch (e.op) {
            case Path::Op::Move: stroke->moveTo(map(e.p)); break;
            case Path::Op::Line: stroke->lineTo(map(e.p)); break;
            case Path::Op::Close: stroke->close(); break;
            case Path::Op::Rect:
            case Path::Op::Oval: {
                // Two opposite corners are mapped and spanned again, which works for maps that
                // treat x and y separately, as moving and stretching do.
                const Rect r = rectSpanning(map(e.r.origin()), map({e.r.maxX(), e.r.maxY()}));
                e.op == Path::Op::Rect ? stroke->addRect(r) : stroke->addOval(r);
                break;
            }
            }
        }
        stroke->lineWidth = mark.stroke->lineWidth;
        stroke->lineCap = mark.stroke->lineCap;
        stroke->lineJoin = mark.stroke->lineJoin;
        stroke->windingRule = mark.stroke->windingRule;
        out.stroke = std::move(stroke);
    }
    return out;
}

struct GrabbedEdges {
    bool left = false, right = false, top = false, bottom = false;
};

GrabbedEdges edgesOf(MarkGrip grip) {
    switch (grip) {
    case MarkGrip::Left: return {true, false, false, false};
    case MarkGrip::Right: return {false, true, false, false};
    case MarkGrip::Top: return {false, false, true, false};
    case MarkGrip::Bottom: return {false, false, false, true};
    case MarkGrip::TopLeft: return {true, false, true, false};
    case MarkGrip::TopRight: return {false, true, true, false};
    case MarkGrip::BottomLeft: return {true, false, false, true};
    case MarkGrip::BottomRight: return {false, true, false, true};
    default: return {};
    }
}

// One axis of a frame from lo..hi to newLo..newHi: points keep their place relative
// to it. An axis of no extent cannot be stretched; its points follow the edge moved.
double stretched(double v, double lo, double hi, double newLo, double newHi) {
    // With 20..40 becoming 20..60, a value of 30 goes to 20 + 10 * 40 / 20 = 40.
    if (hi > lo) return newLo + (v - lo) * (newHi - newLo) / (hi - lo);
    // A grip moves at most one edge per axis, so one of the two terms is 0 and the shift counts
    // once.
    return v + (newLo - lo) + (newHi - hi);
}

bool framed(const Mark& mark) {
    return mark.tool == kToolRectangle || mark.tool == kToolEllipse || mark.tool == kToolMosaic ||
           mark.tool == kToolPen;
}

}  // namespace

Rect markFrame(const Mark& mark, Size textSize) {
    if (mark.tool == kToolText) return {mark.start.x, mark.start.y, textSize.width, textSize.height};
    Rect r = rectSpanning(mark.start, mark.end);
    if (mark.tool == kToolPen && mark.stroke) {
        for (const Path::Element& e : mark.stroke->elements()) {
            if (e.op == Path::Op::Move || e.op == Path::Op::Line) r = grownToInclude(r, e.p);
        }
    }
    return r;
}

// The order settles ties: handleAt keeps the first of equally near handles, so on a frame
// collapsed to a point TopLeft wins.
std::vector<MarkHandle> markHandles(const Mark& mark) {
    if (mark.tool == kToolArrow) return {{MarkGrip::Start, mark.start}, {MarkGrip::End, mark.end}};
    if (!framed(mark)) return {};
    const Rect f = markFrame(mark);
    return {
        {MarkGrip::TopLeft, {f.minX(), f.minY()}},    {MarkGrip::Top, {f.midX(), f.minY()}},
        {MarkGrip::TopRight, {f.maxX(), f.minY()}},   {MarkGrip::Left, {f.minX(), f.midY()}},
        {MarkGrip::Right, {f.maxX(), f.midY()}},      {MarkGrip::BottomLeft, {f.minX(), f.maxY()}},
        {MarkGrip::Bottom, {f.midX(), f.maxY()}},     {MarkGrip::BottomRight, {f.maxX(), f.maxY()}},
    };
}

bool markContains(const Mark& mark, Point p, Size textSize) {
    switch (mark.tool) {
    case kToolRectangle: return borderDistance(p, markFrame(mark)) <= kStrokeReach;
    case kToolEllipse: return ellipseDistance(p, markFrame(mark)) <= kStrokeReach;
    case kToolArrow: {
        if (segmentDistance(p, mark.start, mark.end) <= kStrokeReach) return true;
        // The head is wider than the shaft: it reaches its length back from the tip.
        const double head = std::min(0.45 * distance(mark.start, mark.end), 14.0);
        // The same head length as in drawArrow: 9 for an arrow of 20, 14 for one of 100. The
        // head's back corners lie slightly farther from the tip, about 15.4 for a head of 14,
        // which the tolerance covers.
        return distance(p, mark.end) <= head + kMarkHitTolerance;
    }
    case kToolPen:
        // Such a stroke is painted as a dot of radius 1.5 around start, so the same reach fits.
        if (!mark.stroke || mark.stroke->elementCount() <= 1) return distance(p, mark.start) <= kStrokeReach;
        return strokeDistance(p, *mark.stroke) <= kStrokeReach;
    case kToolMosaic:
    case kToolText: {
        const Rect f = markFrame(mark, textSize);
        return p.x >= f.minX() - kMarkHitTolerance && p.x <= f.maxX() + kMarkHitTolerance &&
               p.y >= f.minY() - kMarkHitTolerance && p.y <= f.maxY() + kMarkHitTolerance;
    }
    default: return false;
    }
}

MarkGrip handleAt(const Mark& mark, Point p) {
    MarkGrip nearest = MarkGrip::None;
    double best = HUGE_VAL;
    for (const MarkHandle& h : markHandles(mark)) {
        // The grab zone is a square, but the choice among handles goes by straight distance. With
        // handles at x 0, 3 and 6 on a small frame, a press at x 2 takes the middle one.
        if (std::abs(p.x - h.at.x) > kMarkHandleGrab || std::abs(p.y - h.at.y) > kMarkHandleGrab) continue;
        const double d = distance(p, h.at);
        if (d < best) {
            best = d;
            nearest = h.grip;
        }
    }
    return nearest;
}

Mark movedMark(const Mark& mark, double dx, double dy) {
    return mappedMark(mark, [dx, dy](Point p) { return Point{p.x + dx, p.y + dy}; });
}

Mark reshapedMark(const Mark& mark, MarkGrip grip, double dx, double dy) {
    if (grip == MarkGrip::Body) return movedMark(mark, dx, dy);
    if (mark.tool == kToolArrow && (grip == MarkGrip::Start || grip == MarkGrip::End)) {
        Mark out = mark;
        Point& moved = grip == MarkGrip::Start ? out.start : out.end;
        moved = {moved.x + dx, moved.y + dy};
        // An arrow shorter than a point draws nothing and could not be found again.
        return distance(out.start, out.end) < 1 ? mark : out;
    }
    const GrabbedEdges g = edgesOf(grip);
    // Text ends here, as does a grip the tool does not have, such as Start on a rectangle; the
    // mark comes back unchanged.
    if (!framed(mark) || !(g.left || g.right || g.top || g.bottom)) return mark;

    const Rect f = markFrame(mark);
    const double L = f.minX(), R = f.maxX(), T = f.minY(), B = f.maxY();
    // A stroke with no width or height cannot be stretched along that axis: the edge
    // carries it instead, unbounded by the opposite edge it lies on.
    const bool stretchX = mark.tool != kToolPen || R > L;
    const bool stretchY = mark.tool != kToolPen || B > T;
    // For edges at 10 and 50, dragging the left one by 60 gives min(70, 49) = 49, so the frame
    // does not turn inside out. The right edge is held against left, which equals L whenever right
    // is the one grabbed.
    const double left = g.left ? (stretchX ? std::min(L + dx, R - 1) : L + dx) : L;
    const double right = g.right ? (stretchX ? std::max(R + dx, left + 1) : R + dx) : R;
    const double top = g.top ? (stretchY ? std::min(T + dy, B - 1) : T + dy) : T;
    const double bottom = g.bottom ? (stretchY ? std::max(B + dy, top + 1) : B + dy) : B;

    if (mark.tool == kToolPen) {
        return mappedMark(mark, [&](Point p) {
            return Point{stretched(p.x, L, R, left, right), stretched(p.y, T, B, top, bottom)};
        });
    }
    // Each point keeps the side of the frame it was on, so start stays start.
    Mark out = mark;
    // With start (50, 10) and end (10, 40), moving the left edge to 5 gives start (50, 10) and end
    // (5, 40). On equal coordinates start counts as the left or top one.
    const bool startLeft = mark.start.x <= mark.end.x, startTop = mark.start.y <= mark.end.y;
    out.start = {startLeft ? left : right, startTop ? top : bottom};
    out.end = {startLeft ? right : left, startTop ? bottom : top};
    return out;
}

bool sameMark(const Mark& a, const Mark& b) {
    if (a.tool != b.tool || a.start != b.start || a.end != b.end || a.color != b.color || a.text != b.text)
        return false;
    // Strokes are compared by content, not by pointer, since a moved copy has a path of its own;
    // line style is left out. Two missing strokes match, one missing does not.
    if (!a.stroke || !b.stroke) return !a.stroke && !b.stroke;
    const auto& ea = a.stroke->elements();
    const auto& eb = b.stroke->elements();
    return std::equal(ea.begin(), ea.end(), eb.begin(), eb.end(), [](const Path::Element& x, const Path::Element& y) {
        return x.op == y.op && x.p == y.p && x.r == y.r;
    });
}

Size estimatedTextSize(const std::string& text) {
    double width = 0;
    // Counts UTF-8 characters by their first byte; continuation bytes add nothing. Two ASCII
    // letters and one wider character give 2 * 10.8 + 18 = 39.6, and the height is 25.2 even for
    // an empty string.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            width += 0.6 * kTextMarkFont.size;
        } else if ((byte & 0xC0) != 0x80) {  // the lead byte of a wider character
            width += kTextMarkFont.size;
        }
    }
    return {width, 1.4 * kTextMarkFont.size};
}

}  // namespace korvani
