// Annotation rendering at 4K: the export of a full-screen selection with many marks,
// the mosaic image, and PNG encoding through libspng and through Qt's own writer.
// Runs on the offscreen platform (QT_QPA_PLATFORM=offscreen).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "annotate/export.h"
#include "annotate/mark.h"
#include "annotate/mosaic.h"
#include "platform/png.h"
#include "platform/qt/qt_runtime.h"

namespace {

using namespace korvani;

// Paints one synthetic desktop picture and times annotation export, mosaic making and two PNG
// encoders on it. Canvas and Lcg serve only to paint that picture and to scatter the marks. The
// picture and the Graphics object are function-local statics that the benchmarks share, built on
// first use and kept until exit. The two export benchmarks run through one loop and differ only in
// marks and mosaic, so their difference is the cost of annotation.
constexpr std::uint32_t kWidth = 3840, kHeight = 2160;
// A 4K monitor at 2 pixels per point.
constexpr Rect kView{0, 0, 1920, 1080};

// Deterministic, so every run encodes the same picture.
class Lcg {
public:
    // The shift keeps the top 31 bits of the state, because the low bits of a generator modulo
    // 2^64 repeat with short periods.
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return std::uint32_t(state_ >> 33);
    }
    // n must not be zero, as the remainder would divide by it; text() checks its width before
    // subtracting for this reason.
    std::uint32_t below(std::uint32_t n) { return next() % n; }

private:
    // Each generator starts from this seed, so the picture and the marks do not depend on which of
    // them is made first.
    std::uint64_t state_ = 0x9e3779b97f4a7c15ull;
};

// Holds a reference only, so the image must outlive the canvas.
class Canvas {
public:
    explicit Canvas(Image& image) : image_(image) {}

    // Pixels outside the image are dropped. The coordinates are unsigned, so one that wrapped
    // below zero is huge and is dropped too.
    void put(std::uint32_t x, std::uint32_t y, std::uint32_t rgb) {
        if (x >= image_.width() || y >= image_.height()) return;
        const std::uint32_t v = 0xff000000u | rgb;
        std::memcpy(image_.mutableRow(y) + std::size_t(x) * 4, &v, 4);
    }

    void fill(std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h, std::uint32_t rgb) {
        for (std::uint32_t y = y0; y < y0 + h; ++y)
            for (std::uint32_t x = x0; x < x0 + w; ++x) put(x, y, rgb);
    }

    // Lines of "words": glyph-sized cells of stroke-like dark pixels on the background,
    // with anti-aliasing greys at the stroke edges, as rendered text has.
    void text(std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h, std::uint32_t ink, Lcg& rng) {
        const std::uint32_t lineHeight = 34, glyph = 16;
        // A line needs 26 rows above the bottom edge, which covers the 24 rows of a glyph cell.
        // The terminal's text area starts at 1560 and is 540 high, so lines run from 1572 to 2048,
        // fifteen in all.
        for (std::uint32_t line = y0 + 12; line + 26 < y0 + h; line += lineHeight) {
            std::uint32_t x = x0 + 16;
            // Gives each line its own length. For a width of 1700 the end falls 48 to 1683 pixels
            // from the left edge.
            const std::uint32_t end = x0 + 16 + (w > 64 ? rng.below(w - 64) : 0) + 32;
            while (x + glyph < std::min(end, x0 + w - 16)) {
                const std::uint32_t letters = 2 + rng.below(9);
                // Letters are bounded by the right margin and not by the line's end, so a word
                // begun before the end may run past it but stays in the window.
                for (std::uint32_t i = 0; i < letters && x + glyph < x0 + w - 16; ++i, x += glyph) {
                    // One number decides the whole glyph: bits 0 to 4 switch the five strokes,
                    // bits 5 to 7 pick the grey columns. A shape of 5 gives a stem at columns 3
                    // and 4, a bar at rows 13 and 14, and grey dots in column 8 on every third
                    // row.
                    const std::uint32_t shape = rng.next();
                    for (std::uint32_t gy = 4; gy < 24; ++gy)
                        for (std::uint32_t gx = 2; gx < 13; ++gx) {
                            const bool stem = (shape & 1) && (gx == 3 || gx == 4);
                            const bool stem2 = (shape & 2) && (gx == 10 || gx == 11);
                            const bool bar = (shape & 4) && (gy == 13 || gy == 14);
                            const bool top = (shape & 8) && (gy == 6 || gy == 7);
                            const bool bottom = (shape & 16) && (gy == 21 || gy == 22);
                            if (stem || stem2 || bar || top || bottom) put(x + gx, line + gy, ink);
                            else if (((shape >> 5) & 7) == gx % 8 && gy % 3 == 0) put(x + gx, line + gy, 0x9a9a9a);
                        }
                }
                x += glyph;  // the space between words
            }
        }
    }

private:
    Image& image_;
};

