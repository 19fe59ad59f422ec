/*
 * Draws a fixed set of named icons as vectors and wraps them as QIcon objects. A name is looked up
 * in one table of drawing functions; paintSymbol fits the grid into the caller's box and prepares
 * the pens, and the chosen function then works in grid units alone. symbolIcon puts a SymbolEngine
 * behind the icon, which keeps just the name and tint and goes back through paintSymbol for each
 * paint or pixmap, so shapes are drawn anew at the wanted size instead of stretched.
 */
#include "platform/qt/qt_icons.h"

#include <QIconEngine>
#include <QPainterPath>
#include <QPen>
#include <functional>
#include <map>

namespace korvani::qt {
namespace {

// Every icon is drawn on a 20 x 20 grid; strokes of 1.6 units read well from 16 pixels up.
constexpr double kGrid = 20;
// The width is in grid units and scales with the icon: in a 16 pixel box it comes to 1.6 * 16 / 20
// = 1.28 pixels.
constexpr double kStroke = 1.6;

// Both members carry the same tint; line is for outlines, fill for solid areas.
struct Pens {
    QPen line;
    QColor fill;
};

using Painter = std::function<void(QPainter&, const Pens&)>;

void stroke(QPainter& p, const Pens& pens, const QPainterPath& path) { p.strokePath(path, pens.line); }

// Closing the path gives the last corner a join like the others, where an open path would end in
// two caps.
QPainterPath polyline(std::initializer_list<QPointF> points, bool closed = false) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& pt : points) {
        if (first) path.moveTo(pt); else path.lineTo(pt);
        first = false;
    }
    if (closed) path.closeSubpath();
    return path;
}

void viewfinder(QPainter& p, const Pens& pens) {
    // a and b are the near and far edges and l the length of a corner's arm, so the first corner
    // runs (3, 7.5), (3, 3), (7.5, 3). addPath keeps the corners as separate subpaths, with no
    // line drawn between them.
    constexpr double a = 3, b = 17, l = 4.5;
    QPainterPath path = polyline({{a, a + l}, {a, a}, {a + l, a}});
    path.addPath(polyline({{b - l, a}, {b, a}, {b, a + l}}));
    path.addPath(polyline({{b, b - l}, {b, b}, {b - l, b}}));
    path.addPath(polyline({{a + l, b}, {a, b}, {a, b - l}}));
    stroke(p, pens, path);
    QPainterPath dot;
    dot.addEllipse(QPointF(10, 10), 1.6, 1.6);
    p.fillPath(dot, pens.fill);
}

// The viewfinder's corners around three lines of text.
void textViewfinder(QPainter& p, const Pens& pens) {
    constexpr double a = 2.5, b = 17.5, l = 4;
    QPainterPath path = polyline({{a, a + l}, {a, a}, {a + l, a}});
    path.addPath(polyline({{b - l, a}, {b, a}, {b, a + l}}));
    path.addPath(polyline({{b, b - l}, {b, b}, {b - l, b}}));
    path.addPath(polyline({{a + l, b}, {a, b}, {a, b - l}}));
    path.addPath(polyline({{6.5, 7}, {13.5, 7}}));
    path.addPath(polyline({{6.5, 10}, {13.5, 10}}));
    path.addPath(polyline({{6.5, 13}, {11, 13}}));
    stroke(p, pens, path);
}

void cursorArrow(QPainter& p, const Pens& pens) {
    const QPainterPath arrow =
        polyline({{6, 2.5}, {6, 16}, {9.2, 12.9}, {11.6, 18}, {13.6, 17.1}, {11.3, 12.2}, {15.6, 12.2}}, true);
    p.fillPath(arrow, pens.fill);
}

void rectangle(QPainter& p, const Pens& pens) {
    QPainterPath path;
    // Half the stroke, 0.8, falls outside the path, so the ink spans 2 to 18 across and 4 to 16
    // down.
    path.addRoundedRect(QRectF(2.8, 4.8, 14.4, 10.4), 1.6, 1.6);
    stroke(p, pens, path);
}

void circle(QPainter& p, const Pens& pens) {
    QPainterPath path;
    path.addEllipse(QPointF(10, 10), 7.2, 7.2);
    stroke(p, pens, path);
}

