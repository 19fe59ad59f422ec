// The loupe beside the pointer: the frozen pixels around it magnified, where it is and
// the colour under it; and copying that colour.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "overlay/selection_view.h"

namespace korvani {

namespace {

// Screen pixels per picture pixel. Whole, so that at every scale each picture pixel
// becomes a square of whole screen pixels and nothing is blended.
constexpr double kLoupeZoom = 8;
// The magnified square's side aims at this many points; its pixel count is odd, so
// that one pixel sits in its middle.
constexpr double kLoupeSide = 152;
// From the pointer to the loupe's near edges.
constexpr double kLoupeGap = 20;
constexpr Font kLoupeFont{11, FontWeight::Medium, true};
constexpr double kLoupeLine = 15;
constexpr int kLoupeLines = 5;
constexpr double kLoupeInset = 6;
constexpr double kLoupeInfoHeight = kLoupeLines * kLoupeLine + 2 * kLoupeInset;
constexpr double kSwatchSide = 10;
constexpr double kSwatchGap = 5;
constexpr Color kLoupeBackground = Color::grey(0.08, 0.93);
constexpr Color kLoupeBorder = Color::grey(1, 0.85);
// Where the magnified square reaches past the picture's edge.
constexpr Color kBeyondPicture = Color::grey(0.25);
constexpr Color kCrosshair{kAccentGreen.r, kAccentGreen.g, kAccentGreen.b, 0.35};
constexpr Milliseconds kNoticeTime{1000};
constexpr const char* kLoupeHint = "C 复制颜色";
constexpr const char* kCopied = "已复制 ";
constexpr const char* kCopyFailed = "剪贴板写入失败，可重试";

// The odd number of picture pixels across the loupe at `scale` pixels per point.
std::int64_t cellsAcross(double scale) {
    auto n = std::int64_t(std::floor(kLoupeSide * scale / kLoupeZoom));
    if (n % 2 == 0) --n;
    return std::max<std::int64_t>(n, 1);
}

std::string colorText(Image::Rgba c, ColorFormat format) {
    char buffer[32];
    if (format == ColorFormat::Hex) {
        std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", c.r, c.g, c.b);
    } else {
        std::snprintf(buffer, sizeof buffer, "%d, %d, %d", c.r, c.g, c.b);
    }
    return buffer;
}

// Near `at` on one axis: after it with the gap, before it where that leaves the view,
// and inside the view either way.
double besidePointer(double at, double extent, double view) {
    double start = at + kLoupeGap;
    if (start + extent > view) start = at - kLoupeGap - extent;
    return std::max(0.0, std::min(start, view - extent));
}

}  // namespace

std::optional<PixelPoint> SelectionView::pixelUnder(Point p) const {
    const Rect b = bounds();
    if (!(b.width > 0) || !(b.height > 0) || _pixels.width < 1 || _pixels.height < 1) return std::nullopt;
    if (!(p.x >= 0 && p.x <= b.width && p.y >= 0 && p.y <= b.height)) return std::nullopt;
    const auto index = [](double v, double scale, double count) {
        return std::clamp<std::int64_t>(std::int64_t(std::floor(v * scale + kPixelGridTolerance)), 0,
                                        std::int64_t(count) - 1);
    };
    return PixelPoint{index(p.x, _pixels.width / b.width, _pixels.width),
                      index(p.y, _pixels.height / b.height, _pixels.height)};
}

Point SelectionView::pointOfPixel(PixelPoint pixel) const {
    const Rect b = bounds();
    return {double(pixel.x) * b.width / _pixels.width, double(pixel.y) * b.height / _pixels.height};
}

Rect SelectionView::pointsOfPixels(const Rect& pixels) const {
    // Multiplied before dividing, so the picture's far edge lands on the view's exactly.
    const Rect b = bounds();
    const double x0 = pixels.minX() * b.width / _pixels.width, y0 = pixels.minY() * b.height / _pixels.height;
    const double x1 = pixels.maxX() * b.width / _pixels.width, y1 = pixels.maxY() * b.height / _pixels.height;
    return {x0, y0, x1 - x0, y1 - y0};
}

std::optional<LoupeReading> SelectionView::loupe() const {
    if (_textField) return std::nullopt;
    // Shown while a selection is being looked for or made, and after the keys moved
    // one's corner; moving it or drawing in it needs the view unobstructed.
    const bool making = _gesture == kGestureDrawing || _gesture == kGestureResizing;
    const bool keyed = _keyFocus && !isEmpty(_selection) && _gesture == kGestureIdle;
    const bool looking = isEmpty(_selection) && (_gesture == kGestureIdle || _gesture == kGesturePressed);
    if (!making && !keyed && !looking) return std::nullopt;

    std::optional<PixelPoint> centre;
    if (keyed) {
        centre = _keyFocus;
    } else if (_keyPointer) {
        centre = _keyPointer;
    } else if (_pointer) {
        centre = pixelUnder(*_pointer);
    }
    if (!centre) return std::nullopt;

    const Rect b = bounds();
    const double sx = _pixels.width / b.width, sy = _pixels.height / b.height;
    const double width = double(cellsAcross(sx)) * kLoupeZoom / sx;
    const double info = std::ceil(kLoupeInfoHeight * sy) / sy;
    const double height = double(cellsAcross(sy)) * kLoupeZoom / sy + info;
    const Point at{(double(centre->x) + 0.5) / sx, (double(centre->y) + 0.5) / sy};
    // On whole device pixels, so the magnified pixels fall on whole screen pixels.
    const double x = std::floor(besidePointer(at.x, width, b.width) * sx + kPixelGridTolerance) / sx;
    const double y = std::floor(besidePointer(at.y, height, b.height) * sy + kPixelGridTolerance) / sy;

    const Rect made = isEmpty(_selection) ? _hover : _selection;
    return LoupeReading{{x, y, width, height}, *centre, isEmpty(made) ? Size{} : pixelRect(made).size()};
}

void SelectionView::drawLoupe(GraphicsContext& context, const LoupeReading& loupe) const {
    const Rect b = bounds();
    const double sx = _pixels.width / b.width, sy = _pixels.height / b.height;
    const std::int64_t across = cellsAcross(sx), down = cellsAcross(sy);
    const double cellWidth = kLoupeZoom / sx, cellHeight = kLoupeZoom / sy;
    const Rect grid{loupe.frame.x, loupe.frame.y, double(across) * cellWidth, double(down) * cellHeight};
    const PixelPoint c = loupe.centre;
    const std::int64_t left = c.x - (across - 1) / 2, top = c.y - (down - 1) / 2;

    context.save();
    context.clipToRect(loupe.frame);
    context.fillRect(grid, kBeyondPicture);
    const std::int64_t x0 = std::max<std::int64_t>(left, 0), y0 = std::max<std::int64_t>(top, 0);
    const std::int64_t x1 = std::min<std::int64_t>(left + across, std::int64_t(_pixels.width));
    const std::int64_t y1 = std::min<std::int64_t>(top + down, std::int64_t(_pixels.height));
    if (x1 > x0 && y1 > y0) {
        const Rect part{double(x0), double(y0), double(x1 - x0), double(y1 - y0)};
        if (const std::optional<Image> pixels = _frozen.cropped(part)) {
            context.drawImage(*pixels,
                              {grid.x + double(x0 - left) * cellWidth, grid.y + double(y0 - top) * cellHeight,
                               part.width * cellWidth, part.height * cellHeight},
                              Interpolation::None, CompositeMode::SourceOver);
        }
    }

    // The crosshair runs along the centre pixel's row and column and leaves that pixel
    // itself as it is, framed dark and light just outside it to show on any colour.
    const Rect centre{grid.x + double(c.x - left) * cellWidth, grid.y + double(c.y - top) * cellHeight, cellWidth,
                      cellHeight};
    context.fillRect({grid.x, centre.y, centre.x - grid.x, cellHeight}, kCrosshair);
    context.fillRect({centre.maxX(), centre.y, grid.maxX() - centre.maxX(), cellHeight}, kCrosshair);
    context.fillRect({centre.x, grid.y, cellWidth, centre.y - grid.y}, kCrosshair);
    context.fillRect({centre.x, centre.maxY(), cellWidth, grid.maxY() - centre.maxY()}, kCrosshair);
    Path inner = Path::rect(insetRect(centre, -0.5, -0.5));
    context.strokePath(inner, Color::black());
    Path outer = Path::rect(insetRect(centre, -1.5, -1.5));
    context.strokePath(outer, Color::white());

    const Rect info{loupe.frame.x, grid.maxY(), loupe.frame.width, loupe.frame.maxY() - grid.maxY()};
    context.fillRect(info, kLoupeBackground);
    const Image::Rgba colour = _frozen.pixel(std::uint32_t(c.x), std::uint32_t(c.y));
    char buffer[96];
    const double x = info.x + kLoupeInset;
    double y = info.y + kLoupeInset;
    const auto line = [&](const std::string& text, double indent = 0, Color color = Color::white()) {
        context.drawText(text, {x + indent, y}, kLoupeFont, color);
        y += kLoupeLine;
    };
    std::snprintf(buffer, sizeof buffer, "坐标 %lld, %lld", static_cast<long long>(c.x), static_cast<long long>(c.y));
    line(buffer);
    if (loupe.made.width > 0) {
        std::snprintf(buffer, sizeof buffer, "尺寸 %.0f × %.0f", loupe.made.width, loupe.made.height);
        line(buffer);
    } else {
        line("尺寸 —");
    }
    const Rect swatch{x, y + (kLoupeLine - kSwatchSide) / 2, kSwatchSide, kSwatchSide};
    context.fillRect(swatch, Color::srgb(colour.r / 255.0, colour.g / 255.0, colour.b / 255.0));
    Path swatchEdge = Path::rect(insetRect(swatch, -0.5, -0.5));
    context.strokePath(swatchEdge, kLoupeBorder);
    line(colorText(colour, ColorFormat::Hex), kSwatchSide + kSwatchGap);
    line("RGB(" + colorText(colour, ColorFormat::Components) + ")");
    if (_notice.empty()) {
        line(kLoupeHint, 0, Color::grey(1, 0.6));
    } else {
        line(_notice, 0, _noticeFailed ? kAnnotationColors[0] : kAccentGreen);
    }

    Path border = Path::rect(insetRect(loupe.frame, 0.5, 0.5));
    context.strokePath(border, kLoupeBorder);
    context.restore();
}

bool SelectionView::copyColor(ColorFormat format) {
    const std::optional<LoupeReading> reading = loupe();
    if (!reading) return false;
    const std::string text =
        colorText(_frozen.pixel(std::uint32_t(reading->centre.x), std::uint32_t(reading->centre.y)), format);
    PasteboardItem item;
    item.setString(text, PasteboardType::String);
    platform_.pasteboard.clearContents();
    const bool written = platform_.pasteboard.writeItem(item);
    showNotice(written ? kCopied + text : kCopyFailed, !written);
    return true;
}

void SelectionView::showNotice(std::string text, bool failed) {
    _notice = std::move(text);
    _noticeFailed = failed;
    // A later notice keeps its own full time.
    const std::uint64_t serial = ++_noticeSerial;
    platform_.scheduler.after(kNoticeTime, [this, alive = std::weak_ptr<bool>(alive_), serial] {
        if (alive.expired() || serial != _noticeSerial) return;
        _notice.clear();
        redisplayChanges();
    });
    redisplayChanges();
}

}  // namespace korvani
