#include <algorithm>
#include <cstdio>
#include <string>

#include "overlay/selection_view.h"

namespace korvani {

namespace {

constexpr Color kDimming = Color::grey(0, 0.47);
constexpr double kOutlineWidth = 1.5;
constexpr double kHandleHalf = 3;
constexpr Font kLabelFont{12, FontWeight::Medium, true};
constexpr Color kLabelBackground = Color::grey(0.08, 0.93);
constexpr double kLabelCornerRadius = 4;
constexpr double kLabelInsetX = 8;
constexpr double kLabelInsetY = 4;
// Room the size label needs above the highlight before it moves inside it.
constexpr double kLabelRoomAbove = 30;
constexpr double kLabelAbove = 29;
constexpr double kLabelInside = 6;
constexpr double kHintLeft = 18;
constexpr double kHintFromBottom = 45;
constexpr const char* kHint = "单击选窗口\u3000\u00B7\u3000拖动选区域\u3000\u00B7\u3000Esc 取消";

std::string sizeText(const Rect& pixels) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f × %.0f", pixels.width, pixels.height);
    return buffer;
}

// Column by column from the left, each from the top, leaving out the centre.
void drawHandles(GraphicsContext& context, const Rect& r) {
    const double columns[] = {r.minX(), r.midX(), r.maxX()};
    const double rows[] = {r.minY(), r.midY(), r.maxY()};
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 3; ++row) {
            if (c == 1 && row == 1) continue;
            const Path handle =
                Path::rect({columns[c] - kHandleHalf, rows[row] - kHandleHalf, 2 * kHandleHalf, 2 * kHandleHalf});
            context.fillPath(handle, Color::white());
            context.strokePath(handle, kAccentGreen);
        }
    }
}

}  // namespace

void SelectionView::drawRect(GraphicsContext& context, const Rect& /*dirty: the whole view is repainted*/) {
    const Rect viewBounds = bounds();
    const bool selected = !isEmpty(_selection);
    const Rect highlight = selected ? _selection : _hover;
    const bool highlighted = !isEmpty(highlight);

    // Even-odd: the highlight is a hole in the dimming, showing the frozen picture beneath.
    Path dimming = Path::rect(viewBounds);
    dimming.windingRule = WindingRule::EvenOdd;
    if (highlighted) dimming.addRect(highlight);
    context.fillPath(dimming, kDimming);

    if (selected) {
        context.save();
        context.clipToRect(_selection);
        for (const std::unique_ptr<Mark>& mark : _marks) mark->drawWithMosaic(context, _mosaic, viewBounds);
        // A text being typed shows through its field alone.
        if (_draft && !_textField) _draft->drawWithMosaic(context, _mosaic, viewBounds);
        context.restore();
    }

    if (highlighted) {
        Path outline = Path::rect(insetRect(highlight, 0.5, 0.5));
        outline.lineWidth = kOutlineWidth;
        context.strokePath(outline, kAccentGreen);

        if (selected && _gesture == kGestureIdle) drawHandles(context, highlight);

        const Point labelAt = highlight.y >= kLabelRoomAbove ? Point{highlight.x, highlight.y - kLabelAbove}
                                                             : Point{highlight.x, highlight.y + kLabelInside};
        drawLabel(context, sizeText(pixelRect(highlight)), labelAt);
    }

    if (!selected && _gesture == kGestureIdle) {
        drawLabel(context, kHint, {kHintLeft, viewBounds.height - kHintFromBottom});
    }
}

void SelectionView::drawLabel(GraphicsContext& context, const std::string& text, Point point) const {
    const Rect viewBounds = bounds();
    const Size textSize = context.measureText(text, kLabelFont);
    const double width = textSize.width + 2 * kLabelInsetX;
    const double height = textSize.height + 2 * kLabelInsetY;
    // Kept inside the view; a label larger than the view sticks to its left or top edge.
    const double x = std::max(std::min(point.x, viewBounds.width - width), 0.0);
    const double y = std::max(std::min(point.y, viewBounds.height - height), 0.0);
    context.fillRoundedRect({x, y, width, height}, kLabelCornerRadius, kLabelBackground);
    context.drawText(text, {x + kLabelInsetX, y + kLabelInsetY}, kLabelFont, Color::white());
}

}  // namespace korvani
