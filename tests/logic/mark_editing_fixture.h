#pragma once
// A selection with two marks in it, the one under test on top of one out of the way,
// and one mark of each kind with where to take hold of it: for the tests of picking
// marks and of changing them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "annotate/mark_geometry.h"
#include "logic/overlay_fixture.h"

namespace korvani {

inline const Rect kSelection{100, 100, 600, 400};

inline Mark shape(std::int64_t tool, Point start, Point end) {
    Mark m;
    m.tool = tool;
    m.start = start;
    m.end = end;
    // Not the current colour (the first) nor the colour button's next one.
    if (tool != kToolMosaic) m.color = kAnnotationColors[4];
    return m;
}

inline Mark pen(const std::vector<Point>& points) {
    Mark m = shape(kToolPen, points.front(), points.back());
    m.stroke = std::make_shared<Path>();
    m.stroke->moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) m.stroke->lineTo(points[i]);
    return m;
}

inline Mark text(Point start, const char* value) {
    Mark m = shape(kToolText, start, start);
    m.text = value;
    return m;
}

class MarkEditingTest : public OverlayTest {
protected:
    // A view with the selection, a mark out of the way and `mark` on top of it.
    void setUp(const Mark& mark) {
        makeView();
        view->_selection = kSelection;
        view->refresh();
        Mark behind = shape(kToolRectangle, {600, 420}, {650, 470});
        view->_marks.push_back(std::make_unique<Mark>(behind));
        view->_marks.push_back(std::make_unique<Mark>(mark));
    }

    std::vector<Mark> marks() const {
        std::vector<Mark> out;
        for (const auto& m : view->_marks) out.push_back(*m);
        return out;
    }
    static ::testing::AssertionResult same(const std::vector<Mark>& actual, const std::vector<Mark>& expected) {
        if (actual.size() != expected.size())
            return ::testing::AssertionFailure() << actual.size() << " marks, expected " << expected.size();
        for (std::size_t i = 0; i < actual.size(); ++i) {
            if (!sameMark(actual[i], expected[i]))
                return ::testing::AssertionFailure()
                       << "mark " << i << " starts at (" << actual[i].start.x << ", " << actual[i].start.y
                       << "), expected (" << expected[i].start.x << ", " << expected[i].start.y << ")";
        }
        return ::testing::AssertionSuccess();
    }

    void click(Point p, int clicks = 1) {
        press(p, clicks);
        release(p);
    }
    // Picks the mark under `p` the one way there is with no tool: a click on it.
    void pick(Point p) {
        const std::int64_t tool = view->_tool;
        view->_tool = kToolAdjust;
        click(p);
        view->_tool = tool;
    }
    bool key(Key k) { return fakeView().sendKeyDown({k, Modifiers::None}); }
};

struct Kind {
    const char* name;
    Mark mark;
    Point grab;  // a point on what the mark paints, away from its handles
    MarkGrip grip;  // the handle a resize drags; None for a mark that only moves
    Point handle;
};

inline std::vector<Kind> kinds() {
    return {
        {"rectangle", shape(kToolRectangle, {150, 150}, {300, 250}), {200, 150}, MarkGrip::BottomRight, {300, 250}},
        {"ellipse", shape(kToolEllipse, {150, 150}, {300, 250}), {278, 165}, MarkGrip::Top, {225, 150}},
        {"arrow", shape(kToolArrow, {150, 300}, {300, 250}), {225, 275}, MarkGrip::End, {300, 250}},
        {"pen", pen({{150, 150}, {250, 150}, {250, 250}}), {175, 151}, MarkGrip::Right, {250, 200}},
        {"text", text({300, 300}, "标注"), {310, 310}, MarkGrip::None, {}},
        {"mosaic", shape(kToolMosaic, {150, 150}, {300, 250}), {200, 200}, MarkGrip::Left, {150, 200}},
    };
}

}  // namespace korvani
