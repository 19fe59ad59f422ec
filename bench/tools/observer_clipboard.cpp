// The observer's clipboard client: reading image/png as any other program would,
// serving the same bytes from a process that already holds them (the copy's
// floor), and checking a PNG against the screen it was taken from.
#include "observer_clipboard.h"

#include <spng.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "measuring.h"

namespace korvani::bench {

// Reads image/png of the selection as an ordinary requestor (INCR included),
// calling idle() between waits.
std::optional<std::vector<std::uint8_t>> readPNGSelection(const Requestor& r, xcb_atom_t selection,
                                                          const std::function<void()>& idle, double timeoutMs) {
    // An earlier read may have left a value on this property, so it is cleared before the owner is
    // asked to write there.
    xcb_delete_property(r.c, r.window, r.property);
    xcb_convert_selection(r.c, r.window, selection, r.png, r.property, XCB_CURRENT_TIME);
    xcb_flush(r.c);
    const auto start = Clock::now();
    bool incremental = false, notified = false;
    std::vector<std::uint8_t> data;
    // The limit covers the whole transfer, not each chunk. Whatever has been gathered is dropped
    // when it runs out.
    while (msSince(start) < timeoutMs) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_poll_for_event(r.c), &std::free);
        // Polling instead of blocking keeps idle() running and the time limit checked while the
        // owner is silent.
        if (!event) {
            if (xcb_connection_has_error(r.c)) giveUp("observer", "the X connection broke");
            idle();
            sleepMs(0.2);
            continue;
        }
        // The top bit marks events made with SendEvent, as an owner's SelectionNotify is, so it is
        // masked off before comparing.
        const std::uint8_t type = event->response_type & 0x7f;
        bool read = false;
        if (type == XCB_SELECTION_NOTIFY && !notified) {
            auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(event.get());
            if (n->property == XCB_NONE) return std::nullopt;
            notified = read = true;
        } else if (type == XCB_PROPERTY_NOTIFY && incremental) {
            // These events arrive only if the window already selects property changes, which this
            // function does not do itself. The INCR marker's own NEW_VALUE precedes the
            // SelectionNotify, while incremental is still false, so it is not taken for a chunk.
            auto* n = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
            read = n->atom == r.property && n->state == XCB_PROPERTY_NEW_VALUE;
        }
        if (!read) continue;
        // The delete flag makes the read also remove the property, which an INCR owner takes as
        // the call for its next chunk. Type ANY is needed to see whether the value is PNG data or
        // the INCR marker. The length counts 4-byte units, so 1 << 28 leaves room for 1 GiB.
        auto p = own(xcb_get_property_reply(r.c, xcb_get_property(r.c, 1, r.window, r.property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 28),
                                            nullptr));
        if (!p) return std::nullopt;
        const int length = xcb_get_property_value_length(p.get());
        const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(p.get()));
        if (!incremental && p->type == r.incr) {
            incremental = true;
            xcb_flush(r.c);
            continue;
        }
        // A zero-length chunk is how an INCR transfer ends, so an empty value is the end mark only
        // in that mode.
        if (incremental && length == 0) return data;
        data.insert(data.end(), bytes, bytes + length);
        if (!incremental) return data;
        xcb_flush(r.c);
    }
    return std::nullopt;
}

