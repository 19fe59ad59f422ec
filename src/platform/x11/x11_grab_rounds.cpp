#include "platform/x11/x11_grabber.h"

#include <cstdlib>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_shared_memory.h"

namespace korvani::x11 {

// The freeze: every monitor copied into a pixmap of the server's under a server
// grab, so no other client's drawing lands between one monitor's copy and the
// next. With pixmaps segments that is the picture's own pixmap; with SysV
// segments a pixmap the segment keeps (or a new one), which the picture is read
// from. The overlays are painted from those same pixmaps, so what the user sees
// first and what the program delivers are the same instant. Nothing where the
// server keeps no copies.
void Grabber::freezeInServer(const std::vector<Request>& requests, std::vector<Pending>& pending) {
    if (gc_ == XCB_NONE) return;
    // Errors of earlier rounds, if any, are not this round's.
    drainErrors();
    std::vector<xcb_pixmap_t> into(requests.size(), XCB_PIXMAP_NONE);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const PixelRect& r = requests[i].rect;
        if (pending[i].part.width == 0) continue;
        SegmentPool::Segment* s = pending[i].segment;
        if (s && s->kind == SegmentPool::Kind::Pixmaps) {
            into[i] = s->picture;
            if (!s->serverMapped) mapInServer(s->picture, r.height);
            s->serverMapped = true;
        } else if (withBackdrops_) {
            if (s && s->frozen != XCB_PIXMAP_NONE && s->frozenWidth == r.width && s->frozenHeight == r.height) {
                pending[i].frozen = s->frozen;
            } else {
                pending[i].frozen = xcb_generate_id(c_);
                xcb_create_pixmap(c_, 24, pending[i].frozen, root_, std::uint16_t(r.width),
                                  std::uint16_t(r.height));
            }
            into[i] = pending[i].frozen;
        }
    }
    xcb_grab_server(c_);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (into[i] == XCB_PIXMAP_NONE) continue;
        const PixelRect& r = requests[i].rect;
        const PixelRect& part = pending[i].part;
        if (!(part == PixelRect{0, 0, r.width, r.height})) {
            const xcb_rectangle_t all{0, 0, std::uint16_t(r.width), std::uint16_t(r.height)};
            xcb_poly_fill_rectangle(c_, into[i], gc_, 1, &all);
        }
        xcb_copy_area(c_, root_, into[i], gc_, std::int16_t(r.x + part.x), std::int16_t(r.y + part.y),
                      std::int16_t(part.x), std::int16_t(part.y), std::uint16_t(part.width),
                      std::uint16_t(part.height));
    }
    xcb_ungrab_server(c_);
    xcb_flush(c_);
}

