#include "platform/x11/x11_capture.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <malloc.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/render.h>
#include <xcb/shm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/qt/qt_coordinates.h"
#include "platform/posix/descriptor_limits.h"
#include "platform/x11/x11_connection.h"

namespace korvani::qt {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kCaptureErrorDomain = "X11ScreenCapture";
// Segments stay attached this long after their last picture is dropped, so that
// back-to-back captures grab into memory that is already faulted in.
constexpr auto kIdleRelease = std::chrono::seconds(30);
// How often the worker looks for segments that have been idle long enough.
constexpr auto kIdleCheck = std::chrono::seconds(5);
// Pictures grabbed ahead of the per-display requests are only handed out this fresh.
constexpr auto kPreparedFreshness = std::chrono::milliseconds(1000);
constexpr std::uint32_t kOpaque = 0xff000000u;
// The overlay darkens the picture with black at 0.47 alpha, which Qt paints with
// the 8-bit alpha 120 (0.47 of 255, rounded). The server's copy is dimmed with
// the same 8-bit alpha (the X server keeps the top 8 of these 16 bits), so both
// compute each channel as c * 135 / 255 with the same rounding.
constexpr std::uint16_t kDimAlpha = 120 * 257;

Error captureFailure(long code, const char* text) { return Error{kCaptureErrorDomain, code, text}; }

struct PixelRect {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A monitor's rectangle in X pixels, read on the main thread where QScreen lives.
std::optional<PixelRect> pixelRectOf(std::uint32_t displayNumber) {
    const QScreen* s = screenForDisplayNumber(displayNumber);
    if (!s) return std::nullopt;
    const QRectF r = nativeGeometry(s);
    return PixelRect{std::int32_t(std::lround(r.x())), std::int32_t(std::lround(r.y())),
                     std::uint32_t(std::lround(r.width())), std::uint32_t(std::lround(r.height()))};
}

// The part of `r` that lies on a root window of `rootWidth` x `rootHeight`, in
// coordinates relative to `r`; empty when none of it does.
PixelRect visiblePart(const PixelRect& r, std::uint32_t rootWidth, std::uint32_t rootHeight) {
    const std::int64_t x0 = std::max<std::int64_t>(r.x, 0), y0 = std::max<std::int64_t>(r.y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t(r.x) + r.width, rootWidth);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t(r.y) + r.height, rootHeight);
    if (x1 <= x0 || y1 <= y0) return {};
    return PixelRect{std::int32_t(x0 - r.x), std::int32_t(y0 - r.y), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)};
}

// Depth-24 pixels come with an undefined top byte; the image format wants it set.
void setOpaque(std::uint8_t* data, std::size_t bytes) {
    auto* words = reinterpret_cast<std::uint32_t*>(data);
    const std::size_t n = bytes / 4;
    for (std::size_t i = 0; i < n; ++i) words[i] |= kOpaque;
}

// Lays a packed grab of the `part` of a `width` x `height` picture out in place at
// its position in the whole picture (the buffer holds the whole picture), painting
// what lies off the screen black. Rows move towards the end, so the last goes first.
void spreadPart(std::uint8_t* data, std::uint32_t width, std::uint32_t height, const PixelRect& part) {
    const std::size_t stride = std::size_t(width) * 4, partStride = std::size_t(part.width) * 4;
    auto fillBlack = [](std::uint8_t* at, std::size_t pixels) {
        auto* words = reinterpret_cast<std::uint32_t*>(at);
        std::fill(words, words + pixels, kOpaque);
    };
    for (std::uint32_t row = part.height; row-- > 0;) {
        std::uint8_t* dst = data + (std::size_t(part.y) + row) * stride;
        std::memmove(dst + std::size_t(part.x) * 4, data + row * partStride, partStride);
        setOpaque(dst + std::size_t(part.x) * 4, partStride);
        fillBlack(dst, std::size_t(part.x));
        fillBlack(dst + std::size_t(part.x) * 4 + partStride, width - part.x - part.width);
    }
    for (std::uint32_t row = 0; row < std::uint32_t(part.y); ++row) fillBlack(data + row * stride, width);
    for (std::uint32_t row = std::uint32_t(part.y) + part.height; row < height; ++row)
        fillBlack(data + row * stride, width);
}

// A fresh heap picture, black where `part` leaves it uncovered; `data` holds the
// part's rows at `stride`.
std::optional<Image> copyOut(const std::uint8_t* data, std::size_t stride, std::uint32_t width, std::uint32_t height,
                             const PixelRect& part) {
    const std::size_t outStride = std::size_t(width) * 4;
    std::shared_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[outStride * height]);
    if (!pixels) return std::nullopt;
    auto* words = reinterpret_cast<std::uint32_t*>(pixels.get());
    std::fill(words, words + std::size_t(width) * height, kOpaque);
    for (std::uint32_t y = 0; y < part.height; ++y) {
        const auto* src = data + y * stride;
        auto* dst = pixels.get() + (std::size_t(part.y) + y) * outStride + std::size_t(part.x) * 4;
        for (std::uint32_t x = 0; x < part.width; ++x) {
            std::uint32_t v;
            std::memcpy(&v, src + x * 4, 4);
            v |= kOpaque;
            std::memcpy(dst + x * 4, &v, 4);
        }
    }
    return Image(std::move(pixels), width, height, outStride, PixelFormat::Xrgb32);
}

}  // namespace

