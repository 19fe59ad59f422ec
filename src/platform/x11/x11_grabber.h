#pragma once
// Grabs rectangles of the root window over one connection, into pooled segments
// (plain get-image where the server has no MIT-SHM or cannot attach our memory).
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/image.h"
#include "platform/x11/x11_frozen_backdrops.h"
#include "platform/x11/x11_pixel_layout.h"
#include "platform/x11/x11_segment_pool.h"

namespace korvani::x11 {

class Grabber {
public:
    struct Request {
        std::uint32_t key = 0;
        PixelRect rect;
    };

    Grabber(xcb_connection_t* c, std::shared_ptr<FrozenBackdrops> backdrops);
    ~Grabber();
    Grabber(const Grabber&) = delete;
    Grabber& operator=(const Grabber&) = delete;

    // Every rectangle at once: the server copies one after the other while the
    // pictures already back are finished on threads of their own. Parts of a
    // rectangle off the screen come out black. None for a rectangle that could not
    // be read.
    std::vector<std::optional<Image>> grab(const std::vector<Request>& requests);

    // Detaches segments idle since `before`; true if any went.
    bool releaseIdle(SegmentPool::Clock::time_point before);
    [[nodiscard]] bool holdsSegments() const { return pool_->holdsAny(); }

private:
    using Pictures = std::vector<std::optional<Image>>;

    // One rectangle's way through a round.
    struct Pending {
        // What of the rectangle lies on the root, relative to it; empty when none does.
        PixelRect part;
        SegmentPool::Segment* segment = nullptr;
        // The server's copy the picture is read from (else the root itself).
        xcb_pixmap_t frozen = XCB_PIXMAP_NONE;
        std::optional<xcb_shm_get_image_cookie_t> cookie;
    };
    // Segments still being made, per rectangle; invalid where one was taken from the pool.
    using Made = std::vector<std::future<SegmentPool::Segment*>>;

    static std::size_t segmentSize(const PixelRect& r) { return std::size_t(r.width) * r.height * 4; }

    // Free segments no request of this round fits belong to monitors that are gone
    // or changed size.
    void releaseUnfitting(const std::vector<Request>& requests, SegmentPool::Kind kind);
    // A pooled segment for every rectangle that shows, else one being made on a
    // thread of its own; `anyRefused` is set when the server refuses one.
    Made takeOrMake(const std::vector<Request>& requests, std::vector<Pending>& pending, SegmentPool::Kind kind,
                    std::atomic<bool>& anyRefused);
    static void collect(Made& made, std::vector<Pending>& pending);

    // The two rounds (x11_grab_rounds.cpp). With SysV segments: the freeze, the
    // server's images read into the segments. With pixmaps segments: the freeze
    // straight into the segments' pixmaps.
    Pictures roundWithImages(const std::vector<Request>& requests, std::vector<Pending>& pending, Made& made,
                             const std::atomic<bool>& anyRefused, Pictures images);
    Pictures roundWithPixmaps(const std::vector<Request>& requests, std::vector<Pending>& pending, Pictures images);
    void freezeInServer(const std::vector<Request>& requests, std::vector<Pending>& pending);
    void mapInServer(xcb_pixmap_t pixmap, std::uint32_t height);

    // Reads what came in on this connection, which asks for no events: only errors
    // of requests nobody checked. True if there was one.
    bool drainErrors();
    static std::optional<Image> blackPicture(std::uint32_t width, std::uint32_t height);
    Image borrow(SegmentPool::Segment* segment, std::uint32_t width, std::uint32_t height);
    // The root's size now: it changes with the screen configuration.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> rootSize();
    std::optional<Image> grabPlain(const PixelRect& r, const PixelRect& part);

    xcb_connection_t* c_;
    std::shared_ptr<SegmentPool> pool_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    bool shm_ = false;
    // Segments are memory files under pixmaps of the server's (else SysV memory).
    bool pixmaps_ = false;
    // The server keeps its copies of the pictures for the overlays to be painted from.
    bool withBackdrops_ = false;
    bool supported_ = false;
    xcb_gcontext_t gc_ = XCB_NONE;
};

}  // namespace korvani::x11
