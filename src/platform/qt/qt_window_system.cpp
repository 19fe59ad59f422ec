#include "platform/qt/qt_window_system.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace korvani::qt {

namespace {

WindowSystem* gInstalled = nullptr;

}  // namespace

bool WindowSystem::warpPointer(Point p) {
    const QPoint target(int(std::floor(p.x)), int(std::floor(p.y)));
    // Qt maps the point to native pixels with the scale of the screen it is given,
    // so it must be the screen that holds the point.
    QScreen* screen = QGuiApplication::screenAt(target);
    if (!screen) return false;
    QCursor::setPos(screen, target);
    return true;
}

void WindowSystem::showOverlay(QWidget& window, const QRect& /*geometry*/) {
    window.show();
    // The offscreen platform has no stacking and says so on every call.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) window.raise();
}

WindowSystem& windowSystem() {
    static WindowSystem qtOnly;
    return gInstalled ? *gInstalled : qtOnly;
}

void installWindowSystem(WindowSystem* system) { gInstalled = system; }

}  // namespace korvani::qt