void arrowUpRight(QPainter& p, const Pens& pens) {
    QPainterPath path = polyline({{4.5, 15.5}, {15, 5}});
    // The head's middle point is the shaft's end, (15, 5); move both together.
    path.addPath(polyline({{7.5, 5}, {15, 5}, {15, 12.5}}));
    stroke(p, pens, path);
}

void pencil(QPainter& p, const Pens& pens) {
    QPainterPath body = polyline({{3.5, 16.5}, {4.6, 12.6}, {13.4, 3.8}, {16.2, 6.6}, {7.4, 15.4}}, true);
    // The band's ends lie on the body's two long edges, where x + y is 17.2 and 22.8.
    body.addPath(polyline({{11.6, 5.6}, {14.4, 8.4}}));
    stroke(p, pens, body);
}

void textFormat(QPainter& p, const Pens& pens) {
    // "Aa": a capital and a small letter.
    QPainterPath path = polyline({{1.8, 16}, {6.4, 4}, {11, 16}});
    // The crossbar stops just inside the legs, which at this height are at about x 3.4 and 9.4.
    path.addPath(polyline({{3.5, 11.8}, {9.3, 11.8}}));
    path.addEllipse(QRectF(12, 10, 4.8, 6));
    path.addPath(polyline({{16.8, 9.2}, {16.8, 16}}));
    stroke(p, pens, path);
}

void checkerboardRectangle(QPainter& p, const Pens& pens) {
    const QRectF frame(2.8, 4.8, 14.4, 10.4);
    QPainterPath outline;
    outline.addRect(frame);
    stroke(p, pens, outline);
    constexpr int columns = 4, rows = 3;
    // Each cell is 3.6 wide and about 3.47 high; those with an even row plus column are filled,
    // six of the twelve.
    const double w = frame.width() / columns, h = frame.height() / rows;
    QPainterPath cells;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if ((r + c) % 2 == 0) cells.addRect(QRectF(frame.x() + c * w, frame.y() + r * h, w, h));
    p.fillPath(cells, pens.fill);
}

void circleInsetFilled(QPainter& p, const Pens& pens) {
    circle(p, pens);
    QPainterPath inner;
    // The ring's inner edge is at 7.2 - 0.8 = 6.4, which leaves a gap of 2 units around the disc.
    inner.addEllipse(QPointF(10, 10), 4.4, 4.4);
    p.fillPath(inner, pens.fill);
}

QPainterPath uturnBackward() {
    // Head pointing left at the top, the shaft bending down and back along the bottom.
    QPainterPath path = polyline({{7.8, 3.4}, {4, 7.2}, {7.8, 11}});
    path.moveTo(4, 7.2);
    path.lineTo(11.5, 7.2);
    // The arc starts at the top of its box, (11.5, 7.2), exactly where the shaft ends, and the
    // negative sweep takes it clockwise through the right side to (11.5, 16.2). Changing the box
    // means changing the lines on both sides of it.
    path.arcTo(QRectF(7, 7.2, 9, 9), 90, -180);
    path.lineTo(8, 16.2);
    return path;
}

void arrowUturnBackward(QPainter& p, const Pens& pens) { stroke(p, pens, uturnBackward()); }

void arrowUturnForward(QPainter& p, const Pens& pens) {
    // Mirrors the path as x' = 20 - x, so the tip at 4 lands at 16 and both arrows keep one shape.
    stroke(p, pens, QTransform(-1, 0, 0, 1, kGrid, 0).map(uturnBackward()));
}

void link(QPainter& p, const Pens& pens) {
    // Two chain links crossing each other on the diagonal.
    QPainterPath links;
    // Centred on the origin so that the rotation turns the link about its own middle. The radius
    // is half the height, which makes the ends full half circles.
    links.addRoundedRect(QRectF(-5.2, -2.6, 10.4, 5.2), 2.6, 2.6);
    QTransform first, second;
    // Translation is set before rotation because QTransform applies the later call to the points
    // first: the link turns in place, then moves to its centre.
    first.translate(7.4, 12.6);
    first.rotate(-45);
    second.translate(12.6, 7.4);
    second.rotate(-45);
    QPainterPath path = first.map(links);
    path.addPath(second.map(links));
    stroke(p, pens, path);
}

