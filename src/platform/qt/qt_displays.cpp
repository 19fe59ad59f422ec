/*
 * Answers questions about screens, pointer and windows from Qt's screen list and the window system
 * object. Positions are flipped to global y-up points, except in displayBounds, which stays in
 * Qt's y-down coordinates.
 */
#include "platform/qt/qt_displays.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

#include "platform/qt/qt_coordinates.h"
#include "platform/qt/qt_window_system.h"

namespace korvani::qt {

std::vector<Screen> QtDisplays::screens() {
    std::vector<Screen> out;
    QList<QScreen*> all = QGuiApplication::screens();
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        // Moved to the front, so the primary screen comes first whatever order Qt lists them in.
        all.removeAll(primary);
        all.prepend(primary);
    }
    for (QScreen* s : all)
        out.push_back({displayNumberFor(s), yDownToYUp(fromQt(QRectF(s->geometry()))), s->devicePixelRatio()});
    return out;
}

Rect QtDisplays::displayBounds(std::uint32_t displayNumber) {
    const QScreen* s = screenForDisplayNumber(displayNumber);
    return s ? fromQt(QRectF(s->geometry())) : kZeroRect;
}

Point QtDisplays::mouseLocation() {
    if (const auto precise = windowSystem().pointer()) return yDownToYUp(*precise);
    const QPoint p = QCursor::pos();
    // QCursor gives whole points, so this takes the middle: 10, 20 becomes 10.5, 20.5 before the
    // flip.
    return yDownToYUp(Point{p.x() + 0.5, p.y() + 0.5});
}

std::vector<WindowInfo> QtDisplays::windowList(unsigned options) { return windowSystem().windowList(options); }

}  // namespace korvani::qt
