#pragma once
// The narrow painter of the platform layer over QPainter, and the bitmap contexts.
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include "platform/graphics.h"

namespace korvani::qt {

[[nodiscard]] QColor toQColor(Color color);
[[nodiscard]] Color fromQColor(const QColor& color);
// Font sizes are in our points, which are Qt's device-independent pixels: the same
// number on every screen and in every bitmap, whatever DPI the paint device reports.
[[nodiscard]] QFont toQFont(const Font& font);
[[nodiscard]] QPainterPath toQPainterPath(const Path& path);

// A GraphicsContext over a painter that someone else began and will end.
class QtGraphicsContext : public GraphicsContext {
public:
    explicit QtGraphicsContext(QPainter& painter);

    void save() override;
    void restore() override;
    void clipToRect(const Rect& r) override;
    void translate(double dx, double dy) override;
    void scale(double sx, double sy) override;

    void fillPath(const Path& path, Color color) override;
    void strokePath(const Path& path, Color color) override;
    void fillRect(const Rect& r, Color color) override;
    void fillRoundedRect(const Rect& r, double radius, Color color) override;

    void drawImage(const Image& image, const Rect& dest, Interpolation interpolation, CompositeMode mode) override;

    void drawText(const std::string& text, Point topLeft, const Font& font, Color color) override;
    [[nodiscard]] Size measureText(const std::string& text, const Font& font) override;

    [[nodiscard]] QPainter& painter() { return painter_; }

private:
    QPainter& painter_;
};

class QtGraphics : public Graphics {
public:
    [[nodiscard]] std::unique_ptr<BitmapContext> createBitmapContext(std::uint32_t width,
                                                                     std::uint32_t height) override;
};

}  // namespace korvani::qt
