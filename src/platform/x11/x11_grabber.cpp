/*
 * Turns a list of screen rectangles into pictures, choosing the fastest route the X server
 * supports. The constructor probes the server once; `grab` then prunes the pool, clips each
 * rectangle to the root, finds segments and hands over to one of the two rounds, or reads plainly
 * without shared memory. Requests, pending entries, futures and pictures are parallel vectors tied
 * together by index. A refused segment downgrades the flags for later grabs, and nothing here
 * raises them again.
 */
#include "platform/x11/x11_grabber.h"

#include <cstdlib>
#include <map>

#include "platform/x11/x11_connection.h"

namespace korvani::x11 {

Grabber::Grabber(xcb_connection_t* c, std::shared_ptr<FrozenBackdrops> backdrops)
    : c_(c), pool_(std::make_shared<SegmentPool>(c, backdrops)) {
    // Asking an absent extension anything would close the connection.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c_, &xcb_shm_id);
    if (extension && extension->present) {
        Reply<xcb_shm_query_version_reply_t> v(
            xcb_shm_query_version_reply(c_, xcb_shm_query_version(c_), nullptr));
        shm_ = v != nullptr;
        // Memory files need version 1.2, and their pixmaps our pixel layout.
        pixmaps_ = v && v->shared_pixmaps && v->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP &&
                   (v->major_version > 1 || v->minor_version >= 2);
    }
    root_ = rootWindow(c_);
    // Only the 32-bit-per-pixel layout of depth 24 is taken as it comes.
    const xcb_setup_t* setup = xcb_get_setup(c_);
    // Without such a format `supported_` stays false and `grab` answers with empty entries only.
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == 24 && it.data->bits_per_pixel == 32) supported_ = true;
    if (shm_ && supported_) {
        // Copies from the root include every window on it; black fills what lies
        // off the root; no exposure events for the copies, which nobody reads here.
        gc_ = xcb_generate_id(c_);
        const std::uint32_t values[] = {0 /* black */, XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0};
        xcb_create_gc(c_, gc_, root_, XCB_GC_FOREGROUND | XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, values);
        // Set only beside the graphics context, since `freezeInServer` makes no copies without
        // one.
        withBackdrops_ = backdrops != nullptr;
    }
    // Pixmaps are copied into under a server grab.
    pixmaps_ = pixmaps_ && gc_ != XCB_NONE;
}

// Pictures still lent out hold their own share of the pool, so the pool object can outlive this
// one.
Grabber::~Grabber() {
    if (gc_ != XCB_NONE) xcb_free_gc(c_, gc_);
    pool_->close();
}

std::vector<std::optional<Image>> Grabber::grab(const std::vector<Request>& requests) {
    Pictures images(requests.size());
    if (!supported_) return images;
    const SegmentPool::Kind kind = pixmaps_ ? SegmentPool::Kind::Pixmaps : SegmentPool::Kind::Images;
    releaseUnfitting(requests, kind);
    const auto root = rootSize();
    if (!root) return images;

    std::vector<Pending> pending(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const PixelRect& r = requests[i].rect;
        // X requests carry positions as signed and sizes as unsigned 16-bit values. A rectangle
        // refused here keeps an empty part, which the later steps skip, so its entry stays empty.
        if (r.width == 0 || r.height == 0 || r.width > 32767 || r.height > 32767) continue;
        pending[i].part = visiblePart(r, root->first, root->second);
        if (pending[i].part.width == 0) images[i] = blackPicture(r.width, r.height);  // wholly off the screen
    }
    if (!shm_) {
        for (std::size_t i = 0; i < requests.size(); ++i)
            if (pending[i].part.width != 0) images[i] = grabPlain(requests[i].rect, pending[i].part);
        return images;
    }
    // New segments are made and faulted in side by side; SysV ones while the server
    // copies, pixmaps ones before (the copies go into them).
    std::atomic<bool> anyRefused = false;
    // The makers write to `anyRefused` by reference. `made` is declared after it and so destroyed
    // first, and futures from `std::async` wait for their thread when destroyed.
    Made made = takeOrMake(requests, pending, kind, anyRefused);
    if (kind == SegmentPool::Kind::Images)
        return roundWithImages(requests, pending, made, anyRefused, std::move(images));
    // Collecting first also means that every maker has finished, so the flag read next is final. A
    // rectangle left without a segment is read plainly in this round.
    collect(made, pending);
    // A server that cannot map our memory files gets SysV segments from now on.
    if (anyRefused) pixmaps_ = false;
    return roundWithPixmaps(requests, pending, std::move(images));
}

