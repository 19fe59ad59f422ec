#pragma once
// One thread with its own X connection and grabber, so grabs never wait on Qt's
// connection or the main thread; jobs run in order. When a capture begins it grabs
// every monitor at once, ahead of the per-display requests that follow, and it lets
// go of idle segments after a while.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/x11/x11_frozen_backdrops.h"
#include "platform/x11/x11_grabber.h"

namespace korvani::qt {

class CaptureWorker {
public:
    explicit CaptureWorker(std::shared_ptr<FrozenBackdrops> backdrops);
    // Runs what is still queued, then stops.
    ~CaptureWorker();
    CaptureWorker(const CaptureWorker&) = delete;
    CaptureWorker& operator=(const CaptureWorker&) = delete;

    // `job` gets the worker's grabber, or null when it has no X connection.
    void post(std::function<void(CaptureWorker&, Grabber*)> job);

    // Worker thread: every monitor grabbed now and kept for the requests that follow.
    void prepare(Grabber* grabber, const std::vector<Grabber::Request>& requests);
    // Worker thread: the picture of one monitor, prepared or grabbed now.
    std::optional<Image> pictureOf(Grabber* grabber, const Grabber::Request& request);

private:
    using Clock = std::chrono::steady_clock;
    struct Prepared {
        PixelRect rect;
        std::optional<Image> image;
        Clock::time_point at;
    };

    void loop();
    void releaseIdle(Grabber* grabber);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void(CaptureWorker&, Grabber*)>> jobs_;
    bool stopping_ = false;
    std::shared_ptr<FrozenBackdrops> backdrops_;
    // Touched on the worker thread only.
    std::map<std::uint32_t, Prepared> prepared_;
    std::thread thread_;
};

}  // namespace korvani::qt
