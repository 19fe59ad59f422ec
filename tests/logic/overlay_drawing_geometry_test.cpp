// What the overlay paints and where, recorded call by call: placements that pixels
// of real text would only blur.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "overlay/selection_view.h"
#include "platform/fake/fake_platform.h"

namespace korvani {
namespace {

using fake::solidImage;

// Drives the selection view through a graphics context that paints nothing and appends each
// recorded call to a list, then checks that list for kinds, order, rectangles, colours and text.
// Each test sets the view's fields directly, calls draw() for a fresh recording, and looks
// operations up by kind, by position or by their order after another one. An operation fills in
// only the fields its kind uses and leaves the rest at their defaults. Many checks rely on the
// dimming being operation 0.
struct Op {
    enum Kind { Save, Restore, Clip, FillPath, StrokePath, FillRect, FillRoundedRect, DrawImage, DrawText };
    Kind kind;
    Path path{};
    Rect rect{};
    Color color{};
    double radius = 0;
    std::string text{};
    Point at{};
    Font font{};

    // The rectangle of a one-rectangle path, else the op's rectangle.
    [[nodiscard]] Rect shape() const {
        // Only the first element counts, so a dimming path with a hole gives its outer rectangle.
        // A path that starts with anything but a rectangle falls through to rect, which path
        // operations leave at its default.
        if (!path.isEmpty() && path.elements().front().op == Path::Op::Rect) return path.elements().front().r;
        return rect;
    }
};

// Every text measures the same, so label geometry is exact.
constexpr Size kTextSize{100, 15};

class RecordingContext : public GraphicsContext {
public:
    void save() override { ops.push_back({Op::Save}); }
    void restore() override { ops.push_back({Op::Restore}); }
    void clipToRect(const Rect& r) override { ops.push_back({.kind = Op::Clip, .rect = r}); }
    // Transforms leave no trace, so recorded coordinates are exactly those the drawing code passed
    // in.
    void translate(double, double) override {}
    void scale(double, double) override {}
    void fillPath(const Path& p, Color c) override { ops.push_back({.kind = Op::FillPath, .path = p, .color = c}); }
    void strokePath(const Path& p, Color c) override {
        ops.push_back({.kind = Op::StrokePath, .path = p, .color = c});
    }
    void fillRect(const Rect& r, Color c) override { ops.push_back({.kind = Op::FillRect, .rect = r, .color = c}); }
    void fillRoundedRect(const Rect& r, double radius, Color c) override {
        ops.push_back({.kind = Op::FillRoundedRect, .rect = r, .color = c, .radius = radius});
    }
    void drawImage(const Image&, const Rect& dest, Interpolation, CompositeMode) override {
        ops.push_back({.kind = Op::DrawImage, .rect = dest});
    }
    void drawText(const std::string& text, Point topLeft, const Font& font, Color c) override {
        ops.push_back({.kind = Op::DrawText, .color = c, .text = text, .at = topLeft, .font = font});
    }
    Size measureText(const std::string&, const Font&) override { return kTextSize; }

    // Copies the matches in call order but drops their positions in ops. Use find() where the
    // order between different kinds matters.
    [[nodiscard]] std::vector<Op> all(Op::Kind kind) const {
        std::vector<Op> out;
        for (const Op& op : ops)
            if (op.kind == kind) out.push_back(op);
        return out;
    }
    // Index of the first op of `kind` from `from` on, or -1.
    [[nodiscard]] int find(Op::Kind kind, int from = 0) const {
        // A start past the end skips the loop and gives -1, so callers may pass the last index
        // plus one. The start must not be negative, because it is used as an index.
        for (int i = from; i < int(ops.size()); ++i)
            if (ops[std::size_t(i)].kind == kind) return i;
        return -1;
    }

