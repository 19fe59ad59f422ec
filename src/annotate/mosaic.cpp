/*
 * Shrinks a frozen image to one pixel per 12-point block of the view, so that stretching the
 * result over the view again shows the blocks.
 */
#include "annotate/mosaic.h"

#include <cmath>
#include <limits>

namespace korvani {
namespace {

// ceil(points / 12), at least 1; none when it does not fit a pixel count.
std::optional<std::uint32_t> blockCount(double points) {
    // A partly covered last block still gets its own pixel: 1920 points give 160 blocks, 1925 give
    // 161.
    const double blocks = std::ceil(points / kMosaicBlock);
    if (!(blocks >= 1)) return 1;  // also catches NaN
    // This has to come before the cast, because converting a double beyond the integer's range is
    // undefined behaviour.
    if (blocks > double(std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
    return std::uint32_t(blocks);
}

}  // namespace

std::unique_ptr<BitmapContext> bitmapContext(Graphics& graphics, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return nullptr;
    return graphics.createBitmapContext(width, height);
}

std::optional<Image> makeMosaic(Graphics& graphics, const Image& frozen, double width, double height) {
    if (frozen.isNull()) return std::nullopt;
    const std::optional<std::uint32_t> cw = blockCount(width), ch = blockCount(height);
    if (!cw || !ch) return std::nullopt;
    std::unique_ptr<BitmapContext> context = bitmapContext(graphics, *cw, *ch);
    if (!context) return std::nullopt;
    context->drawImage(frozen, {0, 0, double(*cw), double(*ch)}, Interpolation::High, CompositeMode::Copy);
    return context->makeImage();
}

}  // namespace korvani
