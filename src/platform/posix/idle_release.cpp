/*
 * Takes a shorter wait from the environment, falling back to the caller's value for anything but
 * plain digits.
 */
#include "platform/posix/idle_release.h"

#include <cstdlib>
#include <string_view>

namespace korvani::posix {

std::chrono::milliseconds idleRelease(std::chrono::milliseconds usual) {
    const char* text = std::getenv("KORVANI_IDLE_RELEASE_MS");
    if (!text || !*text) return usual;
    const std::string_view digits(text);
    // Nine digits at most keep atol within even a 32-bit long; signs and spaces are refused too.
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) return usual;
    const std::chrono::milliseconds asked(std::atol(text));
    // With usual 3000, "500" gives 500; "0" and "5000" give 3000.
    return asked > std::chrono::milliseconds(0) && asked < usual ? asked : usual;
}

}  // namespace korvani::posix
