#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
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
// Bounds on what the furniture paints, in points, for the parts a change repaints:
// the outline and handles reach this far to either side of the highlight's edges,
// and no label is larger than these (the text is short and of a fixed font).
constexpr double kEdgeReach = 5;
constexpr double kLabelMaxWidth = 240;
constexpr double kLabelMaxHeight = 40;
constexpr double kHintMaxWidth = 720;
constexpr double kHintMaxHeight = 60;
// The notice about copied text sits inside the selection at its bottom-left, above the
// toolbar that usually hangs below it; it may be long (a failure says what to install).
constexpr double kTextNoticeInset = 6;
constexpr double kTextNoticeHeight = 24;
constexpr double kTextNoticeMaxWidth = 600;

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

// Where a label placed at `point` can lie, whatever its text, within `view`.
Rect labelReach(Point point, const Rect& view, double maxWidth, double maxHeight) {
    const double x0 = std::max(0.0, std::min(point.x, view.width - maxWidth));
    const double y0 = std::max(0.0, std::min(point.y, view.height - maxHeight));
    const double x1 = std::min(view.width, std::max(point.x, x0) + maxWidth);
    const double y1 = std::min(view.height, std::max(point.y, y0) + maxHeight);
    return {x0, y0, x1 - x0, y1 - y0};
}

Point labelPoint(const Rect& highlight) {
    return highlight.y >= kLabelRoomAbove ? Point{highlight.x, highlight.y - kLabelAbove}
                                          : Point{highlight.x, highlight.y + kLabelInside};
}

Point textNoticePoint(const Rect& selection) {
    return {selection.x + kTextNoticeInset, selection.maxY() - kTextNoticeInset - kTextNoticeHeight};
}

// The parts of `a` outside `b`, as up to four rectangles.
void addDifference(std::vector<Rect>& out, const Rect& a, const Rect& b) {
    if (isEmpty(a)) return;
    const Rect i = intersectionRect(a, b);
    if (isEmpty(i)) {
        out.push_back(a);
        return;
    }
    const Rect parts[] = {
        {a.x, a.y, a.width, i.minY() - a.minY()},
        {a.x, i.maxY(), a.width, a.maxY() - i.maxY()},
        {a.x, i.y, i.minX() - a.minX(), i.height},
        {i.maxX(), i.y, a.maxX() - i.maxX(), i.height},
    };
    for (const Rect& r : parts)
        if (!isEmpty(r)) out.push_back(r);
}

// Covers what a mark paints; none for a text, whose extent only drawing knows.
std::optional<Rect> markReach(const Mark& mark) {
    if (mark.tool == kToolText) return std::nullopt;
    Rect r = rectSpanning(mark.start, mark.end);
    if (mark.stroke) {
        for (const Path::Element& e : mark.stroke->elements()) {
            if (e.op != Path::Op::Move && e.op != Path::Op::Line) continue;
            const double x0 = std::min(r.minX(), e.p.x), y0 = std::min(r.minY(), e.p.y);
            const double x1 = std::max(r.maxX(), e.p.x), y1 = std::max(r.maxY(), e.p.y);
            r = {x0, y0, x1 - x0, y1 - y0};
        }
    }
    return insetRect(r, -kMarkMargin, -kMarkMargin);
}

bool touches(const Rect& a, const Rect& b) { return !isEmpty(intersectionRect(a, b)); }

// The four strips along the edges of `h` that its outline and handles paint in.
std::array<Rect, 4> edgeBands(const Rect& h) {
    const double d = kEdgeReach;
    return {Rect{h.x - d, h.y - d, h.width + 2 * d, 2 * d}, Rect{h.x - d, h.maxY() - d, h.width + 2 * d, 2 * d},
            Rect{h.x - d, h.y - d, 2 * d, h.height + 2 * d}, Rect{h.maxX() - d, h.y - d, 2 * d, h.height + 2 * d}};
}

}  // namespace

SelectionView::Furniture SelectionView::furniture() const {
    Furniture f;
    f.selected = !isEmpty(_selection);
    f.highlight = f.selected ? _selection : (isEmpty(_hover) ? kZeroRect : _hover);
    f.handles = f.selected && _gesture == kGestureIdle;
    f.hint = !f.selected && _gesture == kGestureIdle;
    if (f.selected && _draft && !_textField) {
        const auto reach = markReach(*_draft);
        f.draft = reach ? intersectionRect(*reach, _selection) : _selection;
    }
    if (f.selected) {
        f.picked = intersectionRect(pickedArea(), _selection);
        f.pickedHandles = !isEmpty(f.picked) && _gesture == kGestureIdle && !_textField;
    }
    f.loupe = loupe();
    if (f.loupe) f.notice = _notice;
    if (f.selected) f.textNotice = _textNotice;
    return f;
}

