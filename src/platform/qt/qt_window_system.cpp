#include "platform/qt/qt_window_system.h"

#include <QGuiApplication>
#include <QWidget>

namespace korvani::qt {

namespace {

WindowSystem* gInstalled = nullptr;

}  // namespace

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
