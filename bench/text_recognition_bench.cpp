// Copying the text of a selection: what the press costs the main thread (the
// selection's picture made and encoded, as for a copy) and what the reading costs
// the worker (decoding, preparing, Tesseract), for a line, a block and a whole screen
// of 13-pixel text at scale 1.
#include <benchmark/benchmark.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <memory>
#include <vector>

#include "annotate/export.h"
#include "platform/png.h"
#include "platform/qt/qt_image.h"
#include "platform/qt/qt_runtime.h"
#include "platform/tesseract/screen_text.h"
#include "platform/tesseract/tesseract_recognizer.h"

namespace {

using namespace korvani;

// Lines of mixed text, as a window full of it shows them.
Image textScreen(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0xfa, 0xfa, 0xfa));
    QPainter painter(&image);
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei")});
    // A size in pixels keeps the text 13 pixels high whatever the screen's DPI.
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(QColor(0x1f, 0x23, 0x28));
    const QString lines[] = {
        QStringLiteral("截图完成后可以识别选区中的文字并复制到剪贴板，不经过网络。"),
        QStringLiteral("The quick brown fox jumps over the lazy dog 2024: copy the text."),
        QStringLiteral("使用 Tesseract 识别中文和 English 混合的文本，版本 5.3.0"),
    };
    int n = 0;
    // y is the baseline, and the 6 rows kept below it leave room for descenders. A height of 30
    // gives one line, 480 gives 21 and 1080 gives 48.
    for (int y = 20; y + 6 < height; y += 22) {
        // A column needs 400 pixels to its right. Widths of 600 and 800 hold one column, 1920
        // holds three, at 16, 636 and 1256. With three columns each one repeats a single sentence,
        // as n advances by three per row.
        for (int x = 16; x + 400 < width; x += 620) painter.drawText(QPoint(x, y), lines[n++ % 3]);
    }
    // Painting must be finished before the image is read for the conversion.
    painter.end();
    return *qt::fromQImage(image);
}

struct Size2 {
    int width, height;
};
constexpr Size2 kLine{600, 30}, kBlock{800, 480}, kScreen{1920, 1080};

// Picture, Graphics and the empty mark list are made before the loop, so only renderSelection is
// timed. Selection and view are the same rectangle, which makes one point one pixel.
void BM_PressOnTheMainThread(benchmark::State& state, Size2 size) {
    const Image frozen = textScreen(size.width, size.height);
    std::unique_ptr<Graphics> graphics = qt::createGraphics();
    const std::vector<std::unique_ptr<Mark>> marks;
    const Rect all{0, 0, double(size.width), double(size.height)};
    for (auto _ : state) benchmark::DoNotOptimize(renderSelection(*graphics, frozen, marks, std::nullopt, all, all));
}

void BM_ReadingOnTheWorker(benchmark::State& state, Size2 size) {
    const Image frozen = textScreen(size.width, size.height);
    // Encoded once outside the loop, while decoding stays inside it, since the worker's share
    // begins with the PNG.
    const std::vector<std::uint8_t> png = *encodePNG(frozen);
    std::unique_ptr<TextRecognizer> recognizer = tesseract::createTesseractRecognizer();
    std::size_t characters = 0;
    for (auto _ : state) {
        const RecognizedText read = recognizer->recognize(*decodePNG(png), 1);
        // Keeps the last reading's size, so a run that recognised nothing shows as 0 in the
        // counter.
        characters = read.text.size();
    }
    state.counters["text_bytes"] = double(characters);
}

// Times the preparing step alone, to set against the whole reading of the same screen.
void BM_Preparing(benchmark::State& state, Size2 size) {
    const Image frozen = textScreen(size.width, size.height);
    for (auto _ : state) benchmark::DoNotOptimize(tesseract::prepareScreenText(frozen, 1));
}

}  // namespace

BENCHMARK_CAPTURE(BM_PressOnTheMainThread, line, kLine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PressOnTheMainThread, block, kBlock)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PressOnTheMainThread, screen, kScreen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Preparing, screen, kScreen)->Unit(benchmark::kMillisecond)->UseRealTime();
// The iteration counts are fixed, falling from 5 to 2 as the picture grows, so the library does
// not choose them by running time.
BENCHMARK_CAPTURE(BM_ReadingOnTheWorker, line, kLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_ReadingOnTheWorker, block, kBlock)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_ReadingOnTheWorker, screen, kScreen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
