// The portal's spelling of the capture combination.
#include <gtest/gtest.h>

#include "platform/wayland/global_shortcuts.h"

namespace korvani {
namespace {

using namespace wayland;

// Feeds key combinations to portalTrigger and compares the trigger text: modifiers come in a fixed
// order however they were combined, so shift | ctrl | Alt still gives CTRL+ALT+SHIFT, and a key
// without modifiers has no plus sign.
TEST(PortalTrigger, ModifiersInThePortalsOrderAndTheKeyInLowerCase) {
    constexpr Modifiers ctrl = Modifiers::Ctrl, shift = Modifiers::Shift;
    struct Case {
        KeyCombination combination;
        const char* expected;  // null: a key the portal's spelling here does not cover
    };
    const Case cases[] = {
        {{Key::A, ctrl | shift}, "CTRL+SHIFT+a"},
        {{Key::A, shift | ctrl | Modifiers::Alt}, "CTRL+ALT+SHIFT+a"},
        {{Key::A, Modifiers::Super}, "LOGO+a"},
        {{Key::A, Modifiers::None}, "a"},
        {{Key::Z, ctrl}, "CTRL+z"},
        {{Key::Digit0, ctrl | shift}, "CTRL+SHIFT+0"},
        {{Key::Escape, ctrl | shift}, nullptr},
    };
    for (const Case& c : cases) {
        // A null expectation has no text to show, so the trace names it by a placeholder.
        SCOPED_TRACE(c.expected ? c.expected : "(none)");
        const auto trigger = portalTrigger(c.combination);
        if (c.expected) {
            // Stops the test before the empty optional would be dereferenced below.
            ASSERT_TRUE(trigger);
            EXPECT_EQ(*trigger, c.expected);
        } else {
            EXPECT_FALSE(trigger);
        }
    }
}

}  // namespace
}  // namespace korvani