// A desktop: wallpaper, a panel, editor, browser and terminal windows, a photo.
Image screenPicture() {
    Image image = *Image::create(kWidth, kHeight, PixelFormat::Xrgb32);
    Canvas canvas(image);
    // One generator runs through all windows and then the photo, so changing an earlier window
    // changes everything random after it, and with it the PNG sizes.
    Lcg rng;
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            // t runs from 0 at the top left to just under 1 at the bottom right, so the colour
            // goes from (30, 60, 110) to (89, 99, 199) and no channel spills into its neighbour.
            const double t = double(x + y) / (kWidth + kHeight);
            const auto r = std::uint32_t(30 + 60 * t), g = std::uint32_t(60 + 40 * t), b = std::uint32_t(110 + 90 * t);
            canvas.put(x, y, r << 16 | g << 8 | b);
        }
    canvas.fill(0, 0, kWidth, 56, 0x2b2b2b);
    for (std::uint32_t i = 0; i < 12; ++i) canvas.fill(24 + i * 64, 12, 32, 32, 0x3060a0 + i * 0x0a0f05);

    struct Window {
        std::uint32_t x, y, w, h, background, ink;
    };
    // Painted in this order, later windows over earlier ones: the browser hides the editor's right
    // edge, and the terminal covers parts of both.
    const Window windows[] = {
        {120, 140, 1700, 1900, 0x1e1e1e, 0xd4d4d4},   // editor, dark
        {1500, 260, 2100, 1400, 0xffffff, 0x202020},  // browser, light
        {300, 1500, 1500, 600, 0x0c0c0c, 0x33dd55},   // terminal
    };
    for (const Window& w : windows) {
        // The frame goes first, two pixels larger on each side, and the title bar and body then
        // leave only its rim visible. Text comes last, since the body fill would erase it.
        canvas.fill(w.x - 2, w.y - 2, w.w + 4, w.h + 4, 0x101010);
        canvas.fill(w.x, w.y, w.w, 60, 0xe8e8e8);
        canvas.fill(w.x + w.w - 60, w.y + 18, 24, 24, 0xe05050);
        canvas.fill(w.x, w.y + 60, w.w, w.h - 60, w.background);
        canvas.text(w.x, w.y + 60, w.w, w.h - 60, w.ink, rng);
    }
    // A photograph in the browser: smooth shapes with sensor noise.
    for (std::uint32_t y = 0; y < 700; ++y)
        for (std::uint32_t x = 0; x < 1000; ++x) {
            // v lies between -2 and 2, which takes red from -20 to 260 before clamping.
            const double v = std::sin(x * 0.013) * std::cos(y * 0.021) + std::sin((x + y) * 0.004);
            const auto noise = std::uint32_t(rng.below(18));
            // The lower clamp matters because converting a negative double to unsigned is
            // undefined. The upper one leaves room for noise of up to 17: 247 still fits a byte.
            const auto r = std::uint32_t(std::clamp(120 + 70 * v, 0.0, 230.0)) + noise;
            const auto g = std::uint32_t(std::clamp(140 + 50 * std::sin(v * 2), 0.0, 230.0)) + noise;
            const auto b = std::uint32_t(std::clamp(90 - 40 * v, 0.0, 230.0)) + noise;
            canvas.put(2500 + x, 800 + y, r << 16 | g << 8 | b);
        }
    return image;
}

const Image& picture() {
    static const Image image = screenPicture();
    return image;
}

// Made on first call and not at namespace scope, because Qt painting needs the GUI runtime that
// main sets up first.
std::unique_ptr<Graphics>& graphics() {
    static std::unique_ptr<Graphics> g = qt::createGraphics();
    return g;
}

