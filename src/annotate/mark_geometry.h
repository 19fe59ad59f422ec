#pragma once
// Marks as things to take hold of: where a mark lies under the pointer, where its
// handles are, and the mark moved or reshaped by a drag. Pure geometry in view
// points; drawing stays with Mark::drawWithMosaic.
#include <cstdint>
#include <string>
#include <vector>

#include "annotate/mark.h"
#include "platform/geometry.h"

namespace korvani {

// The part of a picked mark a press takes hold of.
enum class MarkGrip : std::uint8_t {
    None,
    Body,  // the whole mark: a drag moves it
    Start,  // the arrow's tail
    End,    // the arrow's head
    Left,
    Right,
    Top,
    Bottom,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

struct MarkHandle {
    MarkGrip grip = MarkGrip::None;
    Point at;
};

// How far (in points) beyond its paint a press still hits a mark: a 3-point line is
// hard to hit exactly.
inline constexpr double kMarkHitTolerance = 4;
// How near (in points) a press must be to a handle's centre, along each axis, to grab it.
inline constexpr double kMarkHandleGrab = 5;

// The rectangle a mark is edited by: the one spanned by its two points for shapes,
// mosaic and arrow; the box around every point of a pen stroke; the text's box for
// text, whose size only a painter can measure and is passed in.
[[nodiscard]] Rect markFrame(const Mark& mark, Size textSize = {});

// The handles a picked mark shows: corners and edge middles of its frame for the
// rectangle, the ellipse, the mosaic and the pen; the two ends of an arrow; none for
// text, which only moves.
[[nodiscard]] std::vector<MarkHandle> markHandles(const Mark& mark);

// True when `p` lies on what the mark paints, give or take kMarkHitTolerance: on the
// outline of a rectangle or an ellipse, along an arrow or a pen stroke, anywhere on a
// mosaic area or a text.
[[nodiscard]] bool markContains(const Mark& mark, Point p, Size textSize = {});

// The handle of `mark` under `p`, the nearest when several are; None when none is.
[[nodiscard]] MarkGrip handleAt(const Mark& mark, Point p);

// `mark` carried by (dx, dy); a pen stroke is a new path, the original's untouched.
[[nodiscard]] Mark movedMark(const Mark& mark, double dx, double dy);

// `mark` with the part `grip` dragged by (dx, dy). A dragged edge stops 1 point short
// of the opposite one, as the selection's edges do; a pen stroke is stretched with
// its frame (a new path); an arrow end stops short of its other end. Body moves it.
[[nodiscard]] Mark reshapedMark(const Mark& mark, MarkGrip grip, double dx, double dy);

// The same tool, points, colour, text and stroke elements.
[[nodiscard]] bool sameMark(const Mark& a, const Mark& b);

// A text mark's size when no painter can measure it: the font's size per character,
// a little over half of it for ASCII.
[[nodiscard]] Size estimatedTextSize(const std::string& text);

}  // namespace korvani
