#pragma once
// The one place where Qt's screen coordinates meet the conventions the logic uses.
//
// Qt's device-independent coordinates are the "global y-down points": on X11 with
// per-screen scale factors Qt keeps each screen's origin at its native pixel position
// while its size is in points, so a position must be mapped with its own screen's
// factor, never one global factor. The global y-up points of Screen::frame mirror
// them about the primary screen's height.
#include <QPointF>
#include <QRectF>
#include <cstdint>
#include <vector>

#include "platform/geometry.h"

class QScreen;

namespace korvani::qt {

// The stable number of a monitor for this run; numbers are never reused.
std::uint32_t displayNumberFor(const QScreen* screen);
// The connected screen with that number, or null.
QScreen* screenForDisplayNumber(std::uint32_t number);

double primaryHeight();

// Global y-down points (Qt's coordinates) <-> global y-up points.
Rect yDownToYUp(const Rect& r);
Rect yUpToYDown(const Rect& r);
Point yDownToYUp(Point p);
Point yUpToYDown(Point p);

// Native X pixels <-> Qt coordinates, through the screen that holds the point.
QPointF nativeToLogical(QPointF native);
QRectF nativeToLogical(const QRectF& native);
QPointF logicalToNative(QPointF logical);
// A native rectangle cut at the monitors' edges, each part in Qt coordinates at its
// own monitor's scale; the parts on no monitor are dropped. With mixed scales a
// rectangle across two monitors has no one image in Qt coordinates.
std::vector<QRectF> nativeToLogicalPerScreen(const QRectF& native);
// A screen's rectangle in native X pixels.
QRectF nativeGeometry(const QScreen* screen);

inline QRectF toQt(const Rect& r) { return {r.x, r.y, r.width, r.height}; }
inline Rect fromQt(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

}  // namespace korvani::qt
