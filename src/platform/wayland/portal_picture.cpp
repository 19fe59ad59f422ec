#include "platform/wayland/portal_picture.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/qt/qt_image.h"

namespace korvani::wayland {

namespace {

// Each k x k block averaged into one pixel: undoes an upscale by the whole number k.
QImage shrinkBy(const QImage& piece, int k) {
    QImage out(piece.width() / k, piece.height() / k, QImage::Format_RGB32);
    const int n = k * k;
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < k; ++dy) {
                const auto* in = reinterpret_cast<const QRgb*>(piece.constScanLine(y * k + dy)) + x * k;
                for (int dx = 0; dx < k; ++dx) {
                    r += qRed(in[dx]);
                    g += qGreen(in[dx]);
                    b += qBlue(in[dx]);
                }
            }
            row[x] = qRgb((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n);
        }
    }
    return out;
}

}  // namespace

std::vector<OutputCut> cutLayout(QSize picture, const std::vector<OutputPlacement>& outputs) {
    std::vector<OutputCut> cuts;
    if (picture.isEmpty() || outputs.empty()) return cuts;
    QRect layout;
    for (const OutputPlacement& o : outputs) layout = layout.united(o.geometry);
    if (layout.isEmpty()) return cuts;
    // The picture's own scale, which is its highest output's: that output's part is
    // its device pixels, whatever the window system says its scale is.
    const double scale = double(picture.width()) / layout.width();
    // Both axes must agree on the scale, to within a pixel of rounding.
    if (std::abs(layout.height() * scale - picture.height()) > 1.0) return cuts;

    for (const OutputPlacement& o : outputs) {
        const QRect source(int(std::lround((o.geometry.x() - layout.x()) * scale)),
                           int(std::lround((o.geometry.y() - layout.y()) * scale)),
                           int(std::lround(o.geometry.width() * scale)), int(std::lround(o.geometry.height() * scale)));
        OutputCut cut{o.displayNumber, source.intersected(QRect(QPoint(0, 0), picture))};
        // An output of a lower scale comes upscaled. By a whole factor its blocks are
        // undone exactly; by any other its own pixels are beyond recovery, and the
        // portal's are kept rather than resampled a second time.
        const double factor = scale / o.scale;
        const int k = int(std::lround(factor));
        if (k >= 2 && std::abs(factor - k) < 0.01 && cut.source.width() % k == 0 && cut.source.height() % k == 0)
            cut.shrink = k;
        cuts.push_back(cut);
    }
    return cuts;
}

std::map<std::uint32_t, QImage> splitComposite(const QImage& composite, const std::vector<OutputPlacement>& outputs) {
    std::map<std::uint32_t, QImage> out;
    if (composite.isNull()) return out;
    for (const OutputCut& cut : cutLayout(composite.size(), outputs)) {
        QImage piece = composite.copy(cut.source).convertToFormat(QImage::Format_RGB32);
        if (cut.shrink > 1) piece = shrinkBy(piece, cut.shrink);
        out.emplace(cut.displayNumber, std::move(piece));
    }
    return out;
}

namespace {

std::vector<PngPart> partsOf(const std::vector<OutputCut>& cuts, std::vector<std::uint32_t>* numbers = nullptr) {
    std::vector<PngPart> parts;
    for (const OutputCut& cut : cuts) {
        if (cut.source.isEmpty()) continue;
        parts.push_back({std::uint32_t(cut.source.x()), std::uint32_t(cut.source.y()), std::uint32_t(cut.source.width()),
                         std::uint32_t(cut.source.height()), std::uint32_t(cut.shrink)});
        if (numbers) numbers->push_back(cut.displayNumber);
    }
    return parts;
}

}  // namespace

PngMemory readyForPortalPicture(const std::vector<OutputPlacement>& outputs) {
    QRect layout;
    double scale = 0;
    for (const OutputPlacement& o : outputs) {
        layout = layout.united(o.geometry);
        scale = std::max(scale, o.scale);
    }
    const QSize picture(int(std::lround(layout.width() * scale)), int(std::lround(layout.height() * scale)));
    const std::vector<PngPart> parts = partsOf(cutLayout(picture, outputs));
    if (parts.empty()) return {};
    return PngMemory::ready(std::uint32_t(picture.width()), std::uint32_t(picture.height()), parts);
}

PortalPictures decodePortalPicture(std::span<const std::uint8_t> file, const std::vector<OutputPlacement>& outputs,
                                   PngMemory memory) {
    PortalPictures out;
    PngFile png;
    const PngOutcome read = readPng(file, png);
    if (read == PngOutcome::Broken) {
        out.fault = PictureFault::NoPicture;
        return out;
    }
    if (read == PngOutcome::Decoded) {
        const std::vector<OutputCut> cuts = cutLayout(QSize(int(png.width), int(png.height)), outputs);
        if (cuts.empty()) {
            out.fault = PictureFault::NotTheLayout;
            return out;
        }
        std::vector<std::uint32_t> numbers;
        const std::vector<PngPart> parts = partsOf(cuts, &numbers);
        std::vector<Image> pictures;
        switch (decodePngParts(png, parts, pictures, std::move(memory))) {
        case PngOutcome::Decoded:
            for (std::size_t i = 0; i < numbers.size(); ++i) out.pictures.insert_or_assign(numbers[i], std::move(pictures[i]));
            return out;
        case PngOutcome::Broken: out.fault = PictureFault::NoPicture; return out;
        case PngOutcome::Unusual: break;
        }
    }
    QImage composite;
    if (!composite.loadFromData(file.data(), int(file.size()))) {
        out.fault = PictureFault::NoPicture;
        return out;
    }
    const auto pieces = splitComposite(composite, outputs);
    if (pieces.empty()) {
        out.fault = PictureFault::NotTheLayout;
        return out;
    }
    // A part that cannot be made (empty, or out of memory) is left out, which fails the freeze.
    for (const auto& [number, piece] : pieces)
        if (auto image = qt::fromQImage(piece)) out.pictures.insert_or_assign(number, std::move(*image));
    return out;
}

}  // namespace korvani::wayland
