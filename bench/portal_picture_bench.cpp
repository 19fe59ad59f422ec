// The desktop portal's one PNG of two outputs (7680x2160: a 4K output at scale 2
// beside a 1080p one at scale 1, upscaled in the picture) made into each output's
// picture: straight from the file, beside Qt's reader and the cut by layout (what is
// done when the file is of another kind), and into memory made ready ahead as the
// program does while the portal works. The files are written as grim writes them
// for the portal (libpng's adaptive filters, zlib level 6): a plain background, a
// text-like screen and a photo-like one.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>

#include <cstring>
#include <map>
#include <vector>

#include "platform/qt/qt_image.h"
#include "platform/wayland/portal_picture.h"
#include "tools/screen_pictures.h"

namespace {

using namespace korvani;
using namespace korvani::wayland;

enum class Content { Plain, Text, Photo };

const std::vector<OutputPlacement> kLayout = {{1, QRect(0, 0, 1920, 1080), 2}, {2, QRect(1920, 0, 1920, 1080), 1}};

const std::vector<std::uint8_t>& portalFile(Content content, bool alpha) {
    static std::map<std::pair<Content, bool>, std::vector<std::uint8_t>> files;
    auto& file = files[{content, alpha}];
    if (file.empty()) {
        QImage picture(7680, 2160, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (content == Content::Plain) {
            picture.fill(QColor(45, 95, 138));
        } else {
            const bench::Picture p =
                content == Content::Text ? bench::textPicture(7680, 2160) : bench::photoPicture(7680, 2160);
            for (int y = 0; y < 2160; ++y) std::memcpy(picture.scanLine(y), &p.pixels[std::size_t(y) * 7680], 7680 * 4);
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        file.assign(png.begin(), png.end());
    }
    return file;
}

void BM_PortalPicture(benchmark::State& state, Content content, bool alpha) {
    const auto& file = portalFile(content, alpha);
    for (auto _ : state) {
        PortalPictures cut = decodePortalPicture(file, kLayout);
        if (cut.fault || cut.pictures.size() != 2) {
            state.SkipWithError("no pictures");
            return;
        }
        benchmark::DoNotOptimize(cut.pictures.at(2).row(0));
    }
    state.counters["png_bytes"] = double(file.size());
}

// As it runs in the program: the memory made ready while the portal works.
void BM_PortalPictureIntoReadyMemory(benchmark::State& state, Content content, bool alpha) {
    const auto& file = portalFile(content, alpha);
    for (auto _ : state) {
        state.PauseTiming();
        PngMemory memory = readyForPortalPicture(kLayout);
        state.ResumeTiming();
        PortalPictures cut = decodePortalPicture(file, kLayout, std::move(memory));
        if (cut.fault || cut.pictures.size() != 2) {
            state.SkipWithError("no pictures");
            return;
        }
        benchmark::DoNotOptimize(cut.pictures.at(2).row(0));
    }
}

void BM_PortalPictureQtReader(benchmark::State& state, Content content, bool alpha) {
    const auto& file = portalFile(content, alpha);
    for (auto _ : state) {
        const QImage composite = QImage::fromData(file.data(), int(file.size()));
        FrozenPictures pictures;
        for (const auto& [number, piece] : splitComposite(composite, kLayout))
            if (auto image = qt::fromQImage(piece)) pictures.insert_or_assign(number, std::move(*image));
        if (pictures.size() != 2) {
            state.SkipWithError("no pictures");
            return;
        }
        benchmark::DoNotOptimize(pictures.at(2).row(0));
    }
}

#define KORVANI_PORTAL_BENCH(name, content, alpha)                                                            \
    BENCHMARK_CAPTURE(BM_PortalPicture, name, content, alpha)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK_CAPTURE(BM_PortalPictureIntoReadyMemory, name, content, alpha)                                  \
        ->Unit(benchmark::kMillisecond)                                                                       \
        ->UseRealTime();                                                                                      \
    BENCHMARK_CAPTURE(BM_PortalPictureQtReader, name, content, alpha)->Unit(benchmark::kMillisecond)->UseRealTime()

KORVANI_PORTAL_BENCH(plain_rgb, Content::Plain, false);
KORVANI_PORTAL_BENCH(plain_rgba, Content::Plain, true);
KORVANI_PORTAL_BENCH(text_rgb, Content::Text, false);
KORVANI_PORTAL_BENCH(photo_rgb, Content::Photo, false);

}  // namespace
