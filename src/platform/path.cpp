/*
 * Records drawing calls as elements while tracking the current point, which closing returns to the
 * start of the subpath.
 */
#include "platform/graphics.h"

namespace korvani {

void Path::moveTo(Point p) {
    elements_.push_back({Op::Move, p, {}});
    current_ = subpathStart_ = p;
}

void Path::lineTo(Point p) {
    elements_.push_back({Op::Line, p, {}});
    current_ = p;
}

void Path::close() {
    elements_.push_back({Op::Close, {}, {}});
    current_ = subpathStart_;
}

void Path::addRect(const Rect& r) {
    elements_.push_back({Op::Rect, {}, r});
    current_ = subpathStart_ = r.origin();
}

void Path::addOval(const Rect& r) {
    elements_.push_back({Op::Oval, {}, r});
    // The oval's rightmost point: {0, 0, 10, 4} leaves (10, 2).
    current_ = subpathStart_ = {r.maxX(), r.midY()};
}

}  // namespace korvani
