#pragma once
// The selection of one overlay as PNG data at the frozen picture's full resolution.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "annotate/mark.h"
#include "platform/graphics.h"
#include "platform/image.h"

namespace korvani {

// Crops `frozen` to `pixelRect` (image pixels, top-left origin, integral and inside
// the image) and draws `marks` over it in list order with the geometry they have in
// a view of `viewBounds`, scaled to the picture's pixels. Without marks the crop is
// encoded as it is. None on any failure, and soon after `cancelled` is set when it is
// given; nothing stays allocated.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> renderSelection(Graphics& graphics, const Image& frozen,
                                                                      const std::vector<std::unique_ptr<Mark>>& marks,
                                                                      const std::optional<Image>& mosaic,
                                                                      const Rect& pixelRect, const Rect& viewBounds,
                                                                      const std::atomic<bool>* cancelled = nullptr);

// The same picture before it is encoded; without marks it shares the frozen pixels.
[[nodiscard]] std::optional<Image> renderSelectionImage(Graphics& graphics, const Image& frozen,
                                                        const std::vector<std::unique_ptr<Mark>>& marks,
                                                        const std::optional<Image>& mosaic, const Rect& pixelRect,
                                                        const Rect& viewBounds);

}  // namespace korvani
