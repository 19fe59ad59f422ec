#pragma once
// One annotation: plain data plus the one routine that draws it, shared by the
// overlay and the export so both look the same.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/color.h"
#include "platform/geometry.h"
#include "platform/graphics.h"

namespace korvani {

// The annotation tools; the toolbar's tool buttons carry the same values as tags.
enum Tool : std::int64_t {
    kToolAdjust = 0,
    kToolRectangle = 1,
    kToolEllipse = 2,
    kToolArrow = 3,
    kToolPen = 4,
    kToolText = 5,
    kToolMosaic = 6,
};

class Mark {
public:
    std::int64_t tool = kToolAdjust;
    Point start{};
    Point end{};
    std::optional<Color> color;
    // Pen only. Shared with the pen gesture, which keeps appending to it while drawing.
    std::shared_ptr<Path> stroke;
    // Text only.
    std::optional<std::string> text;

    // Draws into `context`, flipped and in view coordinates; a caller's clip stays in
    // force. `mosaic` is the overlay's mosaic image, stretched over `viewBounds`.
    void drawWithMosaic(GraphicsContext& context, const std::optional<Image>& mosaic, const Rect& viewBounds) const;
};

// The bold 18-point font of text marks and of the field they are typed in.
inline constexpr Font kTextMarkFont{18, FontWeight::Bold, false};

}  // namespace korvani
