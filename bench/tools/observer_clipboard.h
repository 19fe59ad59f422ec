// What the outside observer does as a clipboard client (observer_clipboard.cpp).
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "screen_pictures.h"

namespace korvani::bench {

// A window of ours that asks for the selection, and the atoms it uses.
struct Requestor {
    xcb_connection_t* c;
    xcb_window_t window;
    xcb_atom_t property, png, incr;
};

// Reads image/png of `selection` as an ordinary requestor (INCR included), calling
// idle() between waits; none when the owner refuses or `timeoutMs` passes.
std::optional<std::vector<std::uint8_t>> readPNGSelection(const Requestor& r, xcb_atom_t selection,
                                                          const std::function<void()>& idle, double timeoutMs);

// Serves `png` as image/png of `selection` from a child process with its own
// connection, the way a clipboard owner that already holds the bytes would.
pid_t servePNGSelection(xcb_window_t root, const std::vector<std::uint8_t>& png, xcb_atom_t selection,
                        xcb_atom_t pngAtom, xcb_atom_t incrAtom);

// Empty when `png` decodes to exactly `picture`, else what it held instead.
std::string checkPNG(const std::vector<std::uint8_t>& png, const Picture& picture);

}  // namespace korvani::bench