bool Grabber::releaseIdle(SegmentPool::Clock::time_point before) {
    return pool_->releaseFree([before](const SegmentPool::Segment& s) { return s.freeSince <= before; });
}

// Keeps at most as many free segments of a size as there are requests for it. Two 1920x1080
// requests need 8,294,400 bytes each: of three free segments that size, the first two visited
// lower the count to 0 and stay, the third goes.
void Grabber::releaseUnfitting(const std::vector<Request>& requests, SegmentPool::Kind kind) {
    std::map<std::size_t, std::size_t> needed;
    for (const Request& r : requests) ++needed[segmentSize(r.rect)];
    pool_->releaseFree([&needed, kind](const SegmentPool::Segment& s) {
        auto it = needed.find(s.size);
        if (s.kind != kind) return true;
        if (it == needed.end() || it->second == 0) return true;
        --it->second;
        return false;
    });
}

Grabber::Made Grabber::takeOrMake(const std::vector<Request>& requests, std::vector<Pending>& pending,
                                  SegmentPool::Kind kind, std::atomic<bool>& anyRefused) {
    Made made(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (pending[i].part.width == 0) continue;
        const PixelRect& r = requests[i].rect;
        pending[i].segment = pool_->take(segmentSize(r), kind);
        if (pending[i].segment) continue;
        // The explicit launch policy starts the thread now; a deferred task would run only inside
        // `collect`, one after the other.
        made[i] = std::async(std::launch::async, [this, kind, r, &anyRefused] {
            bool refused = false;
            const auto w = std::uint16_t(r.width), h = std::uint16_t(r.height);
            SegmentPool::Segment* s = kind == SegmentPool::Kind::Pixmaps
                                          ? pool_->createForPixmaps(root_, w, h, refused)
                                          : pool_->createForImages(segmentSize(r), refused);
            // Only ever set, never cleared, so the order in which the threads finish does not
            // matter.
            if (refused) anyRefused = true;
            return s;
        });
    }
    return made;
}

// Blocks until each maker is done. Futures that were never started are invalid and skipped, which
// preserves the segments taken from the pool.
void Grabber::collect(Made& made, std::vector<Pending>& pending) {
    for (std::size_t i = 0; i < made.size(); ++i)
        if (made[i].valid()) pending[i].segment = made[i].get();
}

// Polls without waiting, so it sees only what has already arrived. Called before a round it
// discards stale errors, after a round's last reply it judges that round. Response type 0 marks an
// error; other events are freed and not counted.
bool Grabber::drainErrors() {
    bool any = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
        if (event->response_type == 0) any = true;
        std::free(event);
    }
    return any;
}

std::optional<Image> Grabber::blackPicture(std::uint32_t width, std::uint32_t height) {
    return copyOut(nullptr, 0, width, height, PixelRect{});
}

// The deleter frees no memory: it returns the segment to the pool once the last copy of the
// pointer is gone. Its captured `pool` keeps that possible after the grabber is destroyed.
Image Grabber::borrow(SegmentPool::Segment* segment, std::uint32_t width, std::uint32_t height) {
    std::shared_ptr<std::uint8_t[]> pixels(static_cast<std::uint8_t*>(segment->address),
                                           [pool = pool_, segment](std::uint8_t*) { pool->giveBack(segment); });
    return Image(std::move(pixels), width, height, std::size_t(width) * 4, PixelFormat::Xrgb32);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> Grabber::rootSize() {
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr));
    if (!g) return std::nullopt;
    return std::pair{std::uint32_t(g->width), std::uint32_t(g->height)};
}

// `part` is relative to `r`, so the two are added for the root position. For a 1920-wide rectangle
// at x = -100 on a 1920-wide root, `part` starts at 100 and is 1820 wide, read from root x = 0.
std::optional<Image> Grabber::grabPlain(const PixelRect& r, const PixelRect& part) {
    auto cookie = xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, std::int16_t(r.x + part.x),
                                std::int16_t(r.y + part.y), std::uint16_t(part.width), std::uint16_t(part.height), ~0u);
    xcb_generic_error_t* rawError = nullptr;
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(c_, cookie, &rawError));
    ErrorPtr error(rawError);
    // The server also rejects a read that reaches outside the root, as can happen when the screen
    // shrinks after `rootSize` was asked.
    if (!reply || reply->depth != 24) return std::nullopt;
    const std::size_t stride = std::size_t(part.width) * 4;
    // Keeps `copyOut` from reading past the reply when it holds fewer rows than the part needs.
    if (std::size_t(xcb_get_image_data_length(reply.get())) < stride * part.height) return std::nullopt;
    return copyOut(xcb_get_image_data(reply.get()), stride, r.width, r.height, part);
}

}  // namespace korvani::x11
