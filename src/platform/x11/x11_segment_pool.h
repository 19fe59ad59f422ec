#pragma once
// Shared memory segments attached to the worker's connection. A picture grabbed
// into a segment borrows it: the segment is used for no other grab until the last
// copy of that picture is dropped, on whatever thread that happens. Only the worker
// creates and detaches segments.
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/x11/x11_frozen_backdrops.h"

namespace korvani::x11 {

class SegmentPool {
public:
    using Clock = std::chrono::steady_clock;

    // How the server fills a segment: reading an image into SysV memory, or copying
    // the screen into a pixmap of its own over a memory file.
    enum class Kind { Images, Pixmaps };

    struct Segment {
        xcb_shm_seg_t id = 0;
        void* address = nullptr;
        std::size_t size = 0;
        Kind kind = Kind::Images;
        bool lent = false;
        // Taken by no further grab; detached once free.
        bool spoiled = false;
        Clock::time_point freeSince;
        // Pixmaps: the server's pixmap over this segment, and whether the server
        // has its pages mapped yet.
        xcb_pixmap_t picture = XCB_PIXMAP_NONE;
        bool serverMapped = false;
        // Images: the server's own copy of each picture grabbed into this segment, a
        // pixmap in its memory that the picture is read from, kept and reused with
        // the segment. (Pixmaps: `picture` is that copy.)
        xcb_pixmap_t frozen = XCB_PIXMAP_NONE;
        std::uint32_t frozenWidth = 0, frozenHeight = 0;
        // The lent picture's server copy is listed for the overlays.
        bool listed = false;
    };

    SegmentPool(xcb_connection_t* c, std::shared_ptr<FrozenBackdrops> backdrops)
        : c_(c), backdrops_(std::move(backdrops)) {}
    SegmentPool(const SegmentPool&) = delete;
    SegmentPool& operator=(const SegmentPool&) = delete;

    // A free segment of exactly `size` bytes and `kind`, now lent; null when there is none.
    Segment* take(std::size_t size, Kind kind);

    // A new SysV segment, lent, already faulted in on our side; null when the system
    // or the server refuses one (`refused` then tells whether the server did).
    Segment* createForImages(std::size_t size, bool& refused);

    // A new segment for a `width` x `height` picture under a pixmap of the server's,
    // lent. Null when the system or the server refuses (`refused` then tells
    // whether the server did).
    Segment* createForPixmaps(xcb_window_t root, std::uint16_t width, std::uint16_t height, bool& refused);

    // Worker only: `segment` (images), lent, is given the pixmap `pixmap` of
    // `width` x `height` (its old one, if any, is freed).
    void attachFrozen(Segment* segment, xcb_pixmap_t pixmap, std::uint32_t width, std::uint32_t height);

    // Worker only: what the server holds of `segment` can no longer be trusted.
    void spoil(Segment* segment);

    // Worker only: the lent picture of `segment` is in the server at `where`.
    void listBackdrop(Segment* segment, const FrozenBackdrops::Backdrop& where);

    // Any thread: the picture that borrowed `segment` is gone.
    void giveBack(Segment* segment);

    // Worker only: detaches every free segment that `drop` picks, and every spoiled
    // one; true if any.
    bool releaseFree(const std::function<bool(const Segment&)>& drop);

    [[nodiscard]] bool holdsAny();

    // Worker only, before its connection closes: free segments go now, lent ones
    // when their pictures are dropped.
    void close();

private:
    // Whether the server carried out every one of `requests`. What it did not, it
    // reports by errors; what it did goes again with the segment.
    bool accepted(std::initializer_list<xcb_void_cookie_t> requests);
    Segment* keep(std::unique_ptr<Segment> segment);
    static void unmap(const Segment& s);
    // The server's side of `s` and then ours.
    void release(const Segment& s);

    xcb_connection_t* c_;
    std::shared_ptr<FrozenBackdrops> backdrops_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Segment>> segments_;
    bool closed_ = false;
};

}  // namespace korvani::x11
