#pragma once
#include <string>

namespace korvani {

// A failure the user may have to read: who reported it, its number, and the text shown.
struct Error {
    std::string domain;
    long code = 0;
    std::string description;
    friend bool operator==(const Error&, const Error&) = default;
};

inline constexpr const char* kPosixErrorDomain = "NSPOSIXErrorDomain";

// A POSIX-domain error carrying errno `number`, described in Chinese for the common
// causes (no such folder, no permission, read-only, disk full, ...) followed by the C
// library's own text.
[[nodiscard]] Error posixError(int number);

}  // namespace korvani
