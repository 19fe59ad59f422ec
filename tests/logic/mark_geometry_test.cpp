// Where a mark is hit, where its handles are, and the mark a drag leaves behind.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "annotate/mark_geometry.h"

namespace korvani {
namespace {

// Keeps start and end exactly as given, without sorting them, so a case can stand for a mark drawn
// leftwards or upwards by passing the lower right point first. The colour is set here so that the
// reshaping test has one to find again in the result.
Mark shape(std::int64_t tool, Point start, Point end) {
    Mark m;
    m.tool = tool;
    m.start = start;
    m.end = end;
    m.color = Color::srgb(1, 0, 0);
    return m;
}

// Start and end are the first and last points drawn, which need not be corners of the stroke's
// frame. The list must hold at least one point, since front() and back() of an empty vector are
// undefined. A single point leaves a path with nothing but its moveTo, which is how a pen dot is
// written.
Mark pen(const std::vector<Point>& points) {
    Mark m = shape(kToolPen, points.front(), points.back());
    m.stroke = std::make_shared<Path>();
    m.stroke->moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) m.stroke->lineTo(points[i]);
    return m;
}

// A text has no second point, so end repeats start; the size of its box is handed to markContains
// separately.
Mark text(Point start, const char* value) {
    Mark m = shape(kToolText, start, start);
    m.text = value;
    return m;
}

// Takes the one point p of each element, which is enough for paths made of moveTo and lineTo
// alone, as pen() makes them. The mark must have a stroke, because the pointer is followed without
// a check.
std::vector<Point> strokePoints(const Mark& m) {
    std::vector<Point> points;
    for (const Path::Element& e : m.stroke->elements()) points.push_back(e.p);
    return points;
}

TEST(MarkGeometryTest, AMarkIsHitOnWhatItPaintsWithAFewPointsToSpare) {
    // The 3-point line reaches 1.5 points to either side; 4 more are allowed.
    struct Case {
        const char* name;
        Mark mark;
        Point p;
        bool hit;
    };
    // The reach of 5.5 points is a true distance, also around corners: (97, 97) is about 4.2 from
    // (100, 100) and hits, (96, 96) is about 5.7 away and misses. A mosaic has no line, so only
    // the 4 spare points count. The pen's corner case lies about 3.8 from a line joining the last
    // point back to the first, so it would hit if the stroke were treated as closed.
    const Case cases[] = {
        {"rectangle, on its left side", shape(kToolRectangle, {100, 100}, {200, 160}), {100, 130}, true},
        {"rectangle, 5.5 outside its left side", shape(kToolRectangle, {100, 100}, {200, 160}), {94.5, 130}, true},
        {"rectangle, 6 outside its left side", shape(kToolRectangle, {100, 100}, {200, 160}), {94, 130}, false},
        {"rectangle, 5.5 inside its bottom side", shape(kToolRectangle, {200, 160}, {100, 100}), {150, 154.5}, true},
        {"rectangle, its middle is not the mark", shape(kToolRectangle, {100, 100}, {200, 160}), {150, 130}, false},
        {"rectangle, beyond a corner", shape(kToolRectangle, {100, 100}, {200, 160}), {97, 97}, true},
        {"rectangle, further beyond a corner", shape(kToolRectangle, {100, 100}, {200, 160}), {96, 96}, false},
        {"ellipse, on its rightmost point", shape(kToolEllipse, {100, 100}, {200, 160}), {200, 130}, true},
        {"ellipse, 5 above its top", shape(kToolEllipse, {100, 100}, {200, 160}), {150, 95}, true},
        {"ellipse, 7 above its top", shape(kToolEllipse, {100, 100}, {200, 160}), {150, 93}, false},
        {"ellipse, its centre is not the mark", shape(kToolEllipse, {100, 100}, {200, 160}), {150, 130}, false},
        {"ellipse, the corner of its frame is not the mark", shape(kToolEllipse, {100, 100}, {200, 160}),
         {102, 102}, false},
        {"arrow, along the shaft", shape(kToolArrow, {100, 100}, {200, 100}), {140, 105}, true},
        {"arrow, beside the shaft", shape(kToolArrow, {100, 100}, {200, 100}), {140, 107}, false},
        {"arrow, beside the head, which is wider", shape(kToolArrow, {100, 100}, {200, 100}), {195, 108}, true},
        {"arrow, behind its tail", shape(kToolArrow, {100, 100}, {200, 100}), {93, 100}, false},
        {"pen, on its second piece", pen({{100, 100}, {150, 100}, {150, 160}}), {154, 130}, true},
        {"pen, in the corner it turns around", pen({{100, 100}, {150, 100}, {150, 160}}), {120, 130}, false},
        {"pen dot", pen({{100, 100}}), {103, 104}, true},
        {"pen dot, further", pen({{100, 100}}), {104, 104}, false},
        {"mosaic, anywhere on its area", shape(kToolMosaic, {100, 100}, {200, 160}), {150, 130}, true},
        {"mosaic, 4 beyond its edge", shape(kToolMosaic, {100, 100}, {200, 160}), {204, 130}, true},
        {"mosaic, 5 beyond its edge", shape(kToolMosaic, {100, 100}, {200, 160}), {205, 130}, false},
        {"text, on its box", text({100, 100}, "ab"), {130, 115}, true},
        {"text, below its box", text({100, 100}, "ab"), {130, 126}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The size matters to the text cases: 40 by 20 at (100, 100) makes a box down to y = 120,
        // so y = 115 is inside it and y = 126 is past the spare points.
        EXPECT_EQ(markContains(c.mark, c.p, {40, 20}), c.hit);
    }
}

TEST(MarkGeometryTest, HandlesSitOnTheFrameOrAtTheArrowsEnds) {
    // Start is the bottom-right corner here, so handles named after start and end instead of their
    // place on the sorted frame would fail the corner cases.
    const Mark rectangle = shape(kToolRectangle, {200, 160}, {100, 100});
    struct Case {
        const char* name;
        Mark mark;
        Point p;
        MarkGrip grip;
    };
    // A press about 4.1 points from a handle still takes it, as (204, 131) does for (200, 130);
    // one 6 points away does not. The pen's frame spans all its points, 100 to 180 by 100 to 160,
    // although the stroke ends at (120, 160). In the 6-point rectangle the corner (106, 106) is
    // 1.4 from the press and wins over the right and bottom middles at 2.2.
    const Case cases[] = {
        {"top-left corner, drawn from the bottom-right", rectangle, {102, 97}, MarkGrip::TopLeft},
        {"top middle", rectangle, {150, 100}, MarkGrip::Top},
        {"right middle", rectangle, {204, 131}, MarkGrip::Right},
        {"bottom-right corner", rectangle, {200, 160}, MarkGrip::BottomRight},
        {"bottom middle", rectangle, {149, 164}, MarkGrip::Bottom},
        {"6 off a handle", rectangle, {150, 106}, MarkGrip::None},
        {"along a side, between handles", rectangle, {125, 100}, MarkGrip::None},
        {"ellipse's left", shape(kToolEllipse, {100, 100}, {200, 160}), {100, 130}, MarkGrip::Left},
        {"mosaic's bottom-left", shape(kToolMosaic, {100, 100}, {200, 160}), {99, 161}, MarkGrip::BottomLeft},
        {"pen's frame, right middle", pen({{100, 100}, {180, 140}, {120, 160}}), {180, 130}, MarkGrip::Right},
        {"arrow's tail", shape(kToolArrow, {100, 100}, {200, 150}), {101, 101}, MarkGrip::Start},
        {"arrow's head", shape(kToolArrow, {100, 100}, {200, 150}), {197, 152}, MarkGrip::End},
        {"arrow's middle has none", shape(kToolArrow, {100, 100}, {200, 150}), {150, 125}, MarkGrip::None},
        {"a text has none", text({100, 100}, "ab"), {100, 100}, MarkGrip::None},
        {"small rectangle: the nearest handle", shape(kToolRectangle, {100, 100}, {106, 106}), {105, 105},
         MarkGrip::BottomRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(handleAt(c.mark, c.p), c.grip);
    }
}

TEST(MarkGeometryTest, ReshapingMovesTheGrabbedEdgesAndKeepsEachPointOnItsSide) {
    struct Case {
        const char* name;
        Mark mark;
        MarkGrip grip;
        // Positive is right and down, so -15 lifts a top edge from 100 to 85. A side's handle uses
        // one of the two and ignores the other, hence the 99 in the first case.
        double dx, dy;
        Point start, end;
    };
    // An edge pushed past its opposite stops 1 point before it: left by 500 ends at 200 - 1 = 199,
    // so the two sides do not swap. A tail dragged by (100, 50) would land exactly on the head at
    // (200, 150), and then the arrow comes back as it was.
    const Case cases[] = {
        {"right edge out", shape(kToolRectangle, {100, 100}, {200, 160}), MarkGrip::Right, 30, 99, {100, 100},
         {230, 160}},
        {"left edge of a mark drawn leftwards", shape(kToolRectangle, {200, 160}, {100, 100}), MarkGrip::Left, -20,
         5, {200, 160}, {80, 100}},
        {"top-right corner", shape(kToolEllipse, {100, 100}, {200, 160}), MarkGrip::TopRight, 10, -15, {100, 85},
         {210, 160}},
        {"bottom-left corner", shape(kToolMosaic, {100, 100}, {200, 160}), MarkGrip::BottomLeft, -10, 20, {90, 100},
         {200, 180}},
        {"left edge stops a point short of the right", shape(kToolRectangle, {100, 100}, {200, 160}),
         MarkGrip::Left, 500, 0, {199, 100}, {200, 160}},
        {"bottom edge stops a point short of the top", shape(kToolRectangle, {100, 100}, {200, 160}),
         MarkGrip::Bottom, 0, -500, {100, 100}, {200, 101}},
        {"body moves it all", shape(kToolRectangle, {100, 100}, {200, 160}), MarkGrip::Body, -7, 9, {93, 109},
         {193, 169}},
        {"arrow's head", shape(kToolArrow, {100, 100}, {200, 150}), MarkGrip::End, 20, -30, {100, 100}, {220, 120}},
        {"arrow's tail", shape(kToolArrow, {100, 100}, {200, 150}), MarkGrip::Start, 5, 5, {105, 105}, {200, 150}},
        {"arrow's tail onto its head stays put", shape(kToolArrow, {100, 100}, {200, 150}), MarkGrip::Start, 100, 50,
         {100, 100}, {200, 150}},
        {"a text only moves", text({100, 100}, "ab"), MarkGrip::Right, 30, 0, {100, 100}, {100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mark out = reshapedMark(c.mark, c.grip, c.dx, c.dy);
        // The two points are compared one by one, not as a frame, because a reshaped mark must
        // keep the direction it was drawn in. For the mark drawn leftwards the left edge belongs
        // to end, so end.x goes from 100 to 80 while start stays at (200, 160).
        EXPECT_EQ(out.start, c.start);
        EXPECT_EQ(out.end, c.end);
        EXPECT_EQ(out.tool, c.mark.tool);
        EXPECT_EQ(out.color, c.mark.color);
    }
}

TEST(MarkGeometryTest, APenStrokeStretchesWithItsFrameIntoANewPath) {
    const Mark original = pen({{100, 100}, {200, 150}, {150, 200}});
    // Copied out before any reshaping, so that a change made through the original's path would
    // show in the comparison further down.
    const std::vector<Point> before = strokePoints(original);

    // The frame (100, 100)-(200, 200) to (100, 100)-(300, 200): x doubles from the left edge.
    const Mark wider = reshapedMark(original, MarkGrip::Right, 100, 0);
    // Each x becomes 100 + (x - 100) * 2, so 200 goes to 300 and 150 to 200, while every y stays.
    EXPECT_EQ(strokePoints(wider), (std::vector<Point>{{100, 100}, {300, 150}, {200, 200}}));
    EXPECT_EQ(wider.start, (Point{100, 100}));
    // End follows the last point of the stroke, not the corner of the frame, which is now (300,
    // 200).
    EXPECT_EQ(wider.end, (Point{200, 200}));
    EXPECT_EQ(markFrame(wider), (Rect{100, 100, 200, 100}));

    const Mark moved = movedMark(original, 10, -20);
    EXPECT_EQ(strokePoints(moved), (std::vector<Point>{{110, 80}, {210, 130}, {160, 180}}));

    // The history keeps the original: its path is not the one changed.
    EXPECT_NE(wider.stroke, original.stroke);
    EXPECT_NE(moved.stroke, original.stroke);
    EXPECT_EQ(strokePoints(original), before);
    // A stroke built afresh has a Path object of its own, so this holds only when strokes are
    // compared by their points and not by pointer.
    EXPECT_TRUE(sameMark(original, pen({{100, 100}, {200, 150}, {150, 200}})));
    EXPECT_FALSE(sameMark(original, wider));

    // A straight vertical stroke has no width to stretch: its side handles carry it.
    const Mark line = pen({{100, 100}, {100, 200}});
    // Scaling a width of 0 to 30 has no finite factor, so both points are shifted by 30 instead.
    EXPECT_EQ(strokePoints(reshapedMark(line, MarkGrip::Right, 30, 0)), (std::vector<Point>{{130, 100}, {130, 200}}));
    // The height is not 0, so the bottom handle stretches as usual: 100 to 150 is a factor of 1.5,
    // which takes y = 200 to 250.
    EXPECT_EQ(strokePoints(reshapedMark(line, MarkGrip::Bottom, 0, 50)), (std::vector<Point>{{100, 100}, {100, 250}}));
}

TEST(MarkGeometryTest, SameMarkTellsEveryFieldApart) {
    const Mark a = pen({{1, 1}, {5, 5}});
    Mark colour = a;
    colour.color = Color::black();
    Mark typed = a;
    typed.text = "x";
    Mark end = a;
    end.end = {6, 6};
    const Mark longer = pen({{1, 1}, {5, 5}, {9, 9}});
    Mark noStroke = a;
    // Drops only this copy's hold on the path that it shares with a, which keeps its stroke. The
    // comparison has to cope with a path on one side and none on the other.
    noStroke.stroke.reset();
    EXPECT_TRUE(sameMark(a, pen({{1, 1}, {5, 5}})));
    // The element type is spelled out because the list mixes pointers to const and non-const
    // marks, from which none could be deduced.
    for (const Mark* other : std::vector<const Mark*>{&colour, &typed, &end, &longer, &noStroke})
        EXPECT_FALSE(sameMark(a, *other));
}

TEST(MarkGeometryTest, EstimatedTextIsWiderForChineseThanForLatinLetters) {
    EXPECT_EQ(estimatedTextSize("").width, 0);
    EXPECT_GT(estimatedTextSize("中文").width, estimatedTextSize("ab").width);
    // Two characters count as two full font sizes, although they take six bytes in UTF-8, so the
    // estimate must go by character and not by byte.
    EXPECT_EQ(estimatedTextSize("中文").width, 2 * kTextMarkFont.size);
    EXPECT_GT(estimatedTextSize("a").height, kTextMarkFont.size);
}

}  // namespace
}  // namespace korvani
