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
        all.removeAll(primary);
        all.prepend(primary);
    }
    for (QScreen* s : all)
        if (windowSystem().showsScreen(*s))
            out.push_back({displayNumberFor(s), fromQt(QRectF(s->geometry())), s->devicePixelRatio()});
    return out;
}

Point QtDisplays::mouseLocation() {
    if (const auto precise = windowSystem().pointer()) return *precise;
    // Qt's whole point stands for the one under the hot spot: its centre is the
    // pointer, as the window systems' own pointers give it.
    return fromQt(QPointF(QCursor::pos()) + QPointF(0.5, 0.5));
}

bool QtDisplays::warpPointer(Point p) { return windowSystem().warpPointer(p); }

std::vector<WindowInfo> QtDisplays::windowList(WindowListOptions options) { return windowSystem().windowList(options); }

}  // namespace korvani::qt
