#include "platform/x11/x11_input_method.h"

#include <QByteArray>
#include <QScreen>
#include <QVersionNumber>
#include <QWidget>
#include <QWindow>
#include <QtGlobal>

namespace korvani::x11 {
namespace {

// Qt picks its input context by this variable alone on X11.
bool talksToIBus() { return qgetenv("QT_IM_MODULE") == "ibus"; }

// Qt's IBus context before 6.5 hands IBus the caret in Qt's points, while IBus
// places its window in the X server's pixels: at a scale of 2 the candidates showed
// half-way between the monitor's corner and the caret. fcitx5's context converts.
bool ibusNeedsPixels() {
    static const bool converts = QVersionNumber::fromString(QString::fromLatin1(qVersion())) >= QVersionNumber(6, 5);
    return !converts && talksToIBus();
}

}  // namespace

QRectF caretForInputMethod(const QWidget& field, const QRectF& caret) {
    const QWindow* window = field.window()->windowHandle();
    const QScreen* screen = window ? window->screen() : nullptr;
    const qreal scale = window ? window->devicePixelRatio() : 1;
    if (!screen || scale == 1 || !ibusNeedsPixels()) return caret;
    // Qt keeps a screen's origin in pixels and measures from it in points; IBus is
    // told the caret's point mapped to the global coordinates, so the caret is given
    // at the place whose global coordinates are its pixels.
    const QPointF origin = screen->geometry().topLeft();
    const QPointF global = field.mapToGlobal(caret.topLeft());
    const QPointF pixels = origin + (global - origin) * scale;
    return {field.mapFromGlobal(pixels), caret.size() * scale};
}

}  // namespace korvani::x11