// Memory shared with the X server. Fresh pages are written once here, on several
// threads at once: they then exist, and the server's first read of them maps many
// at a time, where its first writes would take a fault for every page, one after
// the other, while every monitor waits for them.
namespace memory {

std::size_t pageSize() {
    static const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    return page;
}

// Threads for one pass over a picture: the kernel's work on fresh pages stops
// scaling well beyond a few.
std::size_t threads() {
    static const std::size_t n = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    return n;
}

void writeEveryPage(void* address, std::size_t size) {
    if (::madvise(address, size, MADV_POPULATE_WRITE) == 0) return;
    // Kernels before 5.14 lack the advice: a write per page does the same.
    auto* bytes = static_cast<volatile std::uint8_t*>(address);
    for (std::size_t at = 0; at < size; at += pageSize()) bytes[at] = 0;
}

// `work(at, length)` over the `size` bytes at `base`, in page-aligned parts, one
// per thread (this one among them).
template <class Work>
void inParallel(std::uint8_t* base, std::size_t size, const Work& work) {
    const std::size_t n = threads();
    const std::size_t part = (size / n + pageSize()) / pageSize() * pageSize();
    std::vector<std::thread> helpers;
    for (std::size_t offset = part; offset < size; offset += part)
        helpers.emplace_back([&work, at = base + offset, length = std::min(part, size - offset)] { work(at, length); });
    work(base, std::min(part, size));
    for (std::thread& t : helpers) t.join();
}

// `work` over all of the first `size` bytes of `fd`, mapped for the while.
template <class Work>
bool whileMapped(int fd, std::size_t size, const Work& work) {
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) return false;
    inParallel(static_cast<std::uint8_t*>(mapped), size, work);
    ::munmap(mapped, size);
    return true;
}

// A memory file of `size` bytes; when `filled`, with every page present. -1 when
// the system refuses.
int newFile(std::size_t size, bool filled) {
    const int fd = ::memfd_create("korvani-screen", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (::ftruncate(fd, off_t(size)) == 0 &&
        (!filled || whileMapped(fd, size, [](std::uint8_t* at, std::size_t length) {
            writeEveryPage(at, length);
        })))
        return fd;
    ::close(fd);
    return -1;
}

}  // namespace memory

