// One overlay frame at 4K: the selection view's whole drawing (dimming, marks inside
// the selection, outline, handles, size label) into a 3840x2160 bitmap, as the screen
// repaints it at every drag step. The view's state is set directly; the scripted
// platform stands in for everything but the painter.
#include <benchmark/benchmark.h>

#include <memory>

#include "annotate/mark.h"
#include "annotate/mosaic.h"
#include "overlay/selection_view.h"
#include "platform/fake/fake_platform.h"
#include "platform/qt/qt_platform.h"

namespace {

using namespace korvani;

void BM_OverlayFrame4KWith50Marks(benchmark::State& state) {
    auto graphics = qt::createGraphics();
    fake::FakePlatform fake(graphics.get());
    const Rect bounds{0, 0, 3840, 2160};
    auto frozen = Image::create(3840, 2160, PixelFormat::Xrgb32);
    auto view = SelectionView::initWithFrame(fake.platform(), bounds, *frozen, {});
    view->_selection = {400, 300, 3000, 1600};
    view->_mosaic = makeMosaic(*graphics, *frozen, bounds.width, bounds.height);
    for (int i = 0; i < 50; ++i) {
        auto mark = std::make_unique<Mark>();
        mark->tool = 1 + i % 6;
        mark->color = kAnnotationColors[std::size_t(i) % kAnnotationColors.size()];
        mark->start = {450.0 + i * 55, 350.0 + (i % 10) * 140};
        mark->end = {mark->start.x + 180, mark->start.y + 110};
        if (mark->tool == kToolPen) {
            mark->stroke = std::make_shared<Path>();
            mark->stroke->moveTo(mark->start);
            for (int s = 1; s <= 40; ++s) mark->stroke->lineTo({mark->start.x + s * 4.5, mark->start.y + (s % 7) * 9.0});
        }
        if (mark->tool == kToolText) mark->text = "标注 note";
        view->_marks.push_back(std::move(mark));
    }
    for (auto _ : state) {
        auto bitmap = graphics->createBitmapContext(3840, 2160);
        view->drawRect(*bitmap, bounds);
        benchmark::DoNotOptimize(bitmap->makeImage());
    }
}
BENCHMARK(BM_OverlayFrame4KWith50Marks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
