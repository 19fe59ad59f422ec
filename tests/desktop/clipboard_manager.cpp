// A small clipboard manager for the desktop tier, as desktops run one: it owns the
// CLIPBOARD_MANAGER selection, and when a quitting program asks it to SAVE_TARGETS it
// takes the clipboard's image/png, writes it to FILE and from then on serves it as the
// clipboard itself.
//
//   clipboard_manager FILE
//
// Prints "ready" once it owns the selection, "saved N" after a hand-off, and answers
// TARGETS and image/png for the clipboard it keeps. Ends when killed.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;

xcb_connection_t* c = nullptr;
xcb_window_t window = 0;

xcb_atom_t atom(const char* name) {
    Owned<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The next event of one of the types asked for; every other event is dropped (this
// program does one thing at a time).
Owned<xcb_generic_event_t> waitFor(std::initializer_list<std::uint8_t> types) {
    for (;;) {
        Owned<xcb_generic_event_t> e(xcb_wait_for_event(c));
        if (!e) {
            say("error X connection lost");
            std::exit(3);
        }
        const std::uint8_t type = e->response_type & 0x7f;
        for (std::uint8_t t : types)
            if (t == type) return e;
    }
}

Owned<xcb_get_property_reply_t> takeProperty(xcb_atom_t property) {
    return Owned<xcb_get_property_reply_t>(xcb_get_property_reply(
        c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff), nullptr));
}

// The clipboard's `target` as its owner hands it over, incremental transfers included.
bool fetch(xcb_atom_t target, xcb_timestamp_t time, std::vector<std::uint8_t>& data) {
    const xcb_atom_t property = atom("KEPT");
    const xcb_atom_t incr = atom("INCR");
    xcb_convert_selection(c, window, atom("CLIPBOARD"), target, property, time);
    xcb_flush(c);
    auto e = waitFor({XCB_SELECTION_NOTIFY});
    const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(e.get());
    if (notify->property == XCB_ATOM_NONE) return false;
    auto reply = takeProperty(property);
    xcb_flush(c);
    if (!reply) return false;
    if (reply->type != incr) {
        const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
        data.assign(bytes, bytes + xcb_get_property_value_length(reply.get()));
        return true;
    }
    // Incremental: each new value of the property is the next piece, an empty one the end.
    for (;;) {
        auto next = waitFor({XCB_PROPERTY_NOTIFY});
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(next.get());
        if (change->atom != property || change->state != XCB_PROPERTY_NEW_VALUE) continue;
        auto piece = takeProperty(property);
        xcb_flush(c);
        if (!piece) return false;
        const int length = xcb_get_property_value_length(piece.get());
        if (length == 0) return true;
        const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(piece.get()));
        data.insert(data.end(), bytes, bytes + length);
    }
}

void answer(const xcb_selection_request_event_t& request, xcb_atom_t property) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(c);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: clipboard_manager FILE\n");
        return 2;
    }
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "clipboard_manager: cannot open the display\n");
        return 3;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    const xcb_atom_t manager = atom("CLIPBOARD_MANAGER"), clipboard = atom("CLIPBOARD");
    const xcb_atom_t saveTargets = atom("SAVE_TARGETS"), targets = atom("TARGETS"), png = atom("image/png");
    xcb_set_selection_owner(c, window, manager, XCB_CURRENT_TIME);
    Owned<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, manager), nullptr));
    if (!owner || owner->owner != window) {
        say("error another clipboard manager runs");
        return 4;
    }
    say("ready");

    std::vector<std::uint8_t> kept;
    for (;;) {
        auto e = waitFor({XCB_SELECTION_REQUEST});
        const auto request = *reinterpret_cast<const xcb_selection_request_event_t*>(e.get());
        if (request.selection == manager && request.target == saveTargets) {
            std::vector<std::uint8_t> data;
            if (!fetch(png, request.time, data)) {
                say("error the clipboard's owner gave no image/png");
                answer(request, XCB_ATOM_NONE);
                continue;
            }
            kept = std::move(data);
            if (std::FILE* out = std::fopen(argv[1], "wb")) {
                std::fwrite(kept.data(), 1, kept.size(), out);
                std::fclose(out);
            }
            answer(request, request.property);
            xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
            xcb_flush(c);
            say("saved " + std::to_string(kept.size()));
        } else if (request.selection == clipboard && request.target == targets) {
            const xcb_atom_t offered[] = {targets, png};
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM, 32, 2,
                                offered);
            answer(request, request.property);
        } else if (request.selection == clipboard && request.target == png && !kept.empty()) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, png, 8,
                                std::uint32_t(kept.size()), kept.data());
            answer(request, request.property);
        } else {
            answer(request, XCB_ATOM_NONE);
        }
    }
}
