#include "annotate/mark.h"

#include <algorithm>
#include <cmath>

namespace korvani {
namespace {

// Outlines, the arrow's shaft and pen strokes share one look.
void applyMarkLineStyle(Path& path) {
    path.lineWidth = 3;
    path.lineCap = LineCap::Round;
    path.lineJoin = LineJoin::Round;
}

void drawArrow(GraphicsContext& context, Point start, Point end, Color color) {
    const double dx = end.x - start.x, dy = end.y - start.y;
    const double length = std::hypot(dx, dy);
    if (length < 1) return;
    const double ux = dx / length, uy = dy / length;
    const double h = std::min(0.45 * length, 14.0);
    const Point base{end.x - h * ux, end.y - h * uy};
    const double w = 0.45 * h;

    Path head;
    head.moveTo(end);
    head.lineTo({base.x - w * uy, base.y + w * ux});
    head.lineTo({base.x + w * uy, base.y - w * ux});
    head.close();
    context.fillPath(head, color);

    Path shaft;
    shaft.moveTo(start);
    shaft.lineTo(base);
    applyMarkLineStyle(shaft);
    context.strokePath(shaft, color);
}

void drawPen(GraphicsContext& context, Point start, Path* stroke, Color color) {
    // A click without movement leaves only the opening move, which strokes to nothing.
    if (!stroke || stroke->elementCount() <= 1)
        context.fillPath(Path::oval({start.x - 1.5, start.y - 1.5, 3, 3}), color);
    if (!stroke) return;
    // The style lives on the shared path itself, as the pen gesture's path is the mark's.
    applyMarkLineStyle(*stroke);
    context.strokePath(*stroke, color);
}

void drawMosaic(GraphicsContext& context, const Rect& markRect, const std::optional<Image>& mosaic,
                const Rect& viewBounds) {
    context.save();
    context.clipToRect(markRect);
    if (mosaic && !mosaic->isNull()) {
        // Stretched over the whole view, not the mark: every mosaic mark then shows the
        // same fixed grid of blocks anchored at the view's top-left corner.
        context.drawImage(*mosaic, viewBounds, Interpolation::None, CompositeMode::Copy);
    } else {
        context.fillRect(markRect, Color::darkGray());
    }
    context.restore();
}

}  // namespace

void Mark::drawWithMosaic(GraphicsContext& context, const std::optional<Image>& mosaic, const Rect& viewBounds) const {
    const Rect markRect = rectSpanning(start, end);
    if (tool == kToolMosaic) {
        drawMosaic(context, markRect, mosaic, viewBounds);
        return;
    }
    if (tool < kToolRectangle || tool > kToolText || !color) return;
    const Color c = *color;
    switch (tool) {
    case kToolRectangle: {
        Path outline = Path::rect(markRect);
        applyMarkLineStyle(outline);
        context.strokePath(outline, c);
        break;
    }
    case kToolEllipse: {
        Path outline = Path::oval(markRect);
        applyMarkLineStyle(outline);
        context.strokePath(outline, c);
        break;
    }
    case kToolArrow: drawArrow(context, start, end, c); break;
    case kToolPen: drawPen(context, start, stroke.get(), c); break;
    case kToolText:
        if (text) context.drawText(*text, start, kTextMarkFont, c);
        break;
    default: break;
    }
}

}  // namespace korvani
