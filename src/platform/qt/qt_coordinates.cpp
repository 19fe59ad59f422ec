/*
 * Numbers monitors and converts native X pixels to Qt coordinates. Numbers are handed out on first
 * sight from one table that lasts as long as the process. The conversions rest on nativeGeometry:
 * it tells which screen holds a native point or piece, and the offset from that screen's origin is
 * then divided by the screen's own factor.
 */
#include "platform/qt/qt_coordinates.h"

#include <QGuiApplication>
#include <QHash>
#include <QScreen>

namespace korvani::qt {
namespace {

// Monitors are keyed by their RandR name, which stays put while the monitor does.
QHash<QString, std::uint32_t>& numbers() {
    static QHash<QString, std::uint32_t> map;
    return map;
}

}  // namespace

std::uint32_t displayNumberFor(const QScreen* screen) {
    if (!screen) return 0;
    auto& map = numbers();
    auto it = map.find(screen->name());
    // Zero stands for no screen, so the first name gets 1 and the next 2. Entries are not removed,
    // so a monitor that returns under its name keeps its number.
    if (it == map.end()) it = map.insert(screen->name(), std::uint32_t(map.size() + 1));
    return *it;
}

QScreen* screenForDisplayNumber(std::uint32_t number) {
    for (QScreen* s : QGuiApplication::screens())
        if (displayNumberFor(s) == number) return s;
    return nullptr;
}

QRectF nativeGeometry(const QScreen* screen) {
    const QRect g = screen->geometry();
    const double dpr = screen->devicePixelRatio();
    return {double(g.x()), double(g.y()), g.width() * dpr, g.height() * dpr};
}

QPointF nativeToLogical(QPointF native) {
    for (const QScreen* s : QGuiApplication::screens()) {
        if (nativeGeometry(s).contains(native)) {
            const QPointF origin = s->geometry().topLeft();
            // On a screen at x 1920 with factor 2, native x 2120 becomes 1920 + 200 / 2 = 2020.
            return origin + (native - origin) / s->devicePixelRatio();
        }
    }
    // A point on no screen comes back unscaled.
    return native;
}

QRectF nativeToLogical(const QRectF& native) {
    // The top-left corner decides the screen; the size follows its scale.
    for (const QScreen* s : QGuiApplication::screens()) {
        if (nativeGeometry(s).contains(native.topLeft())) {
            const double dpr = s->devicePixelRatio();
            return {nativeToLogical(native.topLeft()), native.size() / dpr};
        }
    }
    return native;
}

std::vector<QRectF> nativeToLogicalPerScreen(const QRectF& native) {
    std::vector<QRectF> parts;
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRectF part = native.intersected(nativeGeometry(s));
        if (part.isEmpty()) continue;
        const QPointF origin = s->geometry().topLeft();
        const double dpr = s->devicePixelRatio();
        parts.emplace_back(origin + (part.topLeft() - origin) / dpr, part.size() / dpr);
    }
    return parts;
}

}  // namespace korvani::qt
