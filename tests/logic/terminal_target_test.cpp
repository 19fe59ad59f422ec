/*
 * Checks how a window is recognised as a Claude session in the Warp terminal. The first tests feed
 * isClaudeWindow and isWarp plain identifiers and titles. The fixture's tests then give a fake
 * display a window list and ask frontIsClaude for its verdict on a running application. An
 * application that passes the identifier check has its windows listed, and the first one it owns
 * at the normal layer settles the answer by its title.
 */
#include "app/terminal_target.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/event_log.h"
#include "platform/fake/fake_application.h"
#include "platform/fake/fake_displays.h"

namespace korvani {
namespace {

constexpr const char* kWarp = "dev.warp.Warp";
constexpr WindowLayer kNormal = WindowLayer::Normal;

// Case does not matter, and the word may sit between spaces, hyphens, colons, bars, dots (·) or
// long dashes. Once "claude code" is spelled with a plain space, what follows is free: "claude
// code2" and "claude code." both count.
TEST(IsClaudeWindow, TitlesThatNameClaude) {
    const char* titles[] = {
        "Claude Code — ~/proj", "claude", "CLAUDE", "my-claude", "claude:", "claude-code", "x | claude",
        "claude code2", "claude code.", "~/proj · claude", "a —claude— b", "Claude Code", "claude code:", "x|claude|y",
    };
    for (const char* title : titles) EXPECT_TRUE(isClaudeWindow(kWarp, std::string(title))) << title;
}

// The near misses fix the word's edges: a letter, underscore, bracket, full stop or slash touching
// "claude" rules the title out. A tab does not stand in for the space of "claude code".
TEST(IsClaudeWindow, TitlesThatDoNot) {
    const char* titles[] = {
        "claudette", "claude_code", "(claude)", "claude.", "xclaude", "claude\tcode", "claud", "cl aude", "~/claude",
    };
    for (const char* title : titles) EXPECT_FALSE(isClaudeWindow(kWarp, std::string(title))) << title;
}

// The identifier is matched as a prefix from its first character, so "dev.warp.War", one letter
// short, and " dev.warp.Warp", with a leading space, both fail.
TEST(IsClaudeWindow, WarpIsKnownByItsIdentifierOrOneThatBeginsWithItInAnyCase) {
    struct Case {
        std::optional<std::string> identifier;
        bool warp;
    };
    const Case cases[] = {
        {"dev.warp.Warp", true},
        {"dev.warp.WarpPreview", true},
        {"dev.warp.Warp-Stable", true},
        {"dev.warp.warp", true},  // the class of an XWayland window on KWin
        {"DEV.WARP.WARP", true},
        {"dev.warp.warppreview", true},
        {std::nullopt, false},
        {"", false},
        {"dev.warp.wa", false},
        {"dev.warp.War", false},
        {" dev.warp.Warp", false},
        {"org.gnome.Terminal", false},
        {"xterm", false},
    };
    for (const Case& c : cases) {
        const std::string shown = c.identifier.value_or("(none)");
        EXPECT_EQ(isWarp(c.identifier), c.warp) << shown;
        // The title stays a matching one, so the result can differ between cases through the
        // identifier alone.
        EXPECT_EQ(isClaudeWindow(c.identifier, std::string("claude")), c.warp) << shown;
    }
}

TEST(IsClaudeWindow, NeedsATitle) {
    EXPECT_FALSE(isClaudeWindow(kWarp, std::nullopt));
    EXPECT_FALSE(isClaudeWindow(kWarp, std::string()));
}

class FrontIsClaudeTest : public ::testing::Test {
protected:
    static WindowInfo window(std::int32_t pid, WindowLayer layer, std::optional<std::string> name) {
        WindowInfo w;
        w.ownerPID = pid;
        w.layer = layer;
        w.bounds = Rect{0, 0, 400, 300};
        w.name = std::move(name);
        return w;
    }

    // Declared before displays, whose constructor takes it: members are built in declaration
    // order.
    fake::EventLog log;
    fake::FakeDisplays displays{log};
};

// Lists run front to back. With "~/proj" ahead of "claude", both owned by 77, the answer is false:
// the search stops at the first normal window of that process, even when it has no name.
TEST_F(FrontIsClaudeTest, TheFirstNormalWarpWindowDecidesAlone) {
    struct Case {
        const char* name;
        std::vector<WindowInfo> windows;
        bool expected;
    };
    const Case cases[] = {
        {"front window names claude", {window(77, kNormal, "Claude Code — ~/proj")}, true},
        {"another application's window first", {window(12, kNormal, "editor"), window(77, kNormal, "claude")}, true},
        {"Warp's status window at another layer is skipped",
         {window(77, WindowLayer::Notification, "menu"), window(77, kNormal, "claude code")}, true},
        {"a later Warp window does not count", {window(77, kNormal, "~/proj"), window(77, kNormal, "claude")}, false},
        {"the title on another application's window", {window(12, kNormal, "claude")}, false},
        {"front Warp window without a name", {window(77, kNormal, std::nullopt), window(77, kNormal, "claude")}, false},
        {"no windows at all", {}, false},
    };
    for (const char* identifier : {kWarp, "dev.warp.WarpPreview", "dev.warp.warp"}) {
        auto warp = std::make_shared<fake::FakeRunningApplication>(77, identifier);
        for (const Case& c : cases) {
            displays.setWindowList(c.windows);
            EXPECT_EQ(frontIsClaude(warp, displays), c.expected) << identifier << ": " << c.name;
        }
    }
    // The calls have piled up over all the cases above, so this checks the options of each
    // listing; fields not named here keep their defaults.
    for (const WindowListOptions& options : displays.windowListCalls())
        EXPECT_EQ(options, WindowListOptions{.onScreenOnly = true});
}

// The application's process number is 0 on purpose: an absent owner read as 0 would match it, and
// the title "claude" would then give true.
TEST_F(FrontIsClaudeTest, WindowsWithoutAnOwnerAreSkipped) {
    WindowInfo orphan = window(0, kNormal, "claude");
    orphan.ownerPID.reset();
    displays.setWindowList({orphan});
    EXPECT_FALSE(frontIsClaude(std::make_shared<fake::FakeRunningApplication>(0, kWarp), displays));
}

// The listed window would match process 5 by owner and title, so the identifier has to be what
// refuses it. The empty call list shows that this happens before the windows are asked for.
TEST_F(FrontIsClaudeTest, OnlyWarpHasItsWindowsListed) {
    displays.setWindowList({window(5, kNormal, "claude")});
    EXPECT_FALSE(frontIsClaude(nullptr, displays));
    EXPECT_FALSE(frontIsClaude(std::make_shared<fake::FakeRunningApplication>(5, "org.gnome.Terminal"), displays));
    EXPECT_FALSE(frontIsClaude(std::make_shared<fake::FakeRunningApplication>(5, std::nullopt), displays));
    EXPECT_TRUE(displays.windowListCalls().empty());
}

}  // namespace
}  // namespace korvani