// Shared memory segments attached to the worker's connection. A picture grabbed
// into a segment borrows it: the segment is used for no other grab until the last
// copy of that picture is dropped, on whatever thread that happens. Only the worker
// creates and detaches segments.
class SegmentPool {
public:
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
        // The server's dimmed copy of each picture grabbed into this segment. Images:
        // a pixmap in the server's memory that it dims itself, kept and reused with
        // the segment. Pixmaps: a pixmap over a second memory file whose pages are
        // filled here (mapped here only meanwhile) and which the server writes.
        xcb_pixmap_t backdrop = XCB_PIXMAP_NONE;
        std::uint32_t backdropWidth = 0, backdropHeight = 0;
        xcb_shm_seg_t backdropSegment = 0;
        int backdropFile = -1;
        // The lent picture's backdrop is listed for the overlays.
        bool listed = false;
    };

    SegmentPool(xcb_connection_t* c, std::shared_ptr<FrozenBackdrops> backdrops)
        : c_(c), backdrops_(std::move(backdrops)) {}
    SegmentPool(const SegmentPool&) = delete;
    SegmentPool& operator=(const SegmentPool&) = delete;

    // A free segment of exactly `size` bytes and `kind`, now lent; null when there is none.
    Segment* take(std::size_t size, Kind kind) {
        std::lock_guard lock(mutex_);
        for (auto& s : segments_)
            if (!s->lent && !s->spoiled && s->size == size && s->kind == kind) {
                s->lent = true;
                return s.get();
            }
        return nullptr;
    }

    // A new SysV segment, lent, already faulted in on our side; null when the system
    // or the server refuses one (`refused` then tells whether the server did).
    Segment* createForImages(std::size_t size, bool& refused) {
        refused = false;
        const int shmid = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (shmid < 0) return nullptr;
        void* address = ::shmat(shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            ::shmctl(shmid, IPC_RMID, nullptr);
            return nullptr;
        }
        auto segment = std::make_unique<Segment>();
        segment->id = xcb_generate_id(c_);
        segment->address = address;
        segment->size = size;
        segment->lent = true;
        x11::ErrorPtr error(xcb_request_check(c_, xcb_shm_attach_checked(c_, segment->id, std::uint32_t(shmid), 0)));
        // Marked for removal once both sides hold it, so a crash leaks nothing.
        ::shmctl(shmid, IPC_RMID, nullptr);
        if (error) {
            ::shmdt(address);
            refused = true;
            return nullptr;
        }
        memory::writeEveryPage(address, size);
        return keep(std::move(segment));
    }

    // A new segment for a `width` x `height` picture under a pixmap of the server's,
    // lent. Null when the system or the server refuses (`refused` then tells
    // whether the server did).
    Segment* createForPixmaps(xcb_window_t root, std::uint16_t width, std::uint16_t height, bool& refused) {
        refused = false;
        const std::size_t size = std::size_t(width) * height * 4;
        const int fd = memory::newFile(size, false);
        if (fd < 0) return nullptr;
        void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (address == MAP_FAILED) {
            ::close(fd);
            return nullptr;
        }
        memory::inParallel(static_cast<std::uint8_t*>(address), size,
                           [](std::uint8_t* at, std::size_t length) { memory::writeEveryPage(at, length); });
        auto segment = std::make_unique<Segment>();
        segment->address = address;
        segment->size = size;
        segment->kind = Kind::Pixmaps;
        segment->lent = true;
        segment->id = xcb_generate_id(c_);
        segment->picture = xcb_generate_id(c_);
        // xcb closes the descriptor once it has sent it; our mapping keeps the memory.
        const auto attached = xcb_shm_attach_fd_checked(c_, segment->id, fd, 0);
        const auto made = xcb_shm_create_pixmap_checked(c_, segment->picture, root, width, height, 24, segment->id, 0);
        if (!accepted({attached, made})) {
            refused = true;
            release(*segment);
            return nullptr;
        }
        return keep(std::move(segment));
    }

    // Worker side (the worker waits for it): `segment` (pixmaps), lent, gets its
    // second file and the server's pixmap over it; false when the system or the
    // server refuses.
    bool addBackdrop(Segment* segment, xcb_window_t root, std::uint16_t width, std::uint16_t height) {
        const int fd = memory::newFile(segment->size, true);
        if (fd < 0) return false;
        const int sent = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (sent < 0) {
            ::close(fd);
            return false;
        }
        const xcb_shm_seg_t id = xcb_generate_id(c_);
        const xcb_pixmap_t pixmap = xcb_generate_id(c_);
        const auto attached = xcb_shm_attach_fd_checked(c_, id, sent, 0);
        const auto made = xcb_shm_create_pixmap_checked(c_, pixmap, root, width, height, 24, id, 0);
        const bool ok = accepted({attached, made});
        std::lock_guard lock(mutex_);
        segment->backdropSegment = id;
        segment->backdrop = pixmap;
        segment->backdropFile = fd;
        segment->backdropWidth = width;
        segment->backdropHeight = height;
        if (!ok) segment->spoiled = true;  // the next round makes it anew
        return ok;
    }

    // Worker only: `segment` (images), lent, is given the pixmap `pixmap` of
    // `width` x `height` (its old one, if any, is freed).
    void attachBackdrop(Segment* segment, xcb_pixmap_t pixmap, std::uint32_t width, std::uint32_t height) {
        std::lock_guard lock(mutex_);
        if (segment->backdrop != XCB_PIXMAP_NONE && segment->backdrop != pixmap) xcb_free_pixmap(c_, segment->backdrop);
        segment->backdrop = pixmap;
        segment->backdropWidth = width;
        segment->backdropHeight = height;
    }

    // Worker only: what the server holds of `segment` can no longer be trusted.
    void spoil(Segment* segment) {
        std::lock_guard lock(mutex_);
        segment->spoiled = true;
    }

    // Worker only: the lent picture of `segment` has its dimmed twin ready at `where`.
    void listBackdrop(Segment* segment, const FrozenBackdrops::Backdrop& where) {
        std::lock_guard lock(mutex_);
        if (!backdrops_ || segment->backdrop == XCB_PIXMAP_NONE) return;
        backdrops_->add(segment->address, where);
        segment->listed = true;
    }

    // Any thread: the picture that borrowed `segment` is gone.
    void giveBack(Segment* segment) {
        std::lock_guard lock(mutex_);
        if (segment->listed) {
            backdrops_->remove(segment->address);
            segment->listed = false;
        }
        if (closed_) {
            // The connection is gone and the server has dropped its side already.
            unmap(*segment);
            std::erase_if(segments_, [segment](const auto& s) { return s.get() == segment; });
            return;
        }
        segment->lent = false;
        segment->freeSince = Clock::now();
    }

    // Worker only: detaches every free segment that `drop` picks, and every spoiled
    // one; true if any.
    template <class Predicate>
    bool releaseFree(Predicate drop) {
        std::vector<std::unique_ptr<Segment>> gone;
        {
            std::lock_guard lock(mutex_);
            for (auto it = segments_.begin(); it != segments_.end();) {
                if (!(*it)->lent && ((*it)->spoiled || drop(**it))) {
                    gone.push_back(std::move(*it));
                    it = segments_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (const auto& s : gone) release(*s);
        if (!gone.empty()) xcb_flush(c_);
        return !gone.empty();
    }

    [[nodiscard]] bool holdsAny() {
        std::lock_guard lock(mutex_);
        return !segments_.empty();
    }

    // Worker only, before its connection closes: free segments go now, lent ones
    // when their pictures are dropped.
    void close() {
        releaseFree([](const Segment&) { return true; });
        std::lock_guard lock(mutex_);
        closed_ = true;
    }

private:
    // Whether the server carried out every one of `requests`. What it did not, it
    // reports by errors; what it did goes again with the segment.
    bool accepted(std::initializer_list<xcb_void_cookie_t> requests) {
        bool all = true;
        for (const xcb_void_cookie_t& request : requests) {
            x11::ErrorPtr error(xcb_request_check(c_, request));
            all = all && !error;
        }
        return all;
    }

    Segment* keep(std::unique_ptr<Segment> segment) {
        std::lock_guard lock(mutex_);
        segments_.push_back(std::move(segment));
        return segments_.back().get();
    }

    static void unmap(const Segment& s) {
        if (s.kind == Kind::Images)
            ::shmdt(s.address);
        else
            ::munmap(s.address, s.size);
        if (s.backdropFile >= 0) {
            // The X server keeps the last window background it painted for as long as
            // it likes; the pages of ours under it go now regardless.
            ::fallocate(s.backdropFile, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, off_t(s.size));
            ::close(s.backdropFile);
        }
    }

    // The server's side of `s` and then ours. A window showing its backdrop keeps
    // the server's copy until the window's background changes.
    void release(const Segment& s) {
        for (const xcb_pixmap_t pixmap : {s.picture, s.backdrop})
            if (pixmap != XCB_PIXMAP_NONE) xcb_free_pixmap(c_, pixmap);
        for (const xcb_shm_seg_t id : {s.id, s.backdropSegment})
            if (id != 0) xcb_shm_detach(c_, id);
        unmap(s);
    }

    xcb_connection_t* c_;
    std::shared_ptr<FrozenBackdrops> backdrops_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Segment>> segments_;
    bool closed_ = false;
};

// Grabs rectangles of the root window over one connection, into pooled segments
// (plain get-image where the server has no MIT-SHM or cannot attach our memory).
class Grabber {
public:
    struct Request {
        std::uint32_t key = 0;
        PixelRect rect;
    };

    Grabber(xcb_connection_t* c, std::shared_ptr<FrozenBackdrops> backdrops)
        : c_(c), pool_(std::make_shared<SegmentPool>(c, backdrops)) {
        // Asking an absent extension anything would close the connection.
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c_, &xcb_shm_id);
        if (extension && extension->present) {
            x11::Reply<xcb_shm_query_version_reply_t> v(
                xcb_shm_query_version_reply(c_, xcb_shm_query_version(c_), nullptr));
            shm_ = v != nullptr;
            // Memory files need version 1.2, and their pixmaps our pixel layout.
            pixmaps_ = v && v->shared_pixmaps && v->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP &&
                       (v->major_version > 1 || v->minor_version >= 2);
        }
        root_ = x11::rootWindow(c_);
        // Only the 32-bit-per-pixel layout of depth 24 is taken as it comes.
        const xcb_setup_t* setup = xcb_get_setup(c_);
        for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
            if (it.data->depth == 24 && it.data->bits_per_pixel == 32) supported_ = true;
        if (shm_ && supported_) {
            // Copies from the root include every window on it; black fills what lies
            // off the root; no exposure events for the copies, which nobody reads here.
            gc_ = xcb_generate_id(c_);
            const std::uint32_t values[] = {0 /* black */, XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0};
            xcb_create_gc(c_, gc_, root_, XCB_GC_FOREGROUND | XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES,
                          values);
            if (backdrops) findDimmingFormat();
            withBackdrops_ = format_ != XCB_NONE;
        }
        // Pixmaps are copied into under a server grab.
        pixmaps_ = pixmaps_ && gc_ != XCB_NONE;
    }
    ~Grabber() {
        if (gc_ != XCB_NONE) xcb_free_gc(c_, gc_);
        pool_->close();
    }
    Grabber(const Grabber&) = delete;
    Grabber& operator=(const Grabber&) = delete;

    // Every rectangle at once: the server copies one after the other while the
    // pictures already back are finished on threads of their own. Parts of a
    // rectangle off the screen come out black.
    std::vector<std::optional<Image>> grab(const std::vector<Request>& requests) {
        std::vector<std::optional<Image>> images(requests.size());
        if (!supported_) return images;
        // Free segments no request of this round fits belong to monitors that are
        // gone or changed size.
        const SegmentPool::Kind kind = pixmaps_ ? SegmentPool::Kind::Pixmaps : SegmentPool::Kind::Images;
        std::map<std::size_t, std::size_t> needed;
        for (const Request& r : requests) ++needed[segmentSize(r.rect)];
        pool_->releaseFree([&needed, kind](const SegmentPool::Segment& s) {
            auto it = needed.find(s.size);
            if (s.kind != kind) return true;
            if (it == needed.end() || it->second == 0) return true;
            --it->second;
            return false;
        });
        const auto root = rootSize();
        if (!root) return images;

        struct Pending {
            PixelRect part;
            SegmentPool::Segment* segment = nullptr;
            // The server's copy the picture is read from (else the root itself).
            xcb_pixmap_t frozen = XCB_PIXMAP_NONE;
            std::optional<xcb_shm_get_image_cookie_t> cookie;
        };
        std::vector<Pending> pending(requests.size());
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const PixelRect& r = requests[i].rect;
            if (r.width == 0 || r.height == 0 || r.width > 32767 || r.height > 32767) continue;
            pending[i].part = visiblePart(r, root->first, root->second);
            if (pending[i].part.width == 0) {
                images[i] = blackPicture(r.width, r.height);  // wholly off the screen
                continue;
            }
        }
        if (shm_) {
            // New segments are made and faulted in side by side; SysV ones while the
            // server copies, pixmaps ones before (the copies go into them).
            std::vector<std::future<SegmentPool::Segment*>> made(requests.size());
            std::atomic<bool> anyRefused = false;
            for (std::size_t i = 0; i < requests.size(); ++i) {
                if (pending[i].part.width == 0) continue;
                const PixelRect& r = requests[i].rect;
                pending[i].segment = pool_->take(segmentSize(r), kind);
                if (!pending[i].segment)
                    made[i] = std::async(std::launch::async, [this, kind, r, &anyRefused] {
                        bool refused = false;
                        const auto w = std::uint16_t(r.width), h = std::uint16_t(r.height);
                        SegmentPool::Segment* s = kind == SegmentPool::Kind::Pixmaps
                                                      ? pool_->createForPixmaps(root_, w, h, refused)
                                                      : pool_->createForImages(segmentSize(r), refused);
                        if (refused) anyRefused = true;
                        return s;
                    });
            }
            auto collect = [&] {
                for (std::size_t i = 0; i < requests.size(); ++i)
                    if (made[i].valid()) pending[i].segment = made[i].get();
            };
            if (kind == SegmentPool::Kind::Pixmaps) {
                collect();
                // A server that cannot map our memory files gets SysV segments from now on.
                if (anyRefused) pixmaps_ = false;
                return freezeIntoPixmaps(requests, pending, std::move(images));
            }
            freezeInServer(requests, pending);
            collect();
            // A remote server cannot attach our memory: plain requests from now on.
            if (anyRefused) shm_ = false;
            for (std::size_t i = 0; i < requests.size(); ++i) {
                Pending& p = pending[i];
                const PixelRect& r = requests[i].rect;
                if (p.frozen != XCB_PIXMAP_NONE) {
                    if (p.segment) {
                        pool_->attachBackdrop(p.segment, p.frozen, r.width, r.height);
                    } else {
                        xcb_free_pixmap(c_, p.frozen);  // nothing to read it into, nobody to keep it
                        p.frozen = XCB_PIXMAP_NONE;
                    }
                }
                if (!p.segment) continue;
                if (p.frozen != XCB_PIXMAP_NONE)
                    p.cookie = xcb_shm_get_image(c_, p.frozen, 0, 0, std::uint16_t(r.width), std::uint16_t(r.height),
                                                 ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, p.segment->id, 0);
                else
                    p.cookie = xcb_shm_get_image(c_, root_, std::int16_t(r.x + p.part.x),
                                                 std::int16_t(r.y + p.part.y), std::uint16_t(p.part.width),
                                                 std::uint16_t(p.part.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                 p.segment->id, 0);
            }
        }
        // Once read, each server copy is dimmed in place: it becomes the backdrop.
        bool anyDimmed = false;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            if (pending[i].frozen == XCB_PIXMAP_NONE) continue;
            anyDimmed = true;
            dim(pending[i].frozen, requests[i].rect.width, requests[i].rect.height);
        }
        // Its answer comes once the server has dimmed them all.
        std::optional<xcb_get_input_focus_cookie_t> dimmed;
        if (anyDimmed) dimmed = xcb_get_input_focus(c_);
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
            x11::Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c_, *p.cookie, &rawError));
            x11::ErrorPtr error(rawError);
            if (!reply || reply->depth != 24) {
                pool_->giveBack(p.segment);
                // The server could not keep a copy (out of memory): the screen as it is now.
                if (p.frozen != XCB_PIXMAP_NONE) {
                    pool_->attachBackdrop(p.segment, XCB_PIXMAP_NONE, 0, 0);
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
        if (dimmed) {
            std::free(xcb_get_input_focus_reply(c_, *dimmed, nullptr));
            // Any error in the round (the server out of memory for a pixmap, say)
            // and no backdrop is trusted; the next round makes them anew.
            const bool failed = drainErrors();
            for (std::size_t i = 0; i < requests.size(); ++i) {
                const Pending& p = pending[i];
                if (p.frozen == XCB_PIXMAP_NONE || !p.segment || !images[i]) continue;
                const PixelRect& r = requests[i].rect;
                if (failed)
                    pool_->attachBackdrop(p.segment, XCB_PIXMAP_NONE, 0, 0);
                else
                    pool_->listBackdrop(p.segment, {p.frozen, r.x, r.y, r.width, r.height});
            }
            if (failed) xcb_flush(c_);
        }
        return images;
    }

    // Detaches segments idle since `before`; true if any went.
    bool releaseIdle(Clock::time_point before) {
        return pool_->releaseFree([before](const SegmentPool::Segment& s) { return s.freeSince <= before; });
    }
    [[nodiscard]] bool holdsSegments() const { return pool_->holdsAny(); }

private:
    static std::size_t segmentSize(const PixelRect& r) { return std::size_t(r.width) * r.height * 4; }

    // The server dims with XRender, in the picture format of the root's visual.
    void findDimmingFormat() {
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c_, &xcb_render_id);
        if (!extension || !extension->present) return;
        x11::Reply<xcb_render_query_version_reply_t> version(xcb_render_query_version_reply(
            c_, xcb_render_query_version(c_, XCB_RENDER_MAJOR_VERSION, XCB_RENDER_MINOR_VERSION), nullptr));
        if (!version) return;
        const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c_));
        if (!screens.rem || screens.data->root_depth != 24) return;
        const xcb_visualid_t rootVisual = screens.data->root_visual;
        x11::Reply<xcb_render_query_pict_formats_reply_t> formats(
            xcb_render_query_pict_formats_reply(c_, xcb_render_query_pict_formats(c_), nullptr));
        if (!formats) return;
        for (auto s = xcb_render_query_pict_formats_screens_iterator(formats.get()); s.rem;
             xcb_render_pictscreen_next(&s))
            for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem; xcb_render_pictdepth_next(&d))
                for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem; xcb_render_pictvisual_next(&v))
                    if (v.data->visual == rootVisual) format_ = v.data->format;
    }

    // The freeze: every monitor copied into a pixmap of the server's under a server
    // grab, so no other client's drawing lands between one monitor's copy and the
    // next. With pixmaps segments that is the picture's own pixmap, and its dimmed
    // copy is made from it; with SysV segments a pixmap the segment keeps (or a new
    // one), which the picture is read from and which is then dimmed. Either way what
    // the user sees first and what the program delivers are the same instant.
    // Nothing where the server keeps no copies.
    template <class Pending>
    void freezeInServer(const std::vector<Request>& requests, std::vector<Pending>& pending) {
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
            } else if (format_ != XCB_NONE) {
                if (s && s->backdrop != XCB_PIXMAP_NONE && s->backdropWidth == r.width &&
                    s->backdropHeight == r.height) {
                    pending[i].frozen = s->backdrop;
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

    // Darkens `pixmap` of `width` x `height` in place, as an overlay with nothing
    // selected shows the picture.
    void dim(xcb_pixmap_t pixmap, std::uint32_t width, std::uint32_t height) {
        const xcb_render_color_t black{0, 0, 0, kDimAlpha};
        const xcb_render_picture_t target = xcb_generate_id(c_);
        xcb_render_create_picture(c_, target, pixmap, format_, 0, nullptr);
        const xcb_rectangle_t all{0, 0, std::uint16_t(width), std::uint16_t(height)};
        xcb_render_fill_rectangles(c_, XCB_RENDER_PICT_OP_OVER, target, black, 1, &all);
        xcb_render_free_picture(c_, target);
    }

    // Has the server read one column of `pixmap`, over memory of ours that is
    // present: that maps its view of the pages many at a time, where its first
    // writes would take a fault for every page.
    void mapInServer(xcb_pixmap_t pixmap, std::uint32_t height) {
        const xcb_pixmap_t column = xcb_generate_id(c_);
        xcb_create_pixmap(c_, 24, column, root_, 1, std::uint16_t(height));
        xcb_copy_area(c_, pixmap, column, gc_, 0, 0, 0, 0, 1, std::uint16_t(height));
        xcb_free_pixmap(c_, column);
    }

    // A round with pixmaps segments, made: the freeze, then each picture finished
    // and lent out, its dimmed copy made by the server meanwhile and listed. Memory
    // for dimmed copies still missing is made while the server copies the screen.
    template <class Pending>
    std::vector<std::optional<Image>> freezeIntoPixmaps(const std::vector<Request>& requests,
                                                        std::vector<Pending>& pending,
                                                        std::vector<std::optional<Image>> images) {
        freezeInServer(requests, pending);
        const auto copied = xcb_get_input_focus(c_);
        xcb_flush(c_);
        std::vector<std::future<bool>> added(requests.size());
        for (std::size_t i = 0; i < requests.size(); ++i) {
            SegmentPool::Segment* s = pending[i].segment;
            if (!s || !withBackdrops_ || s->backdrop != XCB_PIXMAP_NONE) continue;
            const auto w = std::uint16_t(requests[i].rect.width), h = std::uint16_t(requests[i].rect.height);
            added[i] = std::async(std::launch::async, [this, s, w, h] { return pool_->addBackdrop(s, root_, w, h); });
        }
        // Its answer comes once the server has copied every monitor.
        std::free(xcb_get_input_focus_reply(c_, copied, nullptr));
        bool failed = drainErrors();
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const SegmentPool::Segment* s = pending[i].segment;
            const PixelRect& r = requests[i].rect;
            if (added[i].valid() && added[i].get()) mapInServer(s->backdrop, r.height);
            if (failed || !s || s->backdrop == XCB_PIXMAP_NONE || s->spoiled) continue;
            xcb_copy_area(c_, s->picture, s->backdrop, gc_, 0, 0, 0, 0, std::uint16_t(r.width),
                          std::uint16_t(r.height));
            dim(s->backdrop, r.width, r.height);
        }
        const auto dimmed = xcb_get_input_focus(c_);
        xcb_flush(c_);
        // The top bytes are set while the server reads the colours for its copies.
        for (const Pending& p : pending)
            if (p.segment && !failed)
                memory::inParallel(static_cast<std::uint8_t*>(p.segment->address), p.segment->size,
                                   [](std::uint8_t* at, std::size_t length) { setOpaque(at, length); });
        std::free(xcb_get_input_focus_reply(c_, dimmed, nullptr));
        // Any error in the round (the server out of memory, say) and the pictures
        // are not trusted: read again without them.
        failed = drainErrors() || failed;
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
            if (s->backdrop != XCB_PIXMAP_NONE && !s->spoiled)
                pool_->listBackdrop(s, {s->backdrop, r.x, r.y, r.width, r.height});
        }
        if (failed) xcb_flush(c_);
        return images;
    }

    // Reads what came in on this connection, which asks for no events: only errors
    // of requests nobody checked. True if there was one.
    bool drainErrors() {
        bool any = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            if (event->response_type == 0) any = true;
            std::free(event);
        }
        return any;
    }

    static std::optional<Image> blackPicture(std::uint32_t width, std::uint32_t height) {
        return copyOut(nullptr, 0, width, height, PixelRect{});
    }

    Image borrow(SegmentPool::Segment* segment, std::uint32_t width, std::uint32_t height) {
        std::shared_ptr<std::uint8_t[]> pixels(static_cast<std::uint8_t*>(segment->address),
                                               [pool = pool_, segment](std::uint8_t*) { pool->giveBack(segment); });
        return Image(std::move(pixels), width, height, std::size_t(width) * 4, PixelFormat::Xrgb32);
    }

    // The root's size now: it changes with the screen configuration.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> rootSize() {
        x11::Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr));
        if (!g) return std::nullopt;
        return std::pair{std::uint32_t(g->width), std::uint32_t(g->height)};
    }

    std::optional<Image> grabPlain(const PixelRect& r, const PixelRect& part) {
        auto cookie = xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, std::int16_t(r.x + part.x),
                                    std::int16_t(r.y + part.y), std::uint16_t(part.width), std::uint16_t(part.height),
                                    ~0u);
        xcb_generic_error_t* rawError = nullptr;
        x11::Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(c_, cookie, &rawError));
        x11::ErrorPtr error(rawError);
        if (!reply || reply->depth != 24) return std::nullopt;
        const std::size_t stride = std::size_t(part.width) * 4;
        if (std::size_t(xcb_get_image_data_length(reply.get())) < stride * part.height) return std::nullopt;
        return copyOut(xcb_get_image_data(reply.get()), stride, r.width, r.height, part);
    }

    xcb_connection_t* c_;
    std::shared_ptr<SegmentPool> pool_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    bool shm_ = false;
    // Segments are memory files under pixmaps of the server's (else SysV memory).
    bool pixmaps_ = false;
    // Overlays are shown the server's dimmed copies.
    bool withBackdrops_ = false;
    bool supported_ = false;
    xcb_render_pictformat_t format_ = XCB_NONE;
    xcb_gcontext_t gc_ = XCB_NONE;
};

