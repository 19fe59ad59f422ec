#pragma once
#include <string>

namespace korvani {

// Who reported a failure, which says what its code is.
enum class ErrorDomain {
    Posix,    // the errno value
    Capture,  // a CaptureFailure
    Program,  // the program's own refusal: the text says it all, the code is 0
};

// Why a freeze of the displays failed, the same value for the same failure on every
// backend; each backend keeps its own text for the user.
enum class CaptureFailure {
    DisplaysChanged = 1,  // a display asked for is gone, or no longer of the size asked for
    NoPicture,            // the system gave no picture of a display it has
    TooManyOpenFiles,     // too few descriptors left to start a capture with
    NoService,            // nothing to take pictures with: no X server, no desktop portal
    Timeout,              // the service did not answer in time
    Refused,              // the user or the desktop's policy said no
};

// A failure the user may have to read: who reported it, its number, and the text shown.
struct Error {
    ErrorDomain domain = ErrorDomain::Program;
    long code = 0;
    std::string description;
    friend bool operator==(const Error&, const Error&) = default;
};

// A POSIX-domain error carrying errno `number`, described in Chinese for the common
// causes (no such folder, no permission, read-only, disk full, ...) followed by the C
// library's own text.
[[nodiscard]] Error posixError(int number);

// A capture-domain error with `description` as the text shown.
[[nodiscard]] Error captureError(CaptureFailure why, std::string description);

// The program's own refusal, with `description` as the text shown.
[[nodiscard]] Error programError(std::string description);

}  // namespace korvani