    std::vector<Op> ops;
};

// These constants state the expected look independently of the view and are compared exactly, so a
// change to the overlay's colours, font or hint must be repeated here.
constexpr Color kDimming{0, 0, 0, 0.47};
constexpr Color kLabelBackground{0.08, 0.08, 0.08, 0.93};
constexpr Font kLabelFont{12, FontWeight::Medium, true};
const std::string kHint = "单击选窗口\u3000\u00B7\u3000拖动选区域\u3000\u00B7\u3000Esc 取消";

// A 400 x 300 overlay over a picture of 800 x 600 pixels.
class OverlayDrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The picture has two pixels per point in both directions, which is why size labels read
        // twice the selection's measures. A failed assertion here keeps the test body from running
        // with a null view.
        view = SelectionView::initWithFrame(fake.platform(), {0, 0, 400, 300}, solidImage(800, 600), {});
        ASSERT_TRUE(view);
    }

    RecordingContext draw() {
        RecordingContext context;
        // The reference cast throws if the view is not the fake one, rather than yielding a null
        // pointer.
        dynamic_cast<fake::FakeView&>(view->view()).draw(context);
        return context;
    }

    static std::unique_ptr<Mark> rectangleMark(Point a, Point b, Color c) {
        auto mark = std::make_unique<Mark>();
        mark->tool = kToolRectangle;
        mark->start = a;
        mark->end = b;
        mark->color = c;
        return mark;
    }

    fake::FakePlatform fake;
    std::unique_ptr<SelectionView> view;
};

// Under the even-odd rule the area inside both rectangles is counted twice and stays unpainted, so
// the second rectangle is the hole. Without a hole the single rectangle covers the whole overlay.
void expectDimmingWithHole(const Op& dimming, std::optional<Rect> hole) {
    EXPECT_EQ(dimming.kind, Op::FillPath);
    EXPECT_EQ(dimming.color, kDimming);
    EXPECT_EQ(dimming.path.windingRule, WindingRule::EvenOdd);
    const auto& elements = dimming.path.elements();
    // Guards the indexing below. A failure returns from this helper only, and the calling test
    // goes on.
    ASSERT_EQ(elements.size(), hole ? 2u : 1u);
    EXPECT_EQ(elements[0].op, Path::Op::Rect);
    EXPECT_EQ(elements[0].r, (Rect{0, 0, 400, 300}));
    if (hole) {
        EXPECT_EQ(elements[1].op, Path::Op::Rect);
        EXPECT_EQ(elements[1].r, *hole);
    }
}

void expectLabel(const RecordingContext& context, const Op& background, const std::string& text, Point at) {
    // With the fixed text size every label is 116 by 23: 8 points of padding left and right, 4
    // above and below.
    EXPECT_EQ(background.rect, (Rect{at.x, at.y, kTextSize.width + 16, kTextSize.height + 8}));
    EXPECT_EQ(background.radius, 4);
    EXPECT_EQ(background.color, kLabelBackground);
    // Without this flag, a label whose text was never drawn would pass, since the loop would have
    // nothing to check.
    bool found = false;
    for (const Op& op : context.all(Op::DrawText)) {
        if (op.text != text) continue;
        found = true;
        EXPECT_EQ(op.at, (Point{at.x + 8, at.y + 4}));
        EXPECT_EQ(op.font, kLabelFont);
        EXPECT_EQ(op.color, Color::white());
    }
    EXPECT_TRUE(found) << "no text '" << text << "'";
}

TEST_F(OverlayDrawingTest, NothingUnderThePointerDimsEverythingAndShowsTheHint) {
    // A mark has to exist for the missing stroke and clip below to prove anything.
    view->_marks.push_back(rectangleMark({10, 10}, {50, 50}, Color::srgb(1, 0, 0)));
    const RecordingContext context = draw();
    ASSERT_FALSE(context.ops.empty());
    expectDimmingWithHole(context.ops[0], std::nullopt);
    EXPECT_TRUE(context.all(Op::StrokePath).empty()) << "no outline, no handles, no marks";
    EXPECT_EQ(context.find(Op::Clip), -1) << "marks only with a selection";

    const std::vector<Op> labels = context.all(Op::FillRoundedRect);
    ASSERT_EQ(labels.size(), 1u);
    expectLabel(context, labels[0], kHint, {18, 300 - 45});
    EXPECT_EQ(context.all(Op::DrawText).size(), 1u);
}

