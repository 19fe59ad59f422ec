/*
 * Lends shared memory to pictures and takes it back for reuse by a later grab of the same size. A
 * segment starts out lent, becomes free when its picture is gone, and is then lent again or
 * detached. One mutex guards the list and the lending state, since segments may come back on any
 * thread; creating and detaching them talks to the server outside it. After closing, a returned
 * segment is only unmapped on our side.
 */
#include "platform/x11/x11_segment_pool.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_shared_memory.h"

namespace korvani::x11 {

// The size must match exactly, and the segment is marked lent under the same lock that found it,
// so two callers cannot get the same one.
SegmentPool::Segment* SegmentPool::take(std::size_t size, Kind kind) {
    std::lock_guard lock(mutex_);
    for (auto& s : segments_)
        if (!s->lent && !s->spoiled && s->size == size && s->kind == kind) {
            s->lent = true;
            return s.get();
        }
    return nullptr;
}

SegmentPool::Segment* SegmentPool::createForImages(std::size_t size, bool& refused) {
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
    // The check waits for the server's answer, so the segment is marked for removal only after the
    // server has attached or refused it.
    ErrorPtr error(xcb_request_check(c_, xcb_shm_attach_checked(c_, segment->id, std::uint32_t(shmid), 0)));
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

SegmentPool::Segment* SegmentPool::createForPixmaps(xcb_window_t root, std::uint16_t width, std::uint16_t height,
                                                   bool& refused) {
    refused = false;
    // Widened before multiplying: 3840 x 2160 at 4 bytes is 33177600, but the largest 16-bit sides
    // would exceed 32 bits.
    const std::size_t size = std::size_t(width) * height * 4;
    const int fd = memory::newFile(size);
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
    // Both requests are sent before either answer is awaited. On failure, release undoes whichever
    // of the two succeeded, along with our mapping.
    if (!accepted({attached, made})) {
        refused = true;
        release(*segment);
        return nullptr;
    }
    return keep(std::move(segment));
}

void SegmentPool::attachFrozen(Segment* segment, xcb_pixmap_t pixmap, std::uint32_t width, std::uint32_t height) {
    std::lock_guard lock(mutex_);
    // Passing the pixmap already held only updates its dimensions; it must not be freed then.
    if (segment->frozen != XCB_PIXMAP_NONE && segment->frozen != pixmap) xcb_free_pixmap(c_, segment->frozen);
    segment->frozen = pixmap;
    segment->frozenWidth = width;
    segment->frozenHeight = height;
}

void SegmentPool::spoil(Segment* segment) {
    std::lock_guard lock(mutex_);
    // The picture that borrowed it keeps it until giveBack; the mark stops take from lending it
    // again and makes releaseFree drop it whatever `drop` says.
    segment->spoiled = true;
}

void SegmentPool::listBackdrop(Segment* segment, const FrozenBackdrops::Backdrop& where) {
    std::lock_guard lock(mutex_);
    if (!backdrops_ || where.pixmap == XCB_PIXMAP_NONE) return;
    backdrops_->add(segment->address, where);
    segment->listed = true;
}

void SegmentPool::giveBack(Segment* segment) {
    std::lock_guard lock(mutex_);
    // Unlisted before it becomes free, or an overlay could find the old entry under an address
    // that already holds another picture.
    if (segment->listed) {
        backdrops_->remove(segment->address);
        segment->listed = false;
    }
    if (closed_) {
        // The connection is gone and the server has dropped its side already.
        unmap(*segment);
        // This destroys the record, so `segment` must not be touched afterwards.
        std::erase_if(segments_, [segment](const auto& s) { return s.get() == segment; });
        return;
    }
    segment->lent = false;
    segment->freeSince = Clock::now();
}

// Picked segments leave the list under the lock and are released after it, so giveBack need not
// wait for that work. `drop` runs with the mutex held and must not call back into the pool.
bool SegmentPool::releaseFree(const std::function<bool(const Segment&)>& drop) {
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

bool SegmentPool::holdsAny() {
    std::lock_guard lock(mutex_);
    return !segments_.empty();
}

void SegmentPool::close() {
    // Takes the mutex itself, so it must come before the lock below.
    releaseFree([](const Segment&) { return true; });
    std::lock_guard lock(mutex_);
    closed_ = true;
}

bool SegmentPool::accepted(std::initializer_list<xcb_void_cookie_t> requests) {
    bool all = true;
    for (const xcb_void_cookie_t& request : requests) {
        ErrorPtr error(xcb_request_check(c_, request));
        all = all && !error;
    }
    return all;
}

// The returned pointer stays valid as the list grows, since the vector moves only the owning
// pointers.
SegmentPool::Segment* SegmentPool::keep(std::unique_ptr<Segment> segment) {
    std::lock_guard lock(mutex_);
    segments_.push_back(std::move(segment));
    return segments_.back().get();
}

void SegmentPool::unmap(const Segment& s) {
    if (s.kind == Kind::Images)
        ::shmdt(s.address);
    else
        ::munmap(s.address, s.size);
}

void SegmentPool::release(const Segment& s) {
    for (const xcb_pixmap_t pixmap : {s.picture, s.frozen})
        if (pixmap != XCB_PIXMAP_NONE) xcb_free_pixmap(c_, pixmap);
    if (s.id != 0) xcb_shm_detach(c_, s.id);
    unmap(s);
}

}  // namespace korvani::x11