std::vector<Rect> SelectionView::changedAreas(const Furniture& before, const Furniture& after) const {
    const Rect view = bounds();
    std::vector<Rect> areas;
    if (before.highlight != after.highlight || before.selected != after.selected || before.handles != after.handles) {
        for (const Rect& h : {before.highlight, after.highlight}) {
            if (isEmpty(h)) continue;
            for (const Rect& band : edgeBands(h)) areas.push_back(band);
            areas.push_back(labelReach(labelPoint(h), view, kLabelMaxWidth, kLabelMaxHeight));
        }
        if (before.selected != after.selected) {
            // The marks appear or go inside the whole highlight.
            areas.push_back(before.highlight);
            areas.push_back(after.highlight);
        } else {
            // The hole in the dimming moved: what it left and what it now uncovers.
            addDifference(areas, before.highlight, after.highlight);
            addDifference(areas, after.highlight, before.highlight);
        }
    }
    if (before.hint != after.hint)
        areas.push_back(labelReach({kHintLeft, view.height - kHintFromBottom}, view, kHintMaxWidth, kHintMaxHeight));
    if (before.draft != after.draft) {
        areas.push_back(before.draft);
        areas.push_back(after.draft);
    }
    if (before.picked != after.picked || before.pickedHandles != after.pickedHandles) {
        areas.push_back(before.picked);
        areas.push_back(after.picked);
    }
    if (before.loupe != after.loupe || before.notice != after.notice) {
        // The loupe paints nothing outside its frame.
        if (before.loupe) areas.push_back(before.loupe->frame);
        if (after.loupe && (!before.loupe || after.loupe->frame != before.loupe->frame))
            areas.push_back(after.loupe->frame);
    }
    if (before.textNotice != after.textNotice ||
        (!after.textNotice.empty() && before.highlight != after.highlight)) {
        for (const Furniture* f : {&before, &after})
            if (!f->textNotice.empty())
                areas.push_back(labelReach(textNoticePoint(f->highlight), view, kTextNoticeMaxWidth, kLabelMaxHeight));
    }
    std::vector<Rect> inside;
    for (const Rect& r : areas) {
        const Rect clipped = intersectionRect(r, view);
        if (!isEmpty(clipped)) inside.push_back(clipped);
    }
    return inside;
}

void SelectionView::redisplayChanges() {
    const Furniture now = furniture();
    view_->setNeedsDisplayInRects(changedAreas(_shown, now));
    _shown = now;
    noteExportInputs();
}

void SelectionView::drawRect(GraphicsContext& context, const Rect& dirty) {
    const Rect viewBounds = bounds();
    const bool selected = !isEmpty(_selection);
    const Rect highlight = selected ? _selection : _hover;
    const bool highlighted = !isEmpty(highlight);
    // Only the dirty part is painted: the platform clips to it, and the work outside
    // it is skipped here. A point more on each side keeps the edges of the dimming
    // off the clip's edge at any scale.
    const Rect area = intersectionRect(isEmpty(dirty) ? viewBounds : insetRect(dirty, -1, -1), viewBounds);
    if (isEmpty(area)) return;

    // Even-odd: the highlight is a hole in the dimming, showing the frozen picture beneath.
    Path dimming = Path::rect(area);
    dimming.windingRule = WindingRule::EvenOdd;
    if (highlighted && touches(highlight, area)) dimming.addRect(intersectionRect(highlight, area));
    context.fillPath(dimming, kDimming);

    // Parts that lie wholly outside what is being redrawn are skipped.
    const auto needed = [&](const Rect& r) { return touches(r, area) && view_->needsToDrawRect(r); };

    if (selected && needed(_selection)) {
        context.save();
        context.clipToRect(_selection);
        auto draw = [&](const Mark& mark) {
            const auto reach = markReach(mark);
            if (!reach || needed(*reach)) mark.drawWithMosaic(context, _mosaic, viewBounds);
        };
        // A text being typed, new or again, shows through its field alone.
        for (std::size_t i = 0; i < _marks.size(); ++i)
            if (_retyping != i) draw(*_marks[i]);
        if (_draft && !_textField) draw(*_draft);
        // Handles belong to the overlay alone: the export draws the marks only.
        if (needed(pickedArea())) drawPickedHandles(context);
        context.restore();
    }

    if (highlighted) {
        // The outline and handles lie along the edges.
        const std::array<Rect, 4> bands = edgeBands(highlight);
        if (std::any_of(bands.begin(), bands.end(), needed)) {
            Path outline = Path::rect(insetRect(highlight, 0.5, 0.5));
            outline.lineWidth = kOutlineWidth;
            context.strokePath(outline, kAccentGreen);
            if (selected && _gesture == kGestureIdle) drawHandles(context, highlight);
        }
        const Point at = labelPoint(highlight);
        if (needed(labelReach(at, viewBounds, kLabelMaxWidth, kLabelMaxHeight)))
            drawLabel(context, sizeText(pixelRect(highlight)), at);
    }

    if (!selected && _gesture == kGestureIdle) {
        const Point at{kHintLeft, viewBounds.height - kHintFromBottom};
        if (needed(labelReach(at, viewBounds, kHintMaxWidth, kHintMaxHeight))) drawLabel(context, kHint, at);
    }

    if (selected && !_textNotice.empty()) {
        const Point at = textNoticePoint(_selection);
        if (needed(labelReach(at, viewBounds, kTextNoticeMaxWidth, kLabelMaxHeight)))
            drawLabel(context, _textNotice, at, _textNoticeFailed ? kAnnotationColors[0] : kAccentGreen);
    }

    // Over everything else the view paints; never part of an exported picture, which
    // is drawn from the frozen picture and the marks alone.
    if (const std::optional<LoupeReading> reading = loupe(); reading && needed(reading->frame))
        drawLoupe(context, *reading);
}

void SelectionView::drawLabel(GraphicsContext& context, const std::string& text, Point point, Color color) const {
    const Rect viewBounds = bounds();
    const Size textSize = context.measureText(text, kLabelFont);
    const double width = textSize.width + 2 * kLabelInsetX;
    const double height = textSize.height + 2 * kLabelInsetY;
    // Kept inside the view; a label larger than the view sticks to its left or top edge.
    const double x = std::max(std::min(point.x, viewBounds.width - width), 0.0);
    const double y = std::max(std::min(point.y, viewBounds.height - height), 0.0);
    context.fillRoundedRect({x, y, width, height}, kLabelCornerRadius, kLabelBackground);
    context.drawText(text, {x + kLabelInsetX, y + kLabelInsetY}, kLabelFont, color);
}

}  // namespace korvani
