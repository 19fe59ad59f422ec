// The loupe as the desktop painter draws it over the frozen picture, checked by pixel
// at scale 1, 1.5 and 2: each frozen pixel around the pointer a square of 8 x 8 screen
// pixels of exactly its colour, the texts reading the centre pixel; and a picture
// exported while the loupe is shown has none of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "logic/overlay_fixture.h"
#include "platform/png.h"
#include "platform/qt/qt_runtime.h"

namespace korvani {
namespace {

using Rgba = Image::Rgba;

// Each test opens a view of 400 x 300 points over a patterned picture of that size times the
// scale, moves or drags the pointer, and renders the result into a bitmap with as many pixels as
// the picture. Bitmap and picture therefore share pixel coordinates, and what the loupe or an
// export shows can be compared directly with the frozen pixel it came from. Drawing passes through
// a recorder, so texts and fills can be checked as well as pixels. Pointer positions and frames
// are in points and must be multiplied by the scale before they index pixels.
constexpr double kWidth = 400, kHeight = 300;
// Counted in screen pixels, not points, so a magnified square stays 8 pixels wide at each scale.
constexpr double kZoom = 8;
// The colour expected in loupe cells that fall outside the picture when the pointer is near its
// edge.
constexpr Rgba kBeyondPicture{64, 64, 64, 255};

// Draws through to the desktop painter and keeps the texts and filled rectangles.
class Recorder : public GraphicsContext {
public:
    // The context is borrowed, so drawing calls are valid only while it lives. The recorded lists
    // are the recorder's own and stay readable afterwards.
    explicit Recorder(GraphicsContext& inner) : inner_(inner) {}
    void save() override { inner_.save(); }
    void restore() override { inner_.restore(); }
    void clipToRect(const Rect& r) override { inner_.clipToRect(r); }
    void translate(double dx, double dy) override { inner_.translate(dx, dy); }
    void scale(double sx, double sy) override { inner_.scale(sx, sy); }
    void fillPath(const Path& path, Color color) override { inner_.fillPath(path, color); }
    void strokePath(const Path& path, Color color) override { inner_.strokePath(path, color); }
    void fillRect(const Rect& r, Color color) override {
        // The rectangle is kept as passed in, before the context's scale applies, so it has to be
        // multiplied by the scale to find its pixels.
        fills.push_back({r, color});
        inner_.fillRect(r, color);
    }
    void fillRoundedRect(const Rect& r, double radius, Color color) override { inner_.fillRoundedRect(r, radius, color); }
    void drawImage(const Image& image, const Rect& dest, Interpolation interpolation, CompositeMode mode) override {
        inner_.drawImage(image, dest, interpolation, mode);
    }
    void drawText(const std::string& text, Point topLeft, const Font& font, Color color) override {
        texts.push_back(text);
        inner_.drawText(text, topLeft, font, color);
    }
    Size measureText(const std::string& text, const Font& font) override { return inner_.measureText(text, font); }

    std::vector<std::string> texts;
    std::vector<std::pair<Rect, Color>> fills;

private:
    GraphicsContext& inner_;
};

class LoupePixelsTest : public OverlayTest {
protected:
    LoupePixelsTest() : OverlayTest(sharedGraphics()) {}

    static Graphics* sharedGraphics() {
        // Being static, it is created on first use and shared by the tests, and it can be asked
        // for in the constructor's initializer list before the fixture's own members exist.
        static std::unique_ptr<Graphics> graphics = qt::createGraphics();
        return graphics.get();
    }

    // Has to come before screen(), which sizes its bitmap from scale_. At 1.5 the picture is 600 x
    // 450 pixels while the view stays 400 x 300 points.
    void open(double scale) {
        scale_ = scale;
        makeViewOver(patternImage(std::uint32_t(kWidth * scale), std::uint32_t(kHeight * scale)),
                     {0, 0, kWidth, kHeight});
    }

    // The screen: the frozen picture as the image view beneath shows it, the overlay over it.
    Image screen(Recorder** recorder = nullptr) {
        auto context = sharedGraphics()->createBitmapContext(std::uint32_t(kWidth * scale_),
                                                             std::uint32_t(kHeight * scale_));
        EXPECT_TRUE(context);
        // The ASSERT macros need a function returning void, so failure here is recorded with
        // EXPECT and a null image goes back to the caller.
        if (!context) return {};
        context->scale(scale_, scale_);
        // Picture and bitmap have the same pixel size, so without interpolation each frozen pixel
        // lands unchanged on one bitmap pixel.
        context->drawImage(view->_frozen, {0, 0, kWidth, kHeight}, Interpolation::None, CompositeMode::Copy);
        // Held by the fixture so that the pointer handed out survives this call; the next screen()
        // replaces it. The context is local, so afterwards only the recorded texts and fills may
        // be used.
        recorder_ = std::make_unique<Recorder>(*context);
        view->drawRect(*recorder_, {0, 0, kWidth, kHeight});
        if (recorder) *recorder = recorder_.get();
        auto image = context->makeImage();
        EXPECT_TRUE(image);
        return image ? *image : Image();
    }

