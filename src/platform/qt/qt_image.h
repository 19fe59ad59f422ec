#pragma once
// Our Image and Qt's QImage over the same pixels, without copying where the formats allow.
#include <QImage>
#include <optional>

#include "platform/image.h"

namespace korvani::qt {

// A read-only QImage over the image's own memory; the QImage keeps the pixels alive.
// Painting into the result detaches it, so the image is never changed behind our back.
[[nodiscard]] QImage toQImage(const Image& image);

// The QImage's pixels as an Image: opaque formats as Xrgb32, the rest as
// Rgba8888Premultiplied. Shares the QImage's buffer when it already has one of those
// formats; none for a null QImage.
[[nodiscard]] std::optional<Image> fromQImage(QImage image);

}  // namespace korvani::qt