TEST_F(OverlayDrawingTest, HoveredWindowIsUndimmedOutlinedAndLabelledWithoutHandles) {
    view->_hover = {50, 60, 100, 80};
    const RecordingContext context = draw();
    expectDimmingWithHole(context.ops[0], Rect{50, 60, 100, 80});

    const std::vector<Op> strokes = context.all(Op::StrokePath);
    ASSERT_EQ(strokes.size(), 1u);
    // The outline is inset by half a point on each side: x 50 becomes 50.5 and width 100 becomes
    // 99.
    EXPECT_EQ(strokes[0].shape(), (Rect{50.5, 60.5, 99, 79}));
    EXPECT_EQ(strokes[0].path.lineWidth, 1.5);
    EXPECT_EQ(strokes[0].color, kAccentGreen);

    const std::vector<Op> labels = context.all(Op::FillRoundedRect);
    ASSERT_EQ(labels.size(), 2u) << "size label and hint";
    // The label stands 6 points above the window: 60 - 6 - 23 = 31.
    expectLabel(context, labels[0], "200 × 160", {50, 31});
    expectLabel(context, labels[1], kHint, {18, 255});
}

TEST_F(OverlayDrawingTest, SizeLabelSitsAboveTheSelectionOrJustInside) {
    struct Case {
        Rect selection;
        const char* text;
        Point label;
    };
    // A label above starts 29 points over the selection's top. From 30 that leaves 1 and is
    // accepted; from 29.5 it would leave 0.5, so the label moves inside, to 29.5 + 6 = 35.5. In
    // the last case the pixels run from 20.5 to 220.5, widened to 20 and 221, hence 201.
    const Case cases[] = {
        {{100, 30, 200, 100}, "400 × 200", {100, 1}},
        {{100, 29.5, 200, 100}, "400 × 200", {100, 35.5}},  // scaled to (200, 59, 400, 200) in pixels
        {{0, 0, 200, 100}, "400 × 200", {0, 6}},
        {{330, 100, 70, 50}, "140 × 100", {400 - 116, 71}},  // pushed left off the right edge
        {{10.25, 280, 100, 20}, "201 × 40", {10.25, 251}},  // pixels widened to whole ones
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "selection y " << c.selection.y << " x " << c.selection.x);
        view->_selection = c.selection;
        const RecordingContext context = draw();
        const std::vector<Op> labels = context.all(Op::FillRoundedRect);
        ASSERT_EQ(labels.size(), 1u) << "no hint with a selection";
        expectLabel(context, labels[0], c.text, c.label);
    }
}

TEST_F(OverlayDrawingTest, EightHandlesColumnByColumnWhenIdle) {
    view->_selection = {100, 100, 200, 100};
    view->_hover = {0, 0, 50, 50};  // ignored while there is a selection
    const RecordingContext context = draw();
    expectDimmingWithHole(context.ops[0], Rect{100, 100, 200, 100});

    // The middle column has two entries because the selection's own centre, (200, 150), gets no
    // handle.
    const Point centres[] = {{100, 100}, {100, 150}, {100, 200}, {200, 100},
                             {200, 200}, {300, 100}, {300, 150}, {300, 200}};
    const std::vector<Op> strokes = context.all(Op::StrokePath);
    ASSERT_EQ(strokes.size(), 9u);
    EXPECT_EQ(strokes[0].shape(), (Rect{100.5, 100.5, 199, 99})) << "the outline comes first";

    // Starts at the outline's stroke, beyond the dimming's fill, and then moves to each handle's
    // stroke. Every search therefore begins after the previous handle, and a handle drawn out of
    // turn shows up as a wrong square.
    int at = context.find(Op::StrokePath);
    for (const Point& c : centres) {
        SCOPED_TRACE(testing::Message() << "handle " << c.x << ", " << c.y);
        const Rect square{c.x - 3, c.y - 3, 6, 6};
        const int fill = context.find(Op::FillPath, at + 1);
        const int stroke = context.find(Op::StrokePath, at + 1);
        ASSERT_GE(fill, 0);
        // As fill is not negative here, this also rules out a stroke index of -1 before both are
        // used.
        ASSERT_GT(stroke, fill) << "filled, then stroked";
        const Op& f = context.ops[std::size_t(fill)];
        const Op& s = context.ops[std::size_t(stroke)];
        EXPECT_EQ(f.shape(), square);
        EXPECT_EQ(f.color, Color::white());
        EXPECT_EQ(s.shape(), square);
        EXPECT_EQ(s.color, kAccentGreen);
        EXPECT_EQ(s.path.lineWidth, 1);
        at = stroke;
    }
}

