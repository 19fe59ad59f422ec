// A picked mark's handles, painted by the desktop painter: on the overlay they show,
// in the exported picture they never do, at a scale of 2 pixels per point.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "annotate/mark_geometry.h"
#include "logic/overlay_fixture.h"
#include "platform/png.h"
#include "platform/qt/qt_runtime.h"

namespace korvani {
namespace {

using Rgba = Image::Rgba;

constexpr double kWidth = 400, kHeight = 300;
const Rect kSelection{50, 50, 300, 200};

// All three channels must be high, so neither the red of a mark (255, 0, 0) nor the blue fill
// beneath the overlay counts. The margin allows for slightly blended pixels.
bool isWhite(const Rgba& p) { return p.r > 240 && p.g > 240 && p.b > 240; }

// Compares two outputs of one view: the overlay painted into a bitmap and the PNG that copying the
// selection delivers.
class PickedMarkTest : public OverlayTest {
protected:
    PickedMarkTest() : OverlayTest(&graphics()) {}

    // Made once the GUI runtime is up, after main has started.
    static Graphics& graphics() {
        static std::unique_ptr<Graphics> shared = qt::createGraphics();
        return *shared;
    }

    void SetUp() override {
        // 2 pixels per point, as on a HiDPI monitor.
        makeView({kWidth, kHeight}, {}, {2 * kWidth, 2 * kHeight});
        view->_selection = kSelection;
        view->refresh();
    }

    // The overlay over its picture, at 1 pixel per point.
    Image drawOverlay() {
        // One pixel per point lets a handle's position be used directly as a pixel's, unlike in
        // the exported picture.
        auto context = graphics().createBitmapContext(std::uint32_t(kWidth), std::uint32_t(kHeight));
        EXPECT_TRUE(context);
        if (!context) return {};
        context->fillRect({0, 0, kWidth, kHeight}, Color::srgb(0.2, 0.4, 0.6));
        view->drawRect(*context, {0, 0, kWidth, kHeight});
        auto image = context->makeImage();
        return image ? *image : Image();
    }

    Image copied() {
        // Emptied first, so that exactly one entry afterwards must come from this copy.
        finishes.clear();
        view->copySelection();
        EXPECT_EQ(finishes.size(), 1u);
        if (finishes.empty() || !finishes[0].png) return {};
        std::optional<Image> image = decodePNG(*finishes[0].png);
        EXPECT_TRUE(image);
        return image ? *image : Image();
    }
};

Mark redMark(std::int64_t tool, Point start, Point end) {
    Mark m;
    m.tool = tool;
    m.start = start;
    m.end = end;
    // A mosaic keeps the colour a new Mark starts with.
    if (tool != kToolMosaic) m.color = Color::srgb(1, 0, 0);
    if (tool == kToolPen) {
        // The stroke runs along the top and then down: for (100, 100) to (250, 200) it turns at
        // (250, 100). The point (175, 100) used to grab it is on the first leg.
        m.stroke = std::make_shared<Path>();
        m.stroke->moveTo(start);
        m.stroke->lineTo({end.x, start.y});
        m.stroke->lineTo(end);
    }
    if (tool == kToolText) m.text = "Korvani 标注";
    return m;
}

TEST_F(PickedMarkTest, HandlesShowOnTheOverlayAndNeverInTheExportedPicture) {
    struct Case {
        const char* name;
        Mark mark;
        // A point where a click picks the mark, such as the middle of the rectangle's top side or
        // the rightmost point of the ellipse.
        Point grab;
    };
    const Case cases[] = {
        {"rectangle", redMark(kToolRectangle, {100, 100}, {250, 200}), {175, 100}},
        {"ellipse", redMark(kToolEllipse, {100, 100}, {250, 200}), {250, 150}},
        {"arrow", redMark(kToolArrow, {100, 200}, {250, 100}), {175, 150}},
        {"pen", redMark(kToolPen, {100, 100}, {250, 200}), {175, 100}},
        {"text", redMark(kToolText, {120, 120}, {120, 120}), {130, 130}},
        {"mosaic", redMark(kToolMosaic, {100, 100}, {250, 200}), {175, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework has already called this once. Calling it again gives each case a new
        // view, so no earlier mark or pick remains and the mark added next has index 0.
        SetUp();
        // The view gets a copy, so the case's own mark stays as drawn and can be asked for its
        // handles later.
        view->_marks.push_back(std::make_unique<Mark>(c.mark));
        // Both plain images must be taken before the click, as they are what the picked state is
        // compared with.
        const Image plainOverlay = drawOverlay();
        const Image plainPicture = copied();
        ASSERT_FALSE(plainPicture.isNull());

        press(c.grab);
        // Released where it was pressed, so the mark is picked without moving and the handles
        // worked out from the case's mark still match.
        release(c.grab);
        ASSERT_EQ(view->_picked, std::optional<std::size_t>(0));
        const Image pickedOverlay = drawOverlay();
        EXPECT_FALSE(pickedOverlay.samePixels(plainOverlay)) << "the pick shows on the overlay";
        for (const MarkHandle& h : markHandles(c.mark)) {
            EXPECT_TRUE(isWhite(pickedOverlay.pixel(std::uint32_t(h.at.x), std::uint32_t(h.at.y))))
                << "a white handle at (" << h.at.x << ", " << h.at.y << ")";
        }

        const Image picture = copied();
        ASSERT_FALSE(picture.isNull());
        EXPECT_TRUE(picture.samePixels(plainPicture)) << "the picture is the same, picked or not";
        for (const MarkHandle& h : markHandles(c.mark)) {
            // In the picture's pixels, from the selection's corner.
            const auto x = std::uint32_t(2 * (h.at.x - kSelection.x)), y = std::uint32_t(2 * (h.at.y - kSelection.y));
            EXPECT_FALSE(isWhite(picture.pixel(x, y))) << "no handle at (" << x << ", " << y << ")";
        }
    }
}

TEST_F(PickedMarkTest, ATextTypedAgainShowsOnlyThroughItsField) {
    view->_marks.push_back(std::make_unique<Mark>(redMark(kToolText, {120, 120}, {120, 120})));
    const Image withText = drawOverlay();
    view->_marks.clear();
    const Image withoutText = drawOverlay();
    // If the text left no trace on the overlay, the two comparisons below could not tell hidden
    // from shown.
    ASSERT_FALSE(withText.samePixels(withoutText));
    view->_marks.push_back(std::make_unique<Mark>(redMark(kToolText, {120, 120}, {120, 120})));

    // Picked by a click, then double-clicked.
    for (const int clicks : {1, 1, 2}) {
        press({130, 130}, clicks);
        release({130, 130});
    }
    ASSERT_TRUE(view->_textField);
    // Only the view's own drawing is painted here, not the field, so the result must equal the
    // overlay with no text at all.
    EXPECT_TRUE(drawOverlay().samePixels(withoutText)) << "the mark hides behind the field";
    // False ends the typing without keeping a change, so the mark must be drawn as before.
    view->finishText(false);
    EXPECT_TRUE(drawOverlay().samePixels(withText)) << "left as it was, it shows again";
}

}  // namespace
}  // namespace korvani
