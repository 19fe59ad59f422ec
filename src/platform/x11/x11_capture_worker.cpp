#include "platform/x11/x11_capture_worker.h"

#include <malloc.h>

#include <utility>

#include "platform/x11/x11_connection.h"

namespace korvani::qt {

namespace {

// Segments stay attached this long after their last picture is dropped, so that
// back-to-back captures grab into memory that is already faulted in.
constexpr auto kIdleRelease = std::chrono::seconds(30);
// How often the worker looks for segments that have been idle long enough.
constexpr auto kIdleCheck = std::chrono::seconds(5);
// Pictures grabbed ahead of the per-display requests are only handed out this fresh.
constexpr auto kPreparedFreshness = std::chrono::milliseconds(1000);

}  // namespace

CaptureWorker::CaptureWorker(std::shared_ptr<FrozenBackdrops> backdrops)
    : backdrops_(std::move(backdrops)), thread_([this] { loop(); }) {}

CaptureWorker::~CaptureWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void CaptureWorker::post(std::function<void(CaptureWorker&, Grabber*)> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void CaptureWorker::prepare(Grabber* grabber, const std::vector<Grabber::Request>& requests) {
    prepared_.clear();
    if (!grabber) return;
    auto images = grabber->grab(requests);
    const auto now = Clock::now();
    for (std::size_t i = 0; i < requests.size(); ++i)
        prepared_[requests[i].key] = Prepared{requests[i].rect, std::move(images[i]), now};
}

std::optional<Image> CaptureWorker::pictureOf(Grabber* grabber, const Grabber::Request& request) {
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

void CaptureWorker::loop() {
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

void CaptureWorker::releaseIdle(Grabber* grabber) {
    const auto now = Clock::now();
    std::erase_if(prepared_, [now](const auto& entry) { return now - entry.second.at >= kPreparedFreshness; });
    if (grabber && grabber->releaseIdle(now - kIdleRelease)) {
        // What the capture's pictures, panels and PNG left in the heap goes back too.
        ::malloc_trim(0);
    }
}

}  // namespace korvani::qt