TEST_F(OverlayDrawingTest, NoHandlesOrHintDuringAGesture) {
    for (std::uint64_t gesture : {kGesturePressed, kGestureDrawing, kGestureMoving, kGestureResizing,
                                  kGestureAnnotating}) {
        SCOPED_TRACE(testing::Message() << "gesture " << gesture);
        view->_gesture = gesture;

        // Set anew on each pass, because the previous one ended with an empty selection.
        view->_selection = {100, 100, 200, 100};
        RecordingContext context = draw();
        const std::vector<Op> strokes = context.all(Op::StrokePath);
        ASSERT_EQ(strokes.size(), 1u) << "the outline alone";
        EXPECT_EQ(strokes[0].shape(), (Rect{100.5, 100.5, 199, 99}));
        EXPECT_EQ(context.all(Op::FillPath).size(), 1u) << "the dimming alone";
        ASSERT_EQ(context.all(Op::DrawText).size(), 1u);
        EXPECT_EQ(context.all(Op::DrawText)[0].text, "400 × 200") << "the size label follows the selection";

        // With neither selection nor hovered window there is no size to show, so any text left
        // would be the hint.
        view->_selection = kZeroRect;
        context = draw();
        EXPECT_TRUE(context.all(Op::DrawText).empty()) << "no hint";
    }
}

TEST_F(OverlayDrawingTest, MarksInOrderClippedToTheSelectionThenTheDraft) {
    const Color red = Color::srgb(1, 0, 0), green = Color::srgb(0, 1, 0);
    view->_selection = {100, 100, 200, 100};
    // Both marks reach outside the selection, which spans x 100 to 300: this one starts at 50, the
    // next ends at 350. Their strokes are recorded uncut, so the clip operation is the only
    // evidence of cropping.
    view->_marks.push_back(rectangleMark({50, 120}, {150, 150}, red));
    view->_marks.push_back(rectangleMark({120, 120}, {350, 180}, green));
    view->_draft = std::make_unique<Mark>();
    view->_draft->tool = kToolText;
    view->_draft->color = Color::srgb(0, 0, 1);
    view->_draft->start = {120, 160};
    view->_draft->text = "typing";

    const RecordingContext context = draw();
    const int save = context.find(Op::Save);
    ASSERT_EQ(save, 1) << "right after the dimming";
    ASSERT_EQ(context.ops[2].kind, Op::Clip);
    EXPECT_EQ(context.ops[2].rect, (Rect{100, 100, 200, 100}));
    // Expected order: dimming 0, save 1, clip 2, red 3, green 4, draft text 5, restore 6. The size
    // check keeps the fixed indices within the list.
    ASSERT_GT(int(context.ops.size()), 6);
    EXPECT_EQ(context.ops[3].kind, Op::StrokePath);
    EXPECT_EQ(context.ops[3].color, red);
    EXPECT_EQ(context.ops[4].kind, Op::StrokePath);
    EXPECT_EQ(context.ops[4].color, green);
    EXPECT_EQ(context.ops[5].kind, Op::DrawText);
    EXPECT_EQ(context.ops[5].text, "typing");
    EXPECT_EQ(context.ops[6].kind, Op::Restore);
    // Marks and draft share one save and restore pair; whatever is drawn afterwards opens no
    // other.
    EXPECT_EQ(context.find(Op::Save, 2), -1);

    // While its field is open the text shows through the field alone.
    view->_textField = fake.toolkit().createTextField({120, 160, 240, 27});
    const RecordingContext typing = draw();
    for (const Op& op : typing.all(Op::DrawText)) EXPECT_NE(op.text, "typing");
    ASSERT_GT(int(typing.ops.size()), 5);
    EXPECT_EQ(typing.ops[4].color, green);
    // The draft is still set but adds no operation, so the restore moves up from 6 to 5.
    EXPECT_EQ(typing.ops[5].kind, Op::Restore);
}

}  // namespace
}  // namespace korvani