    // Takes signed coordinates because cells left of or above the picture have negative ones.
    Rgba frozenAt(std::int64_t x, std::int64_t y) const {
        if (x < 0 || y < 0 || x >= std::int64_t(view->_frozen.width()) || y >= std::int64_t(view->_frozen.height()))
            return kBeyondPicture;
        return view->_frozen.pixel(std::uint32_t(x), std::uint32_t(y));
    }

    double scale_ = 1;
    std::unique_ptr<Recorder> recorder_;
};

std::string describe(Rgba c) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "(%d, %d, %d, %d)", c.r, c.g, c.b, c.a);
    return buffer;
}

struct Scale {
    double scale;
    // Magnified pixels across the loupe.
    std::int64_t across;
};
// The counts are odd so that one cell is the exact centre. At 8 pixels a cell the loupe is 152,
// 216 and 296 pixels wide, which is 152, 144 and 148 points.
const Scale kScales[] = {{1, 19}, {1.5, 27}, {2, 37}};

TEST_F(LoupePixelsTest, EachFrozenPixelBecomesAnExactSquareOfScreenPixels) {
    // The second and third pointers sit by opposite corners, so part of the loupe there looks
    // beyond the picture.
    const Point pointers[] = {{200.3, 150.6}, {1, 1.5}, {399.6, 299.9}, {120, 280.25}};
    for (const Scale& s : kScales) {
        for (Point pointer : pointers) {
            SCOPED_TRACE(testing::Message() << "scale " << s.scale << " at " << pointer.x << ", " << pointer.y);
            open(s.scale);
            fakeView().sendMouseMoved(pointer);
            const auto loupe = view->loupe();
            ASSERT_TRUE(loupe);
            const Image image = screen();
            ASSERT_FALSE(image.isNull());

            const PixelPoint c = loupe->centre;
            // The centre is the pixel containing the pointer, not the nearest one: 200.3 at scale
            // 1.5 is 300.45, so pixel 300.
            EXPECT_EQ(c.x, std::int64_t(std::floor(pointer.x * s.scale)));
            EXPECT_EQ(c.y, std::int64_t(std::floor(pointer.y * s.scale)));
            const auto gx = std::int64_t(std::lround(loupe->frame.x * s.scale));
            const auto gy = std::int64_t(std::lround(loupe->frame.y * s.scale));
            ASSERT_NEAR(loupe->frame.width * s.scale, double(s.across) * kZoom, 1e-9);
            const std::int64_t half = (s.across - 1) / 2;
            const auto zoom = std::int64_t(kZoom);

            int wrong = 0;
            for (std::int64_t j = 0; j < s.across; ++j) {
                for (std::int64_t i = 0; i < s.across; ++i) {
                    const bool centre = i == half && j == half;
                    // The frame's border, the crosshair and the centre's outline lie on these.
                    const bool edge = i == 0 || j == 0 || i == s.across - 1 || j == s.across - 1;
                    const bool crosshair = i == half || j == half;
                    const bool besideCentre = std::abs(i - half) <= 1 && std::abs(j - half) <= 1;
                    // The centre cell is compared although the crosshair runs through its row and
                    // column. At 19 across, 253 of the 361 cells remain.
                    if (!centre && (edge || crosshair || besideCentre)) continue;
                    // With the pointer at (1, 1.5) and scale 1, c.x is 1 and half is 9, so column
                    // 0 stands for x = -8 and expects the beyond-picture colour.
                    const Rgba expected = frozenAt(c.x - half + i, c.y - half + j);
                    // Every screen pixel of the square, so a square shifted or resized by one shows.
                    for (std::int64_t dy = 0; dy < zoom; ++dy) {
                        for (std::int64_t dx = 0; dx < zoom; ++dx) {
                            const Rgba actual =
                                image.pixel(std::uint32_t(gx + i * zoom + dx), std::uint32_t(gy + j * zoom + dy));
                            // The count rises only on a mismatch, since && stops early. The first
                            // five are described and the rest just counted, to keep a failure
                            // readable.
                            if (actual != expected && ++wrong <= 5) {
                                ADD_FAILURE() << "cell " << i << ", " << j << " pixel " << dx << ", " << dy << ": "
                                              << describe(actual) << " expected " << describe(expected);
                            }
                        }
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST_F(LoupePixelsTest, TheTextsAndTheSwatchReadTheCentrePixel) {
    for (const Scale& s : kScales) {
        SCOPED_TRACE(testing::Message() << "scale " << s.scale);
        open(s.scale);
        const Point pointer{77.7, 66.6};
        // No release is sent, so the texts are read in the middle of a drag, with a selection that
        // ends at the pointer.
        press({20, 20});
        drag(pointer);
        Recorder* recorder = nullptr;
        const Image image = screen(&recorder);
        ASSERT_TRUE(recorder);
        // Worked out from the pointer instead of asking the loupe, so a wrong centre there cannot
        // hide. At scale 1.5 the pixel is (116, 99).
        const PixelPoint c{std::int64_t(std::floor(pointer.x * s.scale)), std::int64_t(std::floor(pointer.y * s.scale))};
        const Rgba colour = frozenAt(c.x, c.y);
        char hex[16], rgb[48], at[48], size[48];
        std::snprintf(hex, sizeof hex, "#%02X%02X%02X", colour.r, colour.g, colour.b);
        std::snprintf(rgb, sizeof rgb, "RGB(%d, %d, %d)", colour.r, colour.g, colour.b);
        std::snprintf(at, sizeof at, "坐标 %lld, %lld", static_cast<long long>(c.x), static_cast<long long>(c.y));
        const Rect made = view->pixelRect(view->_selection);
        std::snprintf(size, sizeof size, "尺寸 %.0f × %.0f", made.width, made.height);
        // maxX is the exclusive edge: at scale 1 the pointer is in pixel 77 and the selection ends
        // at 78.
        EXPECT_EQ(made.maxX(), double(c.x + 1)) << "the selection ends with the pointer's pixel";
        const std::string expected[] = {at, size, hex, rgb, "C 复制颜色"};
        for (const std::string& text : expected) {
            EXPECT_NE(std::find(recorder->texts.begin(), recorder->texts.end(), text),
                      recorder->texts.end())
                << "no text " << text;
        }

        // The swatch: a square of exactly the centre's colour.
        const Color swatchColour = Color::srgb(colour.r / 255.0, colour.g / 255.0, colour.b / 255.0);
        const Rect* swatch = nullptr;
        // Binding by reference matters, because swatch keeps the address of an element in fills.
        // The width limit, in points, passes over larger fills of the same colour.
        for (const auto& [r, color] : recorder->fills)
            if (color == swatchColour && r.width < 20) swatch = &r;
        ASSERT_TRUE(swatch) << "no swatch";
        EXPECT_EQ(image.pixel(std::uint32_t(swatch->midX() * s.scale), std::uint32_t(swatch->midY() * s.scale)),
                  colour);
    }
}

TEST_F(LoupePixelsTest, AnExportedPictureNeverShowsTheLoupe) {
    // Both ways leave the loupe shown over the selection when the copy comes.
    for (const Scale& s : kScales) {
        for (const bool duringDrag : {true, false}) {
            SCOPED_TRACE(testing::Message() << "scale " << s.scale
                                            << (duringDrag ? ", during the drag" : ", after the keys moved an edge"));
            open(s.scale);
            // A mark, so the picture is drawn and not just cut out.
            view->_marks.push_back(mark({70, 70}, {90, 90}));
            if (duringDrag) {
                press({60, 60});
                drag({380, 280});
            } else {
                dragFromTo({60, 60}, {380, 280});
                fakeView().sendKeyDown({Key::Left, Modifiers::Ctrl});
            }
            const auto loupe = view->loupe();
            ASSERT_TRUE(loupe);
            // Without this overlap the export could not contain the loupe anyway, and the test
            // would pass without proving anything.
            const Rect inSelection = intersectionRect(loupe->frame, view->_selection);
            ASSERT_FALSE(isEmpty(inSelection)) << "the loupe is over the selection";

            // The screen and the selection's pixel rectangle are taken before Return finishes the
            // view.
            const Image shown = screen();
            const Rect origin = view->pixelRect(view->_selection);
            const auto lx = std::uint32_t(std::ceil(loupe->frame.midX() * s.scale));
            // Probes the middle column, 20 screen pixels above the loupe's lower edge; a pixel
            // differing from the frozen one proves the loupe was drawn.
            const auto ly = std::uint32_t(std::ceil(loupe->frame.maxY() * s.scale - 20));
            EXPECT_NE(shown.pixel(lx, ly), frozenAt(lx, ly)) << "the screen does show the loupe";

            fakeView().sendKeyDown({Key::Return});
            ASSERT_EQ(finishes.size(), 1u);
            ASSERT_TRUE(finishes[0].png);
            // PNG is lossless, so the decoded pixels can be compared for equality.
            const std::optional<Image> exported = decodePNG(*finishes[0].png);
            ASSERT_TRUE(exported);
            ASSERT_EQ(exported->width(), std::uint32_t(origin.width));
            ASSERT_EQ(exported->height(), std::uint32_t(origin.height));
            // Every pixel away from the mark is the frozen one.
            const Rect markReach = view->pixelRect(insetRect(rectSpanning({70, 70}, {90, 90}), -12, -12));
            int wrong = 0;
            for (std::uint32_t y = 0; y < exported->height(); ++y) {
                for (std::uint32_t x = 0; x < exported->width(); ++x) {
                    // The export starts at the selection's corner, so its coordinates are shifted
                    // by that origin to find the matching frozen pixel.
                    const double fx = origin.x + x, fy = origin.y + y;
                    if (pointInRect({fx, fy}, markReach)) continue;
                    if (exported->pixel(x, y) != frozenAt(std::int64_t(fx), std::int64_t(fy)) && ++wrong <= 3)
                        ADD_FAILURE() << "exported pixel " << x << ", " << y << " is not the frozen one";
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

}  // namespace
}  // namespace korvani
