#pragma once
// One resident korvani per user and display. A second start finds the first
// through a lock file and a local socket in a private folder, asks it to start a
// capture and exits. This runs before any of the GUI is built, so it is plain
// POSIX: the program's main and the test probes use it. The resident's side,
// which answers on Qt's event loop, is qt/qt_hand_off_server.h.
#include <optional>
#include <string>

namespace korvani::posix {

// The display a start is meant for, as a short name fit for a file name:
// "x11-0" for DISPLAY ":0", ":0.1", "unix:0" or "localhost:0", "x11-host-1" for
// "host:1.0", "wl-wayland-0" for WAYLAND_DISPLAY "wayland-0" when the session is a
// Wayland one (WAYLAND_DISPLAY set and Qt not told to use xcb). None when no
// display is named.
[[nodiscard]] std::optional<std::string> displayKey(const char* x11Display, const char* waylandDisplay,
                                                    const char* qpaPlatform);

// Why `path` is no place to meet in (not a real directory, someone else's, open to
// others), or none when it is one.
[[nodiscard]] std::optional<std::string> folderRefusal(const std::string& path);

// Run at start, before the GUI. An exit status when this process is to end now:
// 0 when the running instance took the request to capture, 1 (said on standard
// error) when an instance holds this display but does not answer. None when this
// process is to be the resident one: it then holds the display's lock and a
// listening socket that a HandOffServer serves.
// `delaySeconds` asks for the capture after that many seconds instead of now.
[[nodiscard]] std::optional<int> handOffToRunningInstance(std::optional<int> delaySeconds = std::nullopt);

// The channel a start claimed for its resident, as plain descriptors, to move it
// from the program into the desktop module it loads (each has its own copy of
// this code). The receiver owns the descriptors.
struct ClaimedChannel {
    int lock = -1;      // the held lock file, or -1 for an abstract name
    int listener = -1;  // the listening socket, or -1 when none could be made yet
    std::string socketPath;
};

// Takes what handOffToRunningInstance claimed out of this copy of the code; none
// when it claimed nothing.
[[nodiscard]] std::optional<ClaimedChannel> takeClaimedChannel();

// Gives a channel taken from another copy to this one, for HandOffServer::start.
void adoptClaimedChannel(ClaimedChannel channel);

}  // namespace korvani::posix
