// Reading the KWin script's report of the windows.
#include <gtest/gtest.h>

#include "platform/wayland/kwin_windows.h"

namespace korvani {
namespace {

using namespace wayland;

// These tests pass hand-written JSON reports to parseKWinWindows and check the window list it
// returns. The first report gives its windows out of stacking order, so the expected order 3, 2, 1
// can only come from sorting by stacking, highest first. The second test feeds malformed reports,
// which must give an empty list.
TEST(KWinWindows, FrontMostFirstWithTheirFramesIdsAndTheActiveOne) {
    const QByteArray report = R"([
        {"x":10,"y":20,"width":300,"height":200,"caption":"终端 — claude","resourceClass":"dev.warp.Warp","pid":41,"active":false,"stacking":1},
        {"x":1930,"y":0,"width":800,"height":600,"caption":"b","resourceClass":"org.kde.konsole","pid":42,"active":true,"stacking":3},
        {"x":0,"y":0,"width":0,"height":600,"caption":"empty","resourceClass":"x","pid":43,"active":false,"stacking":5},
        {"x":-5,"y":-5,"width":50,"height":50,"caption":"c","resourceClass":"c","pid":44,"active":false,"stacking":2}
    ])";
    const auto windows = parseKWinWindows(report);
    // Four windows go in and three come out: the one of zero width is dropped although its
    // stacking of 5 is the highest.
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[0].resourceClass, "org.kde.konsole");
    EXPECT_TRUE(windows[0].active);
    EXPECT_EQ(windows[0].frame, QRect(1930, 0, 800, 600));
    EXPECT_EQ(windows[1].frame, QRect(-5, -5, 50, 50));
    EXPECT_EQ(windows[2].caption, QString::fromUtf8("终端 — claude"));
    EXPECT_EQ(windows[2].resourceClass, "dev.warp.Warp");
    EXPECT_EQ(windows[2].pid, 41);
}

TEST(KWinWindows, AReportThatIsNotTheScriptsListGivesNoWindows) {
    // Text that does not parse, an object at the top level and a list of plain numbers must each
    // end in the same empty result.
    for (const char* report : {"", "{}", "not json", "[1, 2]", R"({"x": 1})"}) {
        SCOPED_TRACE(report);
        EXPECT_TRUE(parseKWinWindows(report).empty());
    }
}

}  // namespace
}  // namespace korvani