// Serves the bytes as image/png of a private selection from a child process with
// its own connection, the way a clipboard owner that already holds them would.
pid_t servePNGSelection(xcb_window_t root, const std::vector<std::uint8_t>& png, xcb_atom_t selection,
                        xcb_atom_t pngAtom, xcb_atom_t incrAtom) {
    int ready[2];
    if (pipe(ready) != 0) giveUp("observer", "pipe failed");
    const pid_t pid = fork();
    if (pid < 0) giveUp("observer", "fork failed");
    if (pid > 0) {
        // With our copy of the write end closed, a child that dies early leaves none open, and the
        // read below returns 0 instead of blocking forever.
        close(ready[1]);
        char byte;
        if (read(ready[0], &byte, 1) != 1) giveUp("observer", "the floor's clipboard owner did not start");
        close(ready[0]);
        return pid;
    }
    close(ready[0]);
    // The child needs a connection of its own: using the parent's socket from two processes would
    // mix up their requests and replies.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) _exit(1);
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, w, selection, XCB_CURRENT_TIME);
    // Waiting for any reply proves the server has handled the requests before it, so the selection
    // is owned before the parent is told to go on.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (write(ready[1], "r", 1) != 1) _exit(1);
    // The maximum is in 4-byte units, and 1024 bytes are kept back for the request's header. With
    // 65535 units this gives 262140 - 1024 = 261116 bytes.
    const std::size_t most = std::size_t(xcb_get_maximum_request_length(c)) * 4 - 1024;
    const std::size_t chunk = 4u << 20;
    // The state of one transfer, kept across events; a new request replaces it.
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    std::size_t sent = 0;
    bool incremental = false;
    // The loop runs until the connection breaks, so the child lives on until then or until someone
    // ends the returned pid.
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST) {
            auto* r = reinterpret_cast<xcb_selection_request_event_t*>(event);
            requestor = r->requestor;
            property = r->property;
            incremental = png.size() > most;
            if (incremental) {
                const std::uint32_t values[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
                // Deletions of the property are what drive the chunks, so they are selected before
                // the marker is written; otherwise the first one could be missed.
                xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, values);
                const std::uint32_t size = std::uint32_t(png.size());
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, incrAtom, 32, 1, &size);
                sent = 0;
            } else {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, r->target, 8,
                                    std::uint32_t(png.size()), png.data());
            }
            xcb_selection_notify_event_t n{};
            n.response_type = XCB_SELECTION_NOTIFY;
            n.time = r->time;
            n.requestor = requestor;
            n.selection = r->selection;
            n.target = r->target;
            n.property = property;
            xcb_send_event(c, 0, requestor, 0, reinterpret_cast<const char*>(&n));
            xcb_flush(c);
        } else if (type == XCB_PROPERTY_NOTIFY && incremental) {
            auto* p = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (p->window == requestor && p->atom == property && p->state == XCB_PROPERTY_DELETE) {
                // For 18 MiB the chunks are four of 4 MiB, one of 2 MiB and then one of 0, the
                // empty value that tells the requestor it has everything. Only after that one is
                // the transfer over.
                const std::size_t n = std::min(chunk, png.size() - sent);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, pngAtom, 8, std::uint32_t(n),
                                    png.data() + sent);
                sent += n;
                if (n == 0) incremental = false;
                xcb_flush(c);
            }
        }
        std::free(event);
    }
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be written twice.
    _exit(0);
}

// Decodes the PNG and compares it with the monitor's picture.
std::string checkPNG(const std::vector<std::uint8_t>& png, const Picture& picture) {
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
    spng_ihdr ihdr{};
    std::size_t size = 0;
    // The spng calls return nonzero on failure, and the order matters: the header can be read only
    // once the buffer is set.
    if (!ctx || spng_set_png_buffer(ctx.get(), png.data(), png.size()) || spng_get_ihdr(ctx.get(), &ihdr) ||
        spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size))
        return "not a PNG";
    // Equal sizes also keep the index below inside the decoded buffer, provided the picture holds
    // width * height pixels.
    if (ihdr.width != picture.width || ihdr.height != picture.height)
        return "a " + std::to_string(ihdr.width) + "x" + std::to_string(ihdr.height) + " picture";
    std::vector<std::uint8_t> pixels(size);
    if (spng_decode_image(ctx.get(), pixels.data(), size, SPNG_FMT_RGBA8, 0)) return "a PNG that does not decode";
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const std::uint32_t v = picture.pixels[i];
        const std::uint8_t* p = &pixels[i * 4];
        // The decoder gives bytes in R, G, B, A order, while the picture packs 0xffRRGGBB:
        // 0xff2d2d30 must appear as 2d 2d 30 ff. Alpha must be fully opaque.
        if (p[0] != ((v >> 16) & 0xff) || p[1] != ((v >> 8) & 0xff) || p[2] != (v & 0xff) || p[3] != 255)
            return "other pixels than the screen's (first at " + std::to_string(i % picture.width) + "," +
                   std::to_string(i / picture.width) + ")";
    }
    return "";
}

}  // namespace korvani::bench
