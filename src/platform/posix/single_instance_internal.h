#pragma once
// What the two sides of the hand-off share: the start that claims the channel or
// asks the resident (posix/single_instance.cpp, no Qt, so that the program can run it
// before the desktop is loaded) and the resident's server (qt/qt_hand_off_server.cpp).
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/descriptor.h"

namespace korvani::posix::handoff {

inline constexpr const char* kCaptureRequest = "capture\n";
inline constexpr const char* kCaptureAccepted = "ok\n";
// "capture-after 10\n": a capture in 10 seconds.
inline constexpr const char* kDelayedCaptureRequest = "capture-after ";

// The line a start sends: a capture now, or after `delaySeconds`.
[[nodiscard]] std::string captureRequest(std::optional<int> delaySeconds);
// What a request line (its newline included) asks for: none when it is no request;
// an empty delay for a capture now. Only a delay of 1 to 3600 seconds in plain
// digits is taken: the line comes from outside.
struct CaptureAsked {
    std::optional<int> delaySeconds;
};
[[nodiscard]] std::optional<CaptureAsked> parseCaptureRequest(std::string_view line);

// What one client may hold of the resident: a few connections at a time, each for
// a short while and with a short request. A start needs one connection, 8 bytes
// and a few milliseconds.
inline constexpr std::size_t kMaxClients = 8;
inline constexpr int kClientIdleMs = 2000;
inline constexpr std::size_t kMaxRequest = 256;
// How often the resident checks that its socket file is still the one it listens on.
inline constexpr int kSocketCheckMs = 2000;



// The channel this process claimed at start, waiting for HandOffServer::start.
struct Claimed {
    Descriptor lock;
    Descriptor listener;
    std::string socketPath;  // empty for an abstract name
};
std::optional<Claimed>& claimed();

[[nodiscard]] bool peerIsUs(int fd);
void warn(const std::string& line);
// A listening socket at `path`, replacing a socket left there by a run that ended.
// Only the holder of the lock calls this, so no live instance's socket is removed.
[[nodiscard]] Descriptor listenAt(const std::string& path, std::string& why);

}  // namespace korvani::posix::handoff
