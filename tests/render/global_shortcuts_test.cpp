// The portal's spelling of the capture combination.
#include <gtest/gtest.h>

#include "platform/wayland/global_shortcuts.h"

namespace korvani {
namespace {

using namespace qt::wayland;

// The command flag becomes CTRL and the control flag becomes LOGO, while option becomes ALT. The
// order in the result is fixed and does not follow the order in which the flags are combined.
TEST(PortalTrigger, ModifiersInThePortalsOrderAndTheKeyInLowerCase) {
    struct Case {
        std::uint32_t key;
        std::uint32_t modifiers;
        const char* expected;  // null: not a key this program registers
    };
    const Case cases[] = {
        {kVK_ANSI_A, kCmdKey | kShiftKey, "CTRL+SHIFT+a"},
        {kVK_ANSI_A, kShiftKey | kCmdKey | kOptionKey, "CTRL+ALT+SHIFT+a"},
        {kVK_ANSI_A, kControlKey, "LOGO+a"},
        {kVK_ANSI_A, 0, "a"},
        {1, kCmdKey | kShiftKey, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected ? c.expected : "(none)");
        // An unknown key gives no trigger at all, even when its modifiers are valid.
        const auto trigger = portalTrigger(c.key, c.modifiers);
        if (c.expected) {
            ASSERT_TRUE(trigger);
            EXPECT_EQ(*trigger, c.expected);
        } else {
            EXPECT_FALSE(trigger);
        }
    }
}

}  // namespace
}  // namespace korvani
