/*
 * Draws the platform layer's paths, images and text with QPainter. Colours, fonts and paths are
 * translated to Qt's types as they are drawn, and QtGraphicsContext applies them to a painter it
 * only borrows. A bitmap context puts that same class over a QImage laid on an Image's memory, so
 * makeImage needs no conversion. Transform, clip and saved states live in the QPainter, so each
 * save needs its restore.
 */
#include "platform/qt/qt_graphics.h"

#include <QFontMetricsF>
#include <QString>
#include <QTransform>
#include <cmath>

#include "platform/qt/qt_coordinates.h"
#include "platform/qt/qt_image.h"

namespace korvani::qt {

QColor toQColor(Color c) {
    // Outside 0 to 1, fromRgbF would switch to extended RGB or, for alpha, give an invalid colour;
    // 1.2 becomes 1.0 here.
    auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return QColor::fromRgbF(float(clamp(c.r)), float(clamp(c.g)), float(clamp(c.b)), float(clamp(c.a)));
}

Color fromQColor(const QColor& c) {
    // A colour held as HSV or CMYK is converted once, before its parts are read.
    const QColor rgb = c.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

QFont toQFont(const Font& font) {
    QFont f;
    // QFont takes whole pixel sizes; every size the overlay uses is a whole number.
    f.setPixelSize(std::max(1, int(std::lround(font.size))));
    switch (font.weight) {
    case FontWeight::Regular: f.setWeight(QFont::Normal); break;
    case FontWeight::Medium: f.setWeight(QFont::Medium); break;
    case FontWeight::Semibold: f.setWeight(QFont::DemiBold); break;
    case FontWeight::Bold: f.setWeight(QFont::Bold); break;
    }
    // Qt 6.4 cannot ask for tabular figures; the sans-serif faces fontconfig picks here
    // (DejaVu Sans, Noto Sans) have digits of equal width by default.
    (void)font.monospacedDigits;
    return f;
}

QPainterPath toQPainterPath(const Path& path) {
    QPainterPath q;
    for (const Path::Element& e : path.elements()) {
        switch (e.op) {
        case Path::Op::Move: q.moveTo(e.p.x, e.p.y); break;
        case Path::Op::Line: q.lineTo(e.p.x, e.p.y); break;
        case Path::Op::Close: q.closeSubpath(); break;
        case Path::Op::Rect: q.addRect(toQt(e.r)); break;
        case Path::Op::Oval: q.addEllipse(toQt(e.r)); break;
        }
    }
    // Decides whether overlaps become holes: a rectangle inside another is cut out under odd-even,
    // but filled under winding when both run the same way round.
    q.setFillRule(path.windingRule == WindingRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    return q;
}

namespace {

Qt::PenCapStyle toQt(LineCap cap) {
    // Butt shares the return after the switch, which also gives a value outside the enum a defined
    // result.
    switch (cap) {
    case LineCap::Round: return Qt::RoundCap;
    case LineCap::Square: return Qt::SquareCap;
    case LineCap::Butt: break;
    }
    return Qt::FlatCap;
}

Qt::PenJoinStyle toQt(LineJoin join) {
    switch (join) {
    case LineJoin::Round: return Qt::RoundJoin;
    case LineJoin::Bevel: return Qt::BevelJoin;
    case LineJoin::Miter: break;
    }
    // Bevels past the limit, as a miter join does in PostScript-style painters.
    return Qt::SvgMiterJoin;
}

// Saves the painter's state for one scope and restores it on every way out. It cannot be copied,
// since a copy would restore a second time for one save.
class PainterState {
public:
    explicit PainterState(QPainter& p) : p_(p) { p_.save(); }
    ~PainterState() { p_.restore(); }
    PainterState(const PainterState&) = delete;
    PainterState& operator=(const PainterState&) = delete;

private:
    QPainter& p_;
};

}  // namespace

// The hints are set on the borrowed painter without saving its state, so they outlast this object
// unless the owner restores them.
QtGraphicsContext::QtGraphicsContext(QPainter& painter) : painter_(painter) {
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
}

void QtGraphicsContext::save() { painter_.save(); }
void QtGraphicsContext::restore() { painter_.restore(); }

void QtGraphicsContext::clipToRect(const Rect& r) {
    // An empty rectangle becomes an empty clip, which hides all drawing until an outer state is
    // restored.
    const QRectF rect = isEmpty(r) ? QRectF() : qt::toQt(r);
    if (painter_.hasClipping()) {
        // A clip in force can only narrow: x from 0 to 100, then 50 to 150, leaves 50 to 100.
        painter_.setClipRect(rect, Qt::IntersectClip);
    } else {
        painter_.setClipRect(rect, Qt::ReplaceClip);
    }
}

void QtGraphicsContext::translate(double dx, double dy) { painter_.translate(dx, dy); }
void QtGraphicsContext::scale(double sx, double sy) { painter_.scale(sx, sy); }

void QtGraphicsContext::fillPath(const Path& path, Color color) {
    painter_.fillPath(toQPainterPath(path), toQColor(color));
}

void QtGraphicsContext::strokePath(const Path& path, Color color) {
    QPen pen(toQColor(color), path.lineWidth, Qt::SolidLine, toQt(path.lineCap), toQt(path.lineJoin));
    // The limit is miter length over line width, so corners sharper than about 11.5 degrees are
    // bevelled: 1 / sin(5.75 degrees) is about 10.
    pen.setMiterLimit(10);
    painter_.strokePath(toQPainterPath(path), pen);
}

void QtGraphicsContext::fillRect(const Rect& r, Color color) {
    if (isEmpty(r)) return;
    painter_.fillRect(qt::toQt(r), toQColor(color));
}

void QtGraphicsContext::fillRoundedRect(const Rect& r, double radius, Color color) {
    if (isEmpty(r)) return;
    QPainterPath path;
    path.addRoundedRect(qt::toQt(r), radius, radius);
    painter_.fillPath(path, toQColor(color));
}

// Stretches the whole image into dest, whatever its aspect ratio. Interpolation::None keeps hard
// pixel edges; any other value filters, after a reduced copy is made when the target is under half
// the source in either direction.
void QtGraphicsContext::drawImage(const Image& image, const Rect& dest, Interpolation interpolation,
                                  CompositeMode mode) {
    if (image.isNull() || isEmpty(dest)) return;
    QImage source = toQImage(image);
    const bool smooth = interpolation != Interpolation::None;
    if (smooth) {
        // QPainter filters bilinearly, which samples only a few source pixels when an
        // image shrinks a lot; an area-averaged copy at the target size keeps every
        // pixel's colour in the result.
        const QTransform device = painter_.deviceTransform();
        // Under rotation or shear there is no upright target size to reduce to, so the source goes
        // to QPainter at full size.
        if (device.type() <= QTransform::TxScale) {
            // Measured in device pixels, with the painter's scale and the device's pixel ratio
            // counted: 100 units at a ratio of 2 are 200 pixels.
            const QRectF target = device.mapRect(qt::toQt(dest));
            const int w = int(std::lround(target.width())), h = int(std::lround(target.height()));
            // A source 1000 pixels wide is reduced for a target of 499 but not of 500. A side that
            // rounds to 0 is skipped, because scaling to it would give a null image.
            if (w > 0 && h > 0 && (2 * w < source.width() || 2 * h < source.height()))
                source = source.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    }
    // Keeps the hints and the composition mode below from leaking into later drawing.
    PainterState state(painter_);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    // Otherwise an edge of dest that falls between pixels would be blended with the background.
    if (!smooth) painter_.setRenderHint(QPainter::Antialiasing, false);
    // Source replaces what lies under dest, transparency included, while SourceOver blends with
    // it.
    painter_.setCompositionMode(mode == CompositeMode::Copy ? QPainter::CompositionMode_Source
                                                            : QPainter::CompositionMode_SourceOver);
    painter_.drawImage(qt::toQt(dest), source, QRectF(source.rect()));
}

void QtGraphicsContext::drawText(const std::string& text, Point topLeft, const Font& font, Color color) {
    if (text.empty()) return;
    const QFont f = toQFont(font);
    const QFontMetricsF metrics(f, painter_.device());
    PainterState state(painter_);
    painter_.setFont(f);
    painter_.setPen(toQColor(color));
    // QPainter places text by its baseline, so the ascent is added to the top: y 100 with an
    // ascent of 12 draws at 112.
    painter_.drawText(QPointF(topLeft.x, topLeft.y + metrics.ascent()), QString::fromStdString(text));
}

// Uses the same font and device as drawText, so measured and drawn text agree. The height is
// ascent plus descent whatever the text, so an empty string has width 0 but still a line's height.
Size QtGraphicsContext::measureText(const std::string& text, const Font& font) {
    const QFontMetricsF metrics(toQFont(font), painter_.device());
    return {metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height()};
}

namespace {

// Draws into an Image's own zeroed memory, so makeImage hands the pixels over as they are.
class QtBitmapContext : public BitmapContext {
public:
    // The QImage borrows the pixels instead of copying them, and takes the stride so that it steps
    // from row to row as the Image does.
    explicit QtBitmapContext(Image image)
        : image_(std::move(image)),
          target_(image_.mutableRow(0), int(image_.width()), int(image_.height()), qsizetype(image_.stride()),
                  QImage::Format_RGBA8888_Premultiplied),
          painter_(&target_),
          context_(painter_) {}

    // False when QPainter could not begin on the image; createBitmapContext checks it before
    // handing the context out.
    [[nodiscard]] bool isActive() const { return painter_.isActive(); }

    void save() override { context_.save(); }
    void restore() override { context_.restore(); }
    void clipToRect(const Rect& r) override { context_.clipToRect(r); }
    void translate(double dx, double dy) override { context_.translate(dx, dy); }
    void scale(double sx, double sy) override { context_.scale(sx, sy); }
    void fillPath(const Path& path, Color color) override { context_.fillPath(path, color); }
    void strokePath(const Path& path, Color color) override { context_.strokePath(path, color); }
    void fillRect(const Rect& r, Color color) override { context_.fillRect(r, color); }
    void fillRoundedRect(const Rect& r, double radius, Color color) override {
        context_.fillRoundedRect(r, radius, color);
    }
    void drawImage(const Image& image, const Rect& dest, Interpolation interpolation, CompositeMode mode) override {
        context_.drawImage(image, dest, interpolation, mode);
    }
    void drawText(const std::string& text, Point topLeft, const Font& font, Color color) override {
        context_.drawText(text, topLeft, font, color);
    }
    [[nodiscard]] Size measureText(const std::string& text, const Font& font) override {
        return context_.measureText(text, font);
    }

    [[nodiscard]] std::uint32_t pixelWidth() const override { return image_.width(); }
    [[nodiscard]] std::uint32_t pixelHeight() const override { return image_.height(); }

    // Ends the painter first, so this is the last step: later drawing finds no active painter. A
    // second call just returns the image again.
    [[nodiscard]] std::optional<Image> makeImage() override {
        if (painter_.isActive()) painter_.end();
        if (image_.isNull()) return std::nullopt;
        return image_;
    }

private:
    // The order of these members matters, as each is built on the one before it. Destruction runs
    // backwards, so the painter is gone before the QImage, and the QImage before the pixels it
    // points into.
    Image image_;
    QImage target_;
    QPainter painter_;
    QtGraphicsContext context_;
};

}  // namespace

std::unique_ptr<BitmapContext> QtGraphics::createBitmapContext(std::uint32_t width, std::uint32_t height) {
    // QImage sizes and strides are ints.
    constexpr std::uint32_t kLimit = 1u << 15;
    // 32768 still passes and 32769 does not. At four bytes a pixel the widest row is 131072 bytes,
    // well within an int.
    if (width == 0 || height == 0 || width > kLimit || height > kLimit) return nullptr;
    std::optional<Image> image = Image::create(width, height, PixelFormat::Rgba8888Premultiplied);
    if (!image) return nullptr;
    auto context = std::make_unique<QtBitmapContext>(std::move(*image));
    if (!context->isActive()) return nullptr;
    return context;
}

}  // namespace korvani::qt
