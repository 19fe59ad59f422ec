/*
 * Encodes an image to PNG in memory by converting it to a QImage and letting QImageWriter write
 * through a QBuffer into a byte array, which is then copied out. A null image or a failed open or
 * write gives none.
 */
#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

#include "platform/png.h"
#include "platform/qt/qt_image.h"
#include "platform/qt/qt_runtime.h"

namespace korvani::qt {

std::optional<std::vector<std::uint8_t>> encodePNGWithQtWriter(const Image& image) {
    const QImage source = toQImage(image);
    if (source.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
    QImageWriter writer(&buffer, "png");
    if (!writer.write(source)) return std::nullopt;
    buffer.close();
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    return std::vector<std::uint8_t>(data, data + bytes.size());
}

}  // namespace korvani::qt
