#include "platform/qt/qt_image.h"

namespace korvani::qt {

QImage toQImage(const Image& image) {
    if (image.isNull()) return {};
    const QImage::Format format = image.format() == PixelFormat::Xrgb32 ? QImage::Format_RGB32
                                                                         : QImage::Format_RGBA8888_Premultiplied;
    // The copy of the Image owns a reference to the shared pixels until Qt lets go.
    auto* keep = new Image(image);
    return QImage(
        image.row(0), int(image.width()), int(image.height()), qsizetype(image.stride()), format,
        [](void* info) { delete static_cast<Image*>(info); }, keep);
}

std::optional<Image> fromQImage(QImage image) {
    if (image.isNull()) return std::nullopt;
    PixelFormat format = PixelFormat::Rgba8888Premultiplied;
    if (image.format() == QImage::Format_RGB32) {
        format = PixelFormat::Xrgb32;
    } else if (!image.hasAlphaChannel()) {
        image = image.convertToFormat(QImage::Format_RGB32);
        format = PixelFormat::Xrgb32;
    } else if (image.format() != QImage::Format_RGBA8888_Premultiplied) {
        image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    }
    if (image.isNull()) return std::nullopt;  // the conversion could not allocate
    // bits() detaches a shared QImage, so the buffer below is ours alone.
    std::uint8_t* bits = image.bits();
    if (!bits) return std::nullopt;
    const auto width = std::uint32_t(image.width()), height = std::uint32_t(image.height());
    const auto stride = std::size_t(image.bytesPerLine());
    std::shared_ptr<std::uint8_t[]> pixels(bits, [keep = std::move(image)](std::uint8_t*) mutable { keep = QImage(); });
    return Image(std::move(pixels), width, height, stride, format);
}

}  // namespace korvani::qt
