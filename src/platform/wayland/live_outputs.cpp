/*
 * Asks the compositor for its outputs over a connection opened and closed within the call. The
 * first round trip announces the globals, where kGlobals binds each output; the second delivers
 * the name events, which kNamed collects. Both fill one Listing on the calling thread, so it needs
 * no lock.
 */
#include "platform/wayland/live_outputs.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace korvani::wayland {

namespace {

struct Listing {
    std::vector<wl_output*> outputs;
    std::set<std::string> names;
    bool unnamed = false;
};

// libwayland calls these by position, in the protocol's order of events, and aborts on a null
// entry, so events of no interest have empty functions.
const wl_output_listener kNamed = {
    [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const char*,
       const char*, std::int32_t) {},
    [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
    [](void*, wl_output*) {},
    [](void*, wl_output*, std::int32_t) {},
    [](void* data, wl_output*, const char* name) { static_cast<Listing*>(data)->names.insert(name); },
    [](void*, wl_output*, const char*) {},
};

const wl_registry_listener kGlobals = {
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
        auto* listing = static_cast<Listing*>(data);
        if (std::strcmp(interface, wl_output_interface.name) != 0) return;
        // One output that cannot tell its name spoils the whole list, since it would look
        // unplugged.
        if (version < 4) {
            listing->unnamed = true;
            return;
        }
        // Bound at 4 even where more is offered, since kNamed handles the events up to that
        // version.
        auto* output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 4));
        wl_output_add_listener(output, &kNamed, listing);
        listing->outputs.push_back(output);
    },
    [](void*, wl_registry*, std::uint32_t) {},
};

}  // namespace

std::optional<std::set<std::string>> liveOutputNames() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return std::nullopt;
    Listing listing;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kGlobals, &listing);
    // The globals, then each output's name.
    const bool answered = wl_display_roundtrip(display) >= 0 && wl_display_roundtrip(display) >= 0;
    for (wl_output* output : listing.outputs) wl_output_release(output);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered || listing.unnamed) return std::nullopt;
    return std::move(listing.names);
}

bool anyOutputGone(const std::vector<std::string>& names) {
    const auto live = liveOutputNames();
    // No answer counts as nothing gone. With DP-1 alone live, asking about DP-1 and HDMI-A-1 gives
    // true.
    return live && std::any_of(names.begin(), names.end(), [&](const std::string& n) { return !live->count(n); });
}

}  // namespace korvani::wayland
