#pragma once
// How many descriptors the process may hold. Out of file descriptors, the window
// system's client library can wait forever for a reply it has no descriptor to
// receive, with the overlays mapped and unpainted; a capture that starts without
// room ends with an alert instead.

namespace korvani::posix {

// Lets this process open as many descriptors as the hard limit allows: a resident
// program holds windows, sockets and shared memory for its whole run.
void raiseDescriptorLimit();

// True when at least `needed` more descriptors can be opened under the soft limit.
[[nodiscard]] bool haveDescriptorHeadroom(int needed);

// What a capture needs beyond what is open: windows, shared memory, wake-up pipes.
inline constexpr int kCaptureDescriptors = 32;

}  // namespace korvani::posix
