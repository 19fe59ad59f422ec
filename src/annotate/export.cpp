#include "annotate/export.h"

#include "annotate/mosaic.h"
#include "platform/png.h"

namespace korvani {

std::optional<Image> renderSelectionImage(Graphics& graphics, const Image& frozen,
                                          const std::vector<std::unique_ptr<Mark>>& marks,
                                          const std::optional<Image>& mosaic, const Rect& pixelRect,
                                          const Rect& viewBounds) {
    std::optional<Image> crop = frozen.cropped(pixelRect);
    if (!crop) return std::nullopt;
    // Without marks the frozen pixels go to the encoder unconverted.
    if (marks.empty()) return crop;
    // With no view size there is no mapping from points to pixels.
    if (isEmpty(viewBounds)) return std::nullopt;

    std::unique_ptr<BitmapContext> context = bitmapContext(graphics, crop->width(), crop->height());
    if (!context) return std::nullopt;
    context->drawImage(*crop, {0, 0, pixelRect.width, pixelRect.height}, Interpolation::None, CompositeMode::Copy);
    crop.reset();

    // A view point (x, y) lands at (x * W / vw - px, y * H / vh - py) in the crop; line
    // widths and font sizes scale with it, so marks keep their size against the picture.
    context->translate(-pixelRect.x, -pixelRect.y);
    context->scale(double(frozen.width()) / viewBounds.width, double(frozen.height()) / viewBounds.height);
    for (const std::unique_ptr<Mark>& mark : marks)
        if (mark) mark->drawWithMosaic(*context, mosaic, viewBounds);

    std::optional<Image> image = context->makeImage();
    context.reset();
    return image;
}

std::optional<std::vector<std::uint8_t>> renderSelection(Graphics& graphics, const Image& frozen,
                                                         const std::vector<std::unique_ptr<Mark>>& marks,
                                                         const std::optional<Image>& mosaic, const Rect& pixelRect,
                                                         const Rect& viewBounds, const std::atomic<bool>* cancelled) {
    std::optional<Image> image = renderSelectionImage(graphics, frozen, marks, mosaic, pixelRect, viewBounds);
    if (!image || (cancelled && cancelled->load(std::memory_order_relaxed))) return std::nullopt;
    return cancelled ? encodePNG(*image, *cancelled) : encodePNG(*image);
}

}  // namespace korvani
