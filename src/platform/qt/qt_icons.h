#pragma once
// Small icons of our own drawing for the symbol names the overlay and the tray use,
// painted as paths so they stay sharp at any size and scale.
#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace korvani::qt {

[[nodiscard]] bool hasSymbol(const QString& name);

// Paints the symbol centred in `box` in `tint`; false (nothing painted) for a name we
// have no icon for.
bool paintSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& tint);

// The symbol as an icon for Qt's own widgets (tray, menus); a null icon for an
// unknown name.
[[nodiscard]] QIcon symbolIcon(const QString& name, const QColor& tint);

}  // namespace korvani::qt