// Fifty marks of every kind spread over the screen, six of them mosaic.
std::vector<std::unique_ptr<Mark>> mixedMarks() {
    std::vector<std::unique_ptr<Mark>> marks;
    Lcg rng;
    const Color palette[] = {Color::srgb(1, 0.23, 0.19), Color::srgb(1, 0.8, 0), Color::srgb(0.2, 0.78, 0.35),
                             Color::srgb(0, 0.48, 1), Color::black(), Color::white()};
    for (int i = 0; i < 50; ++i) {
        auto m = std::make_unique<Mark>();
        // Indices 7, 15, 23, 31, 39 and 47 become mosaic; the others cycle through the five
        // remaining tools.
        m->tool = i % 8 == 7 ? std::int64_t{kToolMosaic} : 1 + i % 5;  // rectangle, ellipse, arrow, pen, text
        // Positions are in the view's points. An end can reach (2038, 1168), so some marks cross
        // the edge of the 1920x1080 view.
        m->start = {double(rng.below(1700)), double(rng.below(950))};
        m->end = {m->start.x + 40 + rng.below(300), m->start.y + 20 + rng.below(200)};
        m->color = palette[i % 6];
        if (m->tool == kToolPen) {
            m->stroke = std::make_shared<Path>();
            m->stroke->moveTo(m->start);
            // 120 segments of 2 points make a stroke 240 points wide, with almost three waves of
            // height 30 either way.
            for (int k = 1; k <= 120; ++k)
                m->stroke->lineTo({m->start.x + k * 2.0, m->start.y + 30 * std::sin(k * 0.15)});
        }
        if (m->tool == kToolText) m->text = "注意这里 Look here " + std::to_string(i);
        marks.push_back(std::move(m));
    }
    return marks;
}

// Exports the whole 4K picture as one selection, reporting the PNG's size.
void exportWholePicture(benchmark::State& state, const std::vector<std::unique_ptr<Mark>>& marks,
                        const std::optional<Image>& mosaic) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The selection is given as 3840x2160 and the view as 1920x1080, the 2 pixels per point of
        // kView.
        auto png = renderSelection(*graphics(), picture(), marks, mosaic, {0, 0, kWidth, kHeight}, kView);
        if (!png) {
            // SkipWithError does not leave the function by itself, so the return must follow
            // before png is dereferenced.
            state.SkipWithError("renderSelection gave no PNG");
            return;
        }
        bytes = png->size();
        benchmark::DoNotOptimize(png->data());
    }
    state.counters["png_bytes"] = double(bytes);
}

void BM_ExportFull4KWith50Marks(benchmark::State& state) {
    // Made before the loop, so the export's time leaves the mosaic out; BM_MakeMosaic4K measures
    // it alone.
    const std::optional<Image> mosaic = makeMosaic(*graphics(), picture(), kView.width, kView.height);
    exportWholePicture(state, mixedMarks(), mosaic);
}
// Real time is used so that work done on other threads would count as well.
BENCHMARK(BM_ExportFull4KWith50Marks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportFull4KNoMarks(benchmark::State& state) { exportWholePicture(state, {}, std::nullopt); }
BENCHMARK(BM_ExportFull4KNoMarks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MakeMosaic4K(benchmark::State& state) {
    for (auto _ : state) {
        auto mosaic = makeMosaic(*graphics(), picture(), kView.width, kView.height);
        if (!mosaic) {
            state.SkipWithError("makeMosaic gave no image");
            return;
        }
        benchmark::DoNotOptimize(mosaic->row(0));
    }
}
BENCHMARK(BM_MakeMosaic4K)->Unit(benchmark::kMillisecond)->UseRealTime();

// Encodes the same picture as the Qt writer's benchmark below, so both times and both png_bytes
// values compare directly.
void BM_EncodePNG4KSpng(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto png = encodePNG(picture());
        if (!png) {
            state.SkipWithError("encodePNG failed");
            return;
        }
        bytes = png->size();
        benchmark::DoNotOptimize(png->data());
    }
    state.counters["png_bytes"] = double(bytes);
}
BENCHMARK(BM_EncodePNG4KSpng)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodePNG4KQtWriter(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto png = qt::encodePNGWithQtWriter(picture());
        if (!png) {
            state.SkipWithError("Qt's PNG writer failed");
            return;
        }
        bytes = png->size();
        benchmark::DoNotOptimize(png->data());
    }
    state.counters["png_bytes"] = double(bytes);
}
BENCHMARK(BM_EncodePNG4KQtWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
