// The refusal's text per desktop, and reading the stored screenshot answer.
#include <gtest/gtest.h>

#include <string>

#include "platform/wayland/gnome_permission.h"

namespace korvani {
namespace {

using namespace wayland;

// Checks the refusal text for a range of desktop names, then how a stored permission table is
// reduced to one answer. The desktop name is a colon-separated list in which one entry must be
// exactly GNOME, so ubuntu:GNOME counts while XGNOME and GNOME-Flashback do not.
TEST(ScreenshotRefusal, GnomeSaysWhereToAllowItOthersSayItWasRefused) {
    struct Case {
        const char* desktop;
        bool gnome;
    };
    const Case cases[] = {
        {"GNOME", true},          {"ubuntu:GNOME", true}, {"GNOME-Classic:GNOME", true}, {"KDE", false},
        {"sway", false},          {"", false},            {nullptr, false},              {"XGNOME", false},
        {"GNOME-Flashback", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop ? c.desktop : "(unset)");
        const std::string text = screenshotRefusalText(c.desktop);
        // rfind with position 0 can only match at the start, so this asks whether the text begins
        // with the refusal.
        EXPECT_EQ(text.rfind("截图请求被拒绝", 0), 0u) << text;
        // Compared with the flag, so the path through the settings must be there on GNOME and must
        // be absent elsewhere.
        EXPECT_EQ(text.find("GNOME 设置 → 应用 → Korvani → 截图") != std::string::npos, c.gnome) << text;
        // Never the other system's privacy panel.
        EXPECT_EQ(text.find("隐私与安全性"), std::string::npos) << text;
    }
}

TEST(ScreenshotRefusal, OnlyTheAnswerForProgramsOutsideASandboxCounts) {
    struct Case {
        const char* name;
        std::map<QString, QStringList> table;
        StoredAnswer answer;
    };
    // Only the entry under QString() is read, and it must hold exactly one answer, yes or no. An
    // ask, an empty list or two answers count as nothing stored.
    const Case cases[] = {
        {"no", {{QString(), {"no"}}}, StoredAnswer::No},
        {"yes", {{QString(), {"yes"}}}, StoredAnswer::Yes},
        {"ask", {{QString(), {"ask"}}}, StoredAnswer::None},
        {"nothing stored", {}, StoredAnswer::None},
        {"a sandboxed app's no", {{"org.example.App", {"no"}}}, StoredAnswer::None},
        {"a sandboxed app's yes", {{"org.example.App", {"yes"}}}, StoredAnswer::None},
        {"ours among others", {{"org.example.App", {"yes"}}, {QString(), {"no"}}}, StoredAnswer::No},
        {"no answers", {{QString(), {}}}, StoredAnswer::None},
        {"two answers", {{QString(), {"yes", "no"}}}, StoredAnswer::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(storedAnswerInTable(c.table), c.answer);
    }
}

}  // namespace
}  // namespace korvani