void xmark(QPainter& p, const Pens& pens) {
    QPainterPath path = polyline({{5, 5}, {15, 15}});
    path.addPath(polyline({{15, 5}, {5, 15}}));
    stroke(p, pens, path);
}

void pin(QPainter& p, const Pens& pens) {
    // A push pin: its head, the wide collar below it and the needle.
    QPainterPath path = polyline({{7.2, 3}, {12.8, 3}});
    // The collar's outline is left open at the top, where the head's bar covers the gap and
    // reaches one unit past it on each side.
    path.addPath(polyline({{8.2, 3}, {7.6, 9.6}, {4.8, 12.4}, {15.2, 12.4}, {12.4, 9.6}, {11.8, 3}}));
    path.addPath(polyline({{10, 12.4}, {10, 18}}));
    stroke(p, pens, path);
}

const std::map<QString, Painter>& painters() {
    // Built on the first call and shared from then on. A drawing function can be reached by name
    // only through an entry here.
    static const std::map<QString, Painter> table = {
        {QStringLiteral("viewfinder"), viewfinder},
        {QStringLiteral("cursorarrow"), cursorArrow},
        {QStringLiteral("rectangle"), rectangle},
        {QStringLiteral("circle"), circle},
        {QStringLiteral("arrow.up.right"), arrowUpRight},
        {QStringLiteral("pencil"), pencil},
        {QStringLiteral("textformat"), textFormat},
        {QStringLiteral("checkerboard.rectangle"), checkerboardRectangle},
        {QStringLiteral("circle.inset.filled"), circleInsetFilled},
        {QStringLiteral("arrow.uturn.backward"), arrowUturnBackward},
        {QStringLiteral("arrow.uturn.forward"), arrowUturnForward},
        {QStringLiteral("link"), link},
        {QStringLiteral("xmark"), xmark},
        {QStringLiteral("text.viewfinder"), textViewfinder},
        {QStringLiteral("pin"), pin},
    };
    return table;
}

class SymbolEngine : public QIconEngine {
public:
    SymbolEngine(QString name, QColor tint) : name_(std::move(name)), tint_(tint) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor tint = tint_;
        // Only the local copy is faded, so the engine's own tint stays. The factor multiplies the
        // alpha already there: 0.5 becomes 0.175. Other modes and the on/off state change nothing.
        if (mode == QIcon::Disabled) tint.setAlphaF(tint.alphaF() * 0.35f);
        paintSymbol(*painter, name_, rect, tint);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pixmap(size * scale);
        // A new pixmap's contents are undefined, and the icon covers only part of it.
        pixmap.fill(Qt::transparent);
        {
            // The scope ends the painter before the pixmap is changed and returned. Painting comes
            // before the ratio is set, so the rectangle is in the pixmap's own pixels.
            QPainter painter(&pixmap);
            paint(&painter, QRect(QPoint(0, 0), size * scale), mode, state);
        }
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    [[nodiscard]] QIconEngine* clone() const override { return new SymbolEngine(name_, tint_); }
    [[nodiscard]] QString key() const override { return QStringLiteral("korvani-symbol"); }

private:
    QString name_;
    QColor tint_;
};

}  // namespace

bool hasSymbol(const QString& name) { return painters().count(name) != 0; }

// Returns false, with nothing drawn, for an unknown name or an empty box. Otherwise the painter's
// transform and render hints are put back before it returns.
bool paintSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& tint) {
    const auto it = painters().find(name);
    if (it == painters().end() || box.isEmpty()) return false;
    // The shorter side sets the scale and the symbol is centred: a 30 by 20 box at the origin
    // gives a side of 20, moved 5 to the right.
    const double side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / kGrid, side / kGrid);
    QPen line(tint, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    it->second(painter, Pens{line, tint});
    painter.restore();
    return true;
}

QIcon symbolIcon(const QString& name, const QColor& tint) {
    // An unknown name gives a null icon, which callers can tell by isNull, instead of one that
    // paints nothing.
    if (!hasSymbol(name)) return {};
    // The QIcon takes ownership of the engine.
    return QIcon(new SymbolEngine(name, tint));
}

}  // namespace korvani::qt
