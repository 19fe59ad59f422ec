#pragma once
// The desktop portal's one picture of every output, cut into the outputs' own pictures.
#include <QImage>
#include <QRect>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "platform/capture.h"
#include "platform/wayland/png_parts.h"

namespace korvani::wayland {

// One output as the layout places it: logical geometry (points) and the scale the
// window system gives it (Qt 6.4 rounds a fractional one up to a whole number).
struct OutputPlacement {
    std::uint32_t displayNumber = 0;
    QRect geometry;
    double scale = 1;
};

// Where one output lies in a picture of the whole layout (clipped to the picture),
// and the whole factor by which its part is upscaled there that is to be undone (1:
// none).
struct OutputCut {
    std::uint32_t displayNumber = 0;
    QRect source;
    int shrink = 1;
};

// The picture's scale is its width over the layout's, and each output's part is
// taken at it, never resampled: the highest output's part is its own device pixels.
// A lower output whose part is upscaled by a whole factor has it averaged back block
// by block; at any other factor it keeps the picture's pixels. Empty when the picture
// does not have the layout's proportions.
[[nodiscard]] std::vector<OutputCut> cutLayout(QSize picture, const std::vector<OutputPlacement>& outputs);

// The picture cut as cutLayout says, each part as RGB32.
[[nodiscard]] std::map<std::uint32_t, QImage> splitComposite(const QImage& composite,
                                                             const std::vector<OutputPlacement>& outputs);

enum class PictureFault { NoPicture, NotTheLayout };

struct PortalPictures {
    FrozenPictures pictures;  // an output whose part is empty is left out
    std::optional<PictureFault> fault;
};

// Memory for decoding the picture the portal is expected to give of the layout: at
// its highest output's scale, cut as cutLayout says. Made ready now, on threads.
[[nodiscard]] PngMemory readyForPortalPicture(const std::vector<OutputPlacement>& outputs);

// The portal's file as every output's picture. A PNG of the kind screenshot tools
// write goes straight into the outputs' pictures (into `memory` where it fits);
// anything else through Qt's readers and splitComposite, with the same pixels. A
// damaged PNG is no picture.
[[nodiscard]] PortalPictures decodePortalPicture(std::span<const std::uint8_t> file,
                                                 const std::vector<OutputPlacement>& outputs, PngMemory memory = {});

}  // namespace korvani::wayland
