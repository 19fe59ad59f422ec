#include "platform/x11/x11_capture_worker.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>

#include "platform/posix/idle_release.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_grabber.h"

namespace korvani::x11 {

namespace {

// Segments stay attached this long after their last picture is dropped, so that
// back-to-back captures grab into memory that is already faulted in.
constexpr auto kIdleRelease = std::chrono::seconds(30);
// How often, at most, the worker looks for segments that have been idle long enough.
constexpr auto kIdleCheck = std::chrono::seconds(5);

}  // namespace

CaptureWorker::CaptureWorker(std::shared_ptr<FrozenBackdrops> backdrops)
    : backdrops_(std::move(backdrops)),
      release_(posix::idleRelease(kIdleRelease)),
      check_(std::min<std::chrono::milliseconds>(kIdleCheck, release_)),
      thread_([this] { loop(); }) {}

CaptureWorker::~CaptureWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void CaptureWorker::post(std::function<void(Grabber*)> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void CaptureWorker::loop() {
    OwnedConnection connection;
    std::unique_ptr<Grabber> grabber;
    if (connection.ok()) grabber = std::make_unique<Grabber>(connection.get(), backdrops_);
    for (;;) {
        std::function<void(Grabber*)> job;
        {
            std::unique_lock lock(mutex_);
            const auto ready = [this] { return stopping_ || !jobs_.empty(); };
            // Lent segments come back without a word, so the worker looks again now and then.
            if (grabber && grabber->holdsSegments()) {
                if (!wake_.wait_for(lock, check_, ready)) {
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
        job(grabber.get());
    }
}

void CaptureWorker::releaseIdle(Grabber* grabber) {
    if (grabber->releaseIdle(SegmentPool::Clock::now() - release_)) {
        // What the capture's pictures, panels and PNG left in the heap goes back too.
        ::malloc_trim(0);
    }
}

}  // namespace korvani::x11
