// Reading what Korvani's GNOME Shell extension answers: its window list and the PNG
// pieces of a monitor's picture.
#include <gtest/gtest.h>

#include <QBuffer>

#include "platform/wayland/gnome_shell_extension.h"

namespace korvani {
namespace {

using namespace wayland;

// Checks the two readers of the extension's data: parseShellWindows on JSON reports and
// pictureFromShellPieces on PNG files joined end to end. This helper encodes the small images
// whose bytes the picture tests join, and the lengths of its results tell the reader where one
// piece ends and the next begins.
QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(GnomeShellExtension, WindowsComeFrontMostFirstWithFramesIdsAndTheFocusedOne) {
    // The middle window has no width and must be left out, while the others keep the order of the
    // report. A negative position is valid, as a window may hang over a monitor's edge.
    const QByteArray report = R"([
        {"x":1930,"y":0,"width":800,"height":600,"monitor":1,"appId":"dev.warp.Warp","title":"Claude Code — Warp","pid":42,"focused":true},
        {"x":0,"y":0,"width":0,"height":600,"monitor":0,"appId":"x","title":"empty","pid":43,"focused":false},
        {"x":-5,"y":-5,"width":50,"height":50,"monitor":0,"appId":"org.gnome.Terminal","title":"c","pid":44,"focused":false}
    ])";
    const auto windows = parseShellWindows(report);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].frame, QRect(1930, 0, 800, 600));
    EXPECT_EQ(windows[0].monitor, 1);
    EXPECT_EQ(windows[0].appId, "dev.warp.Warp");
    EXPECT_EQ(windows[0].title, QString::fromUtf8("Claude Code — Warp"));
    EXPECT_EQ(windows[0].pid, 42);
    EXPECT_TRUE(windows[0].focused);
    EXPECT_EQ(windows[1].frame, QRect(-5, -5, 50, 50));
    EXPECT_FALSE(windows[1].focused);
}

TEST(GnomeShellExtension, AReportThatIsNotTheExtensionsListGivesNoWindows) {
    // Covers text that is no JSON, JSON of another shape, and a list whose entries are not
    // objects. The lone object shows that a window's field outside a list is not enough.
    for (const char* report : {"", "{}", "not json", "[1, 2]", R"({"x": 1})"}) {
        SCOPED_TRACE(report);
        EXPECT_TRUE(parseShellWindows(report).empty());
    }
}

TEST(GnomeShellExtension, PngPiecesStackedTopToBottomBecomeTheOpaquePicture) {
    // 2 x 3 in two pieces, as the shell writes them one after another: a row, then
    // two rows of which one pixel is not opaque (the picture keeps its colour only).
    QImage top(2, 1, QImage::Format_RGBA8888);
    top.setPixelColor(0, 0, QColor(0x10, 0x20, 0x30));
    top.setPixelColor(1, 0, QColor(0x40, 0x50, 0x60));
    QImage bottom(2, 2, QImage::Format_RGBA8888);
    bottom.fill(QColor(0x70, 0x80, 0x90));
    // RGBA8888 stores the colour without multiplying it by alpha, so dropping the alpha must give
    // back a0 b0 c0 unchanged and not a darkened colour.
    bottom.setPixelColor(1, 1, QColor(0xa0, 0xb0, 0xc0, 0x80));
    const QByteArray first = png(top), second = png(bottom);
    // The sizes are byte lengths in file order; the pieces follow one another with nothing in
    // between.
    const auto picture = pictureFromShellPieces(first + second, {std::size_t(first.size()), std::size_t(second.size())});
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), QSize(2, 3));
    EXPECT_EQ(picture->format(), QImage::Format_RGB32);
    EXPECT_EQ(picture->pixel(0, 0), qRgb(0x10, 0x20, 0x30));
    EXPECT_EQ(picture->pixel(1, 0), qRgb(0x40, 0x50, 0x60));
    EXPECT_EQ(picture->pixel(0, 1), qRgb(0x70, 0x80, 0x90));
    // Row 2 of the picture is row 1 of the second piece, since the first piece is one row tall.
    // qRgb has full alpha, so this also checks that the pixel became opaque.
    EXPECT_EQ(picture->pixel(1, 2), qRgb(0xa0, 0xb0, 0xc0));
}

TEST(GnomeShellExtension, PiecesThatAreNotThePictureGiveNone) {
    QImage narrow(1, 2, QImage::Format_RGBA8888), wide(2, 2, QImage::Format_RGBA8888);
    narrow.fill(Qt::red);
    wide.fill(Qt::blue);
    const QByteArray a = png(wide), b = png(narrow);
    const std::size_t sa = std::size_t(a.size()), sb = std::size_t(b.size());
    struct Case {
        const char* name;
        QByteArray file;
        // The lengths claimed for the pieces. A zero length is refused even where the rest adds up
        // to the file, as in {0, sa}.
        std::vector<std::size_t> sizes;
    } cases[] = {
        {"no piece", a, {}},
        {"a piece longer than the file", a, {sa + 1}},
        {"a second piece past the end", a, {sa, 1}},
        {"an empty piece", a, {0, sa}},
        {"pieces of two widths", a + b, {sa, sb}},
        {"bytes that are no PNG", QByteArray(64, '\x7f'), {64}},
        {"a PNG cut inside its pixels", a, {sa - 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cut PNG loses 20 bytes. Its closing IEND chunk takes 12 of them, so the cut reaches
        // into the chunk before it, and a partly decoded image must not pass as a picture.
        EXPECT_FALSE(pictureFromShellPieces(c.file, c.sizes));
    }
}

}  // namespace
}  // namespace korvani
