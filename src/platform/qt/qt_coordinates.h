#pragma once
// The one place where Qt's and the X server's screen coordinates meet the logic's.
//
// Qt's device-independent coordinates are the global points of Screen::frame, and
// pass to the logic unchanged. Native X pixels do not: on X11 with per-screen scale
// factors Qt keeps each screen's origin at its native pixel position while its size
// is in points, so a position must be mapped with its own screen's factor, never
// one global factor.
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

// Native X pixels to Qt coordinates, through the screen that holds the point.
QPointF nativeToLogical(QPointF native);
QRectF nativeToLogical(const QRectF& native);
// A native rectangle cut at the monitors' edges, each part in Qt coordinates at its
// own monitor's scale; the parts on no monitor are dropped. With mixed scales a
// rectangle across two monitors has no one image in Qt coordinates.
std::vector<QRectF> nativeToLogicalPerScreen(const QRectF& native);
// A screen's rectangle in native X pixels.
QRectF nativeGeometry(const QScreen* screen);

inline QRectF toQt(const Rect& r) { return {r.x, r.y, r.width, r.height}; }
inline Rect fromQt(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }
inline Point fromQt(QPointF p) { return {p.x(), p.y()}; }

}  // namespace korvani::qt
