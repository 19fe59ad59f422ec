// One overlay frame at 4K: the selection view's whole drawing (dimming, marks inside
// the selection, outline, handles, size label) into a 3840x2160 bitmap, as the screen
// repaints it at every drag step. The view's state is set directly; the scripted
// platform stands in for everything but the painter.
#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "annotate/mark.h"
#include "annotate/mosaic.h"
#include "overlay/selection_view.h"
#include "platform/fake/fake_platform.h"
#include "platform/qt/qt_runtime.h"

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

// One step of a drag at 4K as the screen repaints it: the overlay of a 3840x2160
// display in the desktop toolkit's own widgets (a panel holding the frozen picture's
// image view and the selection view over it); the selection (with 50 marks in it) or
// a pen stroke moves a few points, and the window repaints what the view asked for,
// as the event loop does. Off an X server this leaves out the flush to the screen. A
// stroke starts anew every 100 steps, as a hand lifts the pen, outside the timing.
// The overlay of a 3840x2160 display in the desktop toolkit's own widgets: a panel
// holding the frozen picture's image view and the selection view over it, with the
// scripted platform for everything but the painter and the widgets.
struct Overlay4K {
    Overlay4K()
        : graphics(qt::createGraphics()),
          toolkit(qt::createToolkit()),
          fake(graphics.get()),
          platform(withDesktopWidgets(fake.platform())),
          frozen(Image::create(3840, 2160, PixelFormat::Xrgb32)),
          panel(toolkit->createPanel(bounds)),
          content(toolkit->createView(bounds)),
          picture(toolkit->createImageView(bounds)),
          view(SelectionView::initWithFrame(platform, bounds, *frozen, {})) {
        picture->setImage(*frozen, {bounds.width, bounds.height});
        panel->setContentView(*content);
        content->addSubview(*picture);
        content->addSubview(view->view());
    }
    Platform withDesktopWidgets(const Platform& base) {
        return {base.application, base.displays, base.capture, base.pasteboard, base.dialogs, base.defaults,
                base.files,       base.scheduler, base.hotKeys, base.statusBar, *toolkit, *graphics,
                base.textRecognizer};
    }

    const Rect bounds{0, 0, 3840, 2160};
    std::unique_ptr<Graphics> graphics;
    std::unique_ptr<Toolkit> toolkit;
    fake::FakePlatform fake;
    Platform platform;
    std::optional<Image> frozen;
    std::unique_ptr<Panel> panel;
    std::unique_ptr<View> content;
    std::unique_ptr<ImageView> picture;
    std::unique_ptr<SelectionView> view;
};

void dragFrames(benchmark::State& state, bool pen) {
    Overlay4K overlay;
    const std::unique_ptr<SelectionView>& view = overlay.view;
    const std::unique_ptr<Panel>& panel = overlay.panel;
    view->_selection = {400, 300, 1800, 1100};
    for (int i = 0; i < 50; ++i) {
        auto mark = std::make_unique<Mark>();
        mark->tool = 1 + i % 4;
        mark->color = kAnnotationColors[std::size_t(i) % kAnnotationColors.size()];
        mark->start = {450.0 + (i % 10) * 150, 350.0 + (i / 10) * 180};
        mark->end = {mark->start.x + 120, mark->start.y + 90};
        if (mark->tool == kToolPen) {
            mark->stroke = std::make_shared<Path>();
            mark->stroke->moveTo(mark->start);
            for (int s = 1; s <= 40; ++s) mark->stroke->lineTo({mark->start.x + s * 3, mark->start.y + (s % 7) * 9.0});
        }
        view->_marks.push_back(std::move(mark));
    }
    view->refresh();
    panel->orderFrontRegardless();
    QCoreApplication::processEvents();
    auto at = [](double x, double y) {
        MouseEvent e;
        e.locationInWindow = {x, y};
        e.clickCount = 1;
        return e;
    };
    if (pen) view->_tool = kToolPen;
    view->mouseDown(at(1000, 800));  // inside the selection: a move, or a stroke
    QCoreApplication::processEvents();
    double x = 1000, step = 4;
    std::int64_t frames = 0;
    for (auto _ : state) {
        if (pen && frames % 100 == 99) {
            state.PauseTiming();
            view->mouseUp(at(x, 800));
            view->undoMark();
            view->mouseDown(at(x, 800));
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
        x += step;
        if (x > 1600 || x < 1000) step = -step;
        view->mouseDragged(at(x, 800 + double(frames % 5) * 3));
        QCoreApplication::processEvents();
        ++frames;
    }
    view->mouseUp(at(x, 800));
    panel->orderOut();
}

void BM_OverlayDragSelection4KWith50Marks(benchmark::State& state) { dragFrames(state, false); }
BENCHMARK(BM_OverlayDragSelection4KWith50Marks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OverlayDragPenStroke4KWith50Marks(benchmark::State& state) { dragFrames(state, true); }
BENCHMARK(BM_OverlayDragPenStroke4KWith50Marks)->Unit(benchmark::kMillisecond)->UseRealTime();

// The loupe following the pointer at 4K, before a selection, as the screen repaints it:
// each step asks for the loupe where it was and where it is, nothing more.
void BM_OverlayLoupeFollowsPointer4K(benchmark::State& state) {
    Overlay4K overlay;
    const std::unique_ptr<SelectionView>& view = overlay.view;
    const std::unique_ptr<Panel>& panel = overlay.panel;
    panel->orderFrontRegardless();
    QCoreApplication::processEvents();
    double x = 1000, step = 3;
    std::int64_t frames = 0;
    for (auto _ : state) {
        x += step;
        if (x > 2600 || x < 1000) step = -step;
        MouseEvent e;
        e.locationInWindow = {x, 900 + double(frames % 5) * 2};
        view->mouseMoved(e);
        QCoreApplication::processEvents();
        ++frames;
    }
    if (!view->loupe()) state.SkipWithError("no loupe was shown");
    panel->orderOut();
}
BENCHMARK(BM_OverlayLoupeFollowsPointer4K)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
