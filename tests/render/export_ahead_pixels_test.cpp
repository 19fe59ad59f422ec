// What a command of the overlay hands on when the PNG was encoded ahead, on the
// scripted clock with the desktop painter: the ready bytes after the selection and
// marks stayed still, and always the pixels of the state the command was given in,
// whatever changed a moment before and whatever the worker was doing meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "annotate/export.h"
#include "logic/overlay_fixture.h"
#include "platform/png.h"
#include "platform/qt/qt_runtime.h"

namespace korvani {
namespace {

using namespace std::chrono_literals;

// The desktop painter, counting the bitmaps made: with marks, one per encode.
class CountingGraphics : public Graphics {
public:
    std::unique_ptr<BitmapContext> createBitmapContext(std::uint32_t width, std::uint32_t height) override {
        ++contexts;
        return real_->createBitmapContext(width, height);
    }
    std::atomic<int> contexts{0};

private:
    std::unique_ptr<Graphics> real_ = qt::createGraphics();
};

class ExportAheadPixelsTest : public OverlayTest {
protected:
    ExportAheadPixelsTest() : OverlayTest(&graphics) {}

    // A 400 x 300 point display of 800 x 600 pixels with a selection dragged on it.
    void open() {
        makeViewOver(patternImage(800, 600), {0, 0, 400, 300});
        dragFromTo({40, 40}, {240, 200});
        ASSERT_FALSE(isEmpty(view->_selection));
    }
    void drawRectangle(Point from, Point to) {
        view->_tool = kToolRectangle;
        dragFromTo(from, to);
        view->_tool = kToolAdjust;
    }
    // The PNG of the overlay's state now, encoded afresh.
    std::optional<Image> freshPicture() {
        const auto png = renderSelection(graphics, view->_frozen, view->_marks, view->_mosaic,
                                         view->pixelRect(view->_selection), view->view().bounds());
        return png ? decodePNG(*png) : std::nullopt;
    }

    CountingGraphics graphics;
};

TEST_F(ExportAheadPixelsTest, CommandsHandOnThePixelsOfTheCurrentState) {
    using Step = std::function<void()>;
    struct Case {
        const char* name;
        int kind;
        Step change;                  // after the encode ahead; none for no change
        Milliseconds stillAfter{0};   // between the change and the command
        bool workerDuringCommand = false;  // the encode ahead runs on a thread meanwhile
        int encodesAtCommand = -1;    // the encodes the command makes itself; -1: not counted
        Step prepare = nullptr;       // before the encode ahead, after the two marks
    };
    const Step addMark = [this] { drawRectangle({150, 120}, {200, 160}); };
    const Step moveSelection = [this] { dragFromTo({60, 180}, {75, 170}); };
    const Step undo = [this] { view->undoMark(); };
    const Step redo = [this] { view->redoMark(); };
    const Step openField = [this] {
        openText("Hi");
        view->_draft->start = {70, 150};
        view->_draft->color = kAnnotationColors[0];
    };
    const Step typeText = [this, openField] {
        openField();
        view->finishText(true);
    };
    const Step recolour = [this] {
        press({60, 60});  // on the first mark's outline: picks it
        release({60, 60});
        view->nextColor();
    };
    const Case cases[] = {
        {"copy long after stillness", kExportCopy, nullptr, 0ms, false, 0},
        {"save long after stillness", kExportSave, nullptr, 0ms, false, 0},
        {"copy path long after stillness", kExportCopyPath, nullptr, 0ms, false, 0},
        // Counted from the encode ahead on: one, by the worker or by the copy.
        {"copy while the encode ahead runs", kExportCopy, nullptr, 0ms, true, 1},
        {"copy right after a mark was added", kExportCopy, addMark, 0ms, false, 1},
        {"copy right after the selection moved", kExportCopy, moveSelection, 0ms, false, 1},
        {"copy right after undo", kExportCopy, undo, 0ms, false, 1},
        {"copy right after redo", kExportCopy, redo, 0ms, false, 1, undo},
        {"copy right after a text was typed", kExportCopy, typeText, 0ms, false, 1},
        {"copy while a text is being typed: the copy commits it", kExportCopy, openField, 0ms, false, 1},
        // The text drawn by the worker's painter, off the main thread.
        {"copy once a typed text was still", kExportCopy, typeText, 400ms, false, 0},
        {"copy right after the picked mark was recoloured", kExportCopy, recolour, 0ms, false, 1},
        {"copy 100 ms after a change", kExportCopy, addMark, 100ms, false, 1},
        {"copy once the changed state was still", kExportCopy, addMark, 400ms, false, 0},
        {"copy right after a change while the old encode runs", kExportCopy, moveSelection, 0ms, true},
        {"save right after undo while the old encode runs", kExportSave, undo, 0ms, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        drawRectangle({60, 60}, {120, 100});
        drawRectangle({130, 70}, {180, 130});
        if (c.prepare) c.prepare();
        const int beforeAhead = graphics.contexts;
        fake.scheduler().advance(400ms);
        std::thread worker;
        if (c.workerDuringCommand) {
            worker = fake.scheduler().runBackgroundOnThread();
        } else {
            fake.scheduler().runBackgroundOnThread().join();
        }
        std::optional<Image> stale;
        if (c.change) {
            stale = freshPicture();
            c.change();
            if (c.stillAfter > 0ms) {
                fake.scheduler().advance(c.stillAfter);
                fake.scheduler().runBackgroundOnThread().join();
            }
        }
        const int before = graphics.contexts;
        switch (c.kind) {
        case kExportSave: view->saveSelection(); break;
        case kExportCopyPath: view->copyPath(); break;
        default: view->copySelection(); break;
        }
        if (worker.joinable()) worker.join();
        if (c.encodesAtCommand >= 0) {
            EXPECT_EQ(graphics.contexts - (c.workerDuringCommand ? beforeAhead : before), c.encodesAtCommand);
        }

        ASSERT_EQ(finishes.size(), 1u);
        EXPECT_EQ(finishes[0].kind, c.kind);
        ASSERT_TRUE(finishes[0].png);
        const std::optional<Image> delivered = decodePNG(*finishes[0].png);
        const std::optional<Image> current = freshPicture();
        ASSERT_TRUE(delivered && current);
        EXPECT_EQ(delivered->width(), 400u);
        EXPECT_TRUE(delivered->samePixels(*current)) << "the pixels of the state the command was given in";
        if (stale) {
            EXPECT_FALSE(delivered->samePixels(*stale)) << "the change shows in the picture";
        }
    }
}

TEST_F(ExportAheadPixelsTest, AnOverlayEndedWhileItsEncodeRunsGoesQuietly) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        open();
        drawRectangle({60, 60}, {120, 100});
        fake.scheduler().advance(400ms);
        std::thread worker = fake.scheduler().runBackgroundOnThread();
        view.reset();
        worker.join();
        EXPECT_TRUE(finishes.empty());
        fake.scheduler().advance(1000ms);
        EXPECT_EQ(fake.scheduler().pendingBackground(), 0u);
    }
}

}  // namespace
}  // namespace korvani
