// PNG encoding of whole 4K screens, a text-like and a photo-like one, both as the
// screen's own pixels (Xrgb32) and as the export's bitmap (premultiplied RGBA, opaque),
// reporting the file size. Qt's writer stands beside them as the reference.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <utility>

#include "platform/graphics.h"
#include "platform/png.h"
#include "platform/qt/qt_runtime.h"
#include "tools/screen_pictures.h"

namespace {

using namespace korvani;

// Times PNG encoders on generated 4K screens, each case being one kind of content in one pixel
// format. screen() builds a picture when it is first asked for and keeps it in a static map. The
// benchmark functions fetch it before handing it to encodeLoop, so building it is never timed.
// encodeLoop runs whichever encoder it is given and reports the size of the last PNG.
enum class Content { Text, Photo };

// The returned reference stays valid when more pictures are added, because a std::map does not
// move its elements.
const Image& screen(Content content, PixelFormat format) {
    static std::map<std::pair<Content, PixelFormat>, Image> images;
    // A missing key inserts an empty Image, and isNull() below takes that as the sign to fill it,
    // in place through the reference.
    auto& image = images[{content, format}];
    if (image.isNull()) {
        const bench::Picture picture =
            content == Content::Text ? bench::textPicture(3840, 2160) : bench::photoPicture(3840, 2160);
        image = *Image::create(picture.width, picture.height, format);
        for (std::uint32_t y = 0; y < picture.height; ++y) {
            std::uint8_t* row = image.mutableRow(y);
            for (std::uint32_t x = 0; x < picture.width; ++x) {
                const std::uint32_t v = picture.at(x, y);
                if (format == PixelFormat::Xrgb32) {
                    std::memcpy(row + x * 4, &v, 4);
                } else {
                    // Spells the bytes out in memory order: 0x123456 becomes 12, 34, 56, ff. With
                    // alpha at 255, premultiplied and plain colour are the same.
                    const std::uint8_t rgba[4] = {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v), 255};
                    std::memcpy(row + x * 4, rgba, 4);
                }
            }
        }
    }
    return image;
}

// The encoder's result must test as false on failure and otherwise point to something with size()
// and data().
template <typename Encode>
void encodeLoop(benchmark::State& state, const Image& image, Encode encode) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto png = encode(image);
        if (!png) {
            state.SkipWithError("the encoder gave no PNG");
            return;
        }
        bytes = png->size();
        benchmark::DoNotOptimize(png->data());
    }
    state.counters["png_bytes"] = double(bytes);
}

void BM_EncodePNG(benchmark::State& state, Content content, PixelFormat format) {
    encodeLoop(state, screen(content, format), [](const Image& image) { return encodePNG(image); });
}
BENCHMARK_CAPTURE(BM_EncodePNG, text_screen, Content::Text, PixelFormat::Xrgb32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EncodePNG, photo_screen, Content::Photo, PixelFormat::Xrgb32)->Unit(benchmark::kMillisecond)->UseRealTime();
// The bitmap cases hold the same colours as the screen cases, so a difference in time comes from
// the pixel format.
BENCHMARK_CAPTURE(BM_EncodePNG, text_bitmap, Content::Text, PixelFormat::Rgba8888Premultiplied)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_EncodePNG, photo_bitmap, Content::Photo, PixelFormat::Rgba8888Premultiplied)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_EncodePNGQtWriter(benchmark::State& state, Content content) {
    encodeLoop(state, screen(content, PixelFormat::Xrgb32), [](const Image& image) { return qt::encodePNGWithQtWriter(image); });
}
BENCHMARK_CAPTURE(BM_EncodePNGQtWriter, text_screen, Content::Text)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EncodePNGQtWriter, photo_screen, Content::Photo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