// One thread with its own X connection and grabber; jobs run in order. When a
// capture begins it grabs every monitor at once, ahead of the per-display requests
// that follow, and it lets go of idle segments after a while.
class CaptureWorker {
public:
    explicit CaptureWorker(std::shared_ptr<FrozenBackdrops> backdrops)
        : backdrops_(std::move(backdrops)), thread_([this] { loop(); }) {}
    ~CaptureWorker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    CaptureWorker(const CaptureWorker&) = delete;
    CaptureWorker& operator=(const CaptureWorker&) = delete;

    // `job` gets the worker's grabber, or null when it has no X connection.
    void post(std::function<void(CaptureWorker&, Grabber*)> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

    // Worker thread: every monitor grabbed now and kept for the requests that follow.
    void prepare(Grabber* grabber, const std::vector<Grabber::Request>& requests) {
        prepared_.clear();
        if (!grabber) return;
        auto images = grabber->grab(requests);
        const auto now = Clock::now();
        for (std::size_t i = 0; i < requests.size(); ++i)
            prepared_[requests[i].key] = Prepared{requests[i].rect, std::move(images[i]), now};
    }

    // Worker thread: the picture of one monitor, prepared or grabbed now.
    std::optional<Image> pictureOf(Grabber* grabber, const Grabber::Request& request) {
        auto it = prepared_.find(request.key);
        if (it != prepared_.end()) {
            auto node = prepared_.extract(it);
            Prepared& prepared = node.mapped();
            if (prepared.rect == request.rect && Clock::now() - prepared.at < kPreparedFreshness && prepared.image)
                return std::exchange(prepared.image, std::nullopt);
        }
        if (!grabber) return std::nullopt;
        return std::move(grabber->grab({request}).front());
    }

private:
    struct Prepared {
        PixelRect rect;
        std::optional<Image> image;
        Clock::time_point at;
    };

    void loop() {
        x11::OwnedConnection connection;
        std::unique_ptr<Grabber> grabber;
        if (connection.ok()) grabber = std::make_unique<Grabber>(connection.get(), backdrops_);
        for (;;) {
            std::function<void(CaptureWorker&, Grabber*)> job;
            {
                std::unique_lock lock(mutex_);
                const auto ready = [this] { return stopping_ || !jobs_.empty(); };
                // Lent segments come back without a word, so the worker looks again now and then.
                if (!prepared_.empty() || (grabber && grabber->holdsSegments())) {
                    if (!wake_.wait_for(lock, kIdleCheck, ready)) {
                        lock.unlock();
                        releaseIdle(grabber.get());
                        continue;
                    }
                } else {
                    wake_.wait(lock, ready);
                }
                if (jobs_.empty()) break;  // stopping with nothing left to answer
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job(*this, grabber.get());
        }
        prepared_.clear();
    }

    void releaseIdle(Grabber* grabber) {
        const auto now = Clock::now();
        std::erase_if(prepared_, [now](const auto& entry) { return now - entry.second.at >= kPreparedFreshness; });
        if (grabber && grabber->releaseIdle(now - kIdleRelease)) {
            // What the capture's pictures, panels and PNG left in the heap goes back too.
            ::malloc_trim(0);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void(CaptureWorker&, Grabber*)>> jobs_;
    bool stopping_ = false;
    std::shared_ptr<FrozenBackdrops> backdrops_;
    // Touched on the worker thread only.
    std::map<std::uint32_t, Prepared> prepared_;
    std::thread thread_;
};

X11ScreenCapture::X11ScreenCapture(std::shared_ptr<FrozenBackdrops> backdrops) : backdrops_(std::move(backdrops)) {}

X11ScreenCapture::~X11ScreenCapture() {
    worker_.reset();  // answers what is still queued, then stops
}

CaptureWorker& X11ScreenCapture::worker() {
    if (!worker_) worker_ = std::make_unique<CaptureWorker>(backdrops_);
    return *worker_;
}

void X11ScreenCapture::getShareableContent(ContentHandler handler) {
    if (!posix::haveDescriptorHeadroom(posix::kCaptureDescriptors))
        return handler(std::nullopt, captureFailure(5, "打开的文件太多，无法开始截图。"));
    ShareableContent content;
    std::vector<Grabber::Request> requests;
    for (const QScreen* s : QGuiApplication::screens()) {
        const std::uint32_t number = displayNumberFor(s);
        content.displayIDs.push_back(number);
        if (const auto rect = pixelRectOf(number)) requests.push_back({number, *rect});
    }
    worker().post([content = std::move(content), requests = std::move(requests), handler = std::move(handler)](
                      CaptureWorker& worker, Grabber* grabber) {
        handler(content, std::nullopt);
        // The requests for each display follow on the main queue; by the time they
        // reach this thread every picture is ready.
        worker.prepare(grabber, requests);
    });
}

void X11ScreenCapture::captureImage(std::uint32_t displayID, std::int64_t pixelWidth, std::int64_t pixelHeight,
                                   bool /*showsCursor: X grabs never contain the pointer*/, ImageHandler handler) {
    const auto rect = pixelRectOf(displayID);
    worker().post([displayID, pixelWidth, pixelHeight, rect, handler = std::move(handler)](CaptureWorker& worker,
                                                                                             Grabber* grabber) {
        if (!rect) return handler(std::nullopt, captureFailure(1, "找不到这个显示器。"));
        if (pixelWidth != rect->width || pixelHeight != rect->height)
            return handler(std::nullopt, captureFailure(2, "请求的画面尺寸与显示器不符。"));
        if (!grabber) return handler(std::nullopt, captureFailure(3, "无法连接到 X 服务器。"));
        auto image = worker.pictureOf(grabber, {displayID, *rect});
        if (!image) return handler(std::nullopt, captureFailure(4, "无法读取显示器画面。"));
        handler(std::move(image), std::nullopt);
    });
}

std::optional<Image> X11ScreenCapture::displayCreateImage(std::uint32_t displayNumber) {
    const auto rect = pixelRectOf(displayNumber);
    if (!rect) return std::nullopt;
    // Grabbed on the worker too, so both routes share its segments; this thread waits.
    std::promise<std::optional<Image>> answer;
    auto result = answer.get_future();
    worker().post([&answer, displayNumber, rect = *rect](CaptureWorker&, Grabber* grabber) {
        answer.set_value(grabber ? std::move(grabber->grab({{displayNumber, rect}}).front()) : std::nullopt);
    });
    return result.get();
}

std::optional<Image> grabThroughQScreen(std::uint32_t displayNumber) {
    QScreen* s = screenForDisplayNumber(displayNumber);
    if (!s) return std::nullopt;
    const QImage picture = s->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    if (picture.isNull()) return std::nullopt;
    const auto width = std::uint32_t(picture.width()), height = std::uint32_t(picture.height());
    return copyOut(picture.constBits(), std::size_t(picture.bytesPerLine()), width, height,
                   PixelRect{0, 0, width, height});
}

}  // namespace korvani::qt