// A round with SysV segments: the freeze into the server's own pixmaps, each read
// into its segment, while the pictures already back are finished. Segments still
// missing are made while the server copies the screen.
Grabber::Pictures Grabber::roundWithImages(const std::vector<Request>& requests, std::vector<Pending>& pending,
                                           Made& made, const std::atomic<bool>& anyRefused, Pictures images) {
    freezeInServer(requests, pending);
    collect(made, pending);
    // A remote server cannot attach our memory: plain requests from now on.
    if (anyRefused) shm_ = false;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        Pending& p = pending[i];
        const PixelRect& r = requests[i].rect;
        if (p.frozen != XCB_PIXMAP_NONE) {
            if (p.segment) {
                pool_->attachFrozen(p.segment, p.frozen, r.width, r.height);
            } else {
                xcb_free_pixmap(c_, p.frozen);  // nothing to read it into, nobody to keep it
                p.frozen = XCB_PIXMAP_NONE;
            }
        }
        if (!p.segment) continue;
        if (p.frozen != XCB_PIXMAP_NONE)
            p.cookie = xcb_shm_get_image(c_, p.frozen, 0, 0, std::uint16_t(r.width), std::uint16_t(r.height), ~0u,
                                         XCB_IMAGE_FORMAT_Z_PIXMAP, p.segment->id, 0);
        else
            p.cookie = xcb_shm_get_image(c_, root_, std::int16_t(r.x + p.part.x), std::int16_t(r.y + p.part.y),
                                         std::uint16_t(p.part.width), std::uint16_t(p.part.height), ~0u,
                                         XCB_IMAGE_FORMAT_Z_PIXMAP, p.segment->id, 0);
    }
    xcb_flush(c_);
    std::vector<std::future<void>> finishing;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        Pending& p = pending[i];
        const PixelRect& r = requests[i].rect;
        if (p.part.width == 0) continue;
        if (!p.cookie) {
            if (p.segment) pool_->giveBack(p.segment);
            images[i] = grabPlain(r, p.part);
            continue;
        }
        xcb_generic_error_t* rawError = nullptr;
        Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c_, *p.cookie, &rawError));
        ErrorPtr error(rawError);
        if (!reply || reply->depth != 24) {
            pool_->giveBack(p.segment);
            // The server could not keep a copy (out of memory): the screen as it is now.
            if (p.frozen != XCB_PIXMAP_NONE) {
                pool_->attachFrozen(p.segment, XCB_PIXMAP_NONE, 0, 0);
                p.frozen = XCB_PIXMAP_NONE;
                images[i] = grabPlain(r, p.part);
            }
            continue;
        }
        images[i] = borrow(p.segment, r.width, r.height);
        auto* data = static_cast<std::uint8_t*>(p.segment->address);
        // A server copy holds the whole monitor, black where it lies off the root.
        const bool whole = p.frozen != XCB_PIXMAP_NONE || p.part == PixelRect{0, 0, r.width, r.height};
        auto finish = [data, whole, r, part = p.part] {
            if (whole)
                setOpaque(data, segmentSize(r));
            else
                spreadPart(data, r.width, r.height, part);
        };
        // The last one on this thread; the others beside it while it waits.
        if (i + 1 < requests.size())
            finishing.push_back(std::async(std::launch::async, finish));
        else
            finish();
    }
    for (auto& f : finishing) f.get();
    if (withBackdrops_) {
        // Any error in the round (the server out of memory for a pixmap, say)
        // and no server copy is trusted; the next round makes them anew. The
        // errors of the requests before the last reply are in already.
        const bool failed = drainErrors();
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const Pending& p = pending[i];
            if (p.frozen == XCB_PIXMAP_NONE || !p.segment || !images[i]) continue;
            const PixelRect& r = requests[i].rect;
            if (failed)
                pool_->attachFrozen(p.segment, XCB_PIXMAP_NONE, 0, 0);
            else
                pool_->listBackdrop(p.segment, {p.frozen, r.x, r.y, r.width, r.height});
        }
        if (failed) xcb_flush(c_);
    }
    return images;
}

// A round with pixmaps segments, made: the freeze, then each picture finished,
// lent out and its pixmap listed for the overlays.
Grabber::Pictures Grabber::roundWithPixmaps(const std::vector<Request>& requests, std::vector<Pending>& pending,
                                            Pictures images) {
    freezeInServer(requests, pending);
    // Its answer comes once the server has copied every monitor.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    // Any error in the round (the server out of memory, say) and the pictures
    // are not trusted: read again without them.
    const bool failed = drainErrors();
    for (const Pending& p : pending)
        if (p.segment && !failed)
            memory::inParallel(static_cast<std::uint8_t*>(p.segment->address), p.segment->size,
                               [](std::uint8_t* at, std::size_t length) { setOpaque(at, length); });
    for (std::size_t i = 0; i < requests.size(); ++i) {
        Pending& p = pending[i];
        const PixelRect& r = requests[i].rect;
        if (p.part.width == 0) continue;
        SegmentPool::Segment* s = p.segment;
        if (!s || failed) {
            if (s) {
                pool_->spoil(s);
                pool_->giveBack(s);
            }
            images[i] = grabPlain(r, p.part);
            continue;
        }
        images[i] = borrow(s, r.width, r.height);
        if (withBackdrops_ && !s->spoiled) pool_->listBackdrop(s, {s->picture, r.x, r.y, r.width, r.height});
    }
    if (failed) xcb_flush(c_);
    return images;
}

// Has the server read one column of `pixmap`, over memory of ours that is
// present: that maps its view of the pages many at a time, where its first
// writes would take a fault for every page.
void Grabber::mapInServer(xcb_pixmap_t pixmap, std::uint32_t height) {
    const xcb_pixmap_t column = xcb_generate_id(c_);
    xcb_create_pixmap(c_, 24, column, root_, 1, std::uint16_t(height));
    xcb_copy_area(c_, pixmap, column, gc_, 0, 0, 0, 0, 1, std::uint16_t(height));
    xcb_free_pixmap(c_, column);
}

}  // namespace korvani::x11
