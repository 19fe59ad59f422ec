// Reading what Korvani's GNOME Shell extension answers: its window list and the raw
// rows of a monitor's picture.
#include <gtest/gtest.h>

#include "platform/wayland/gnome_shell_extension.h"

namespace korvani {
namespace {

using namespace wayland;

TEST(GnomeShellExtension, WindowsComeFrontMostFirstWithFramesIdsAndTheFocusedOne) {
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
    for (const char* report : {"", "{}", "not json", "[1, 2]", R"({"x": 1})"}) {
        SCOPED_TRACE(report);
        EXPECT_TRUE(parseShellWindows(report).empty());
    }
}

TEST(GnomeShellExtension, RowsOfRgbaBecomeTheOpaquePicture) {
    // 2 x 2, rows 12 bytes apart (4 of padding), the last row cut at the picture's edge.
    QByteArray rows;
    rows.append("\x10\x20\x30\xff" "\x40\x50\x60\xff" "PADD", 12);
    rows.append("\x70\x80\x90\xff" "\xa0\xb0\xc0\xff", 8);
    const auto picture = pictureFromShellPixels(rows, 2, 2, 12);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), QSize(2, 2));
    EXPECT_EQ(picture->format(), QImage::Format_RGB32);
    EXPECT_EQ(picture->pixel(0, 0), qRgb(0x10, 0x20, 0x30));
    EXPECT_EQ(picture->pixel(1, 0), qRgb(0x40, 0x50, 0x60));
    EXPECT_EQ(picture->pixel(1, 1), qRgb(0xa0, 0xb0, 0xc0));
}

TEST(GnomeShellExtension, RowsThatCannotHoldThePictureGiveNone) {
    const QByteArray eight(8, '\x7f');
    struct Case {
        const char* name;
        QByteArray pixels;
        int width, height, stride;
    } cases[] = {
        {"one byte short", QByteArray(2 * 2 * 4 - 1, '\x7f'), 2, 2, 8},
        {"a stride narrower than a row", QByteArray(64, '\x7f'), 4, 2, 12},
        {"no width", eight, 0, 2, 8},
        {"a negative height", eight, 2, -1, 8},
        {"larger than any monitor", eight, 20000, 1, 80000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(pictureFromShellPixels(c.pixels, c.width, c.height, c.stride));
    }
}

}  // namespace
}  // namespace korvani
