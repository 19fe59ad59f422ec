#pragma once
// One thread with its own X connection and grabber, so grabs never wait on Qt's
// connection or the main thread; jobs run in order. It lets go of idle segments
// after a while.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/x11/x11_frozen_backdrops.h"

namespace korvani::x11 {

class Grabber;

class CaptureWorker {
public:
    explicit CaptureWorker(std::shared_ptr<FrozenBackdrops> backdrops);
    // Runs what is still queued, then stops.
    ~CaptureWorker();
    CaptureWorker(const CaptureWorker&) = delete;
    CaptureWorker& operator=(const CaptureWorker&) = delete;

    // `job` gets the worker's grabber, or null when it has no X connection.
    void post(std::function<void(Grabber*)> job);

private:
    void loop();
    void releaseIdle(Grabber* grabber);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void(Grabber*)>> jobs_;
    bool stopping_ = false;
    std::shared_ptr<FrozenBackdrops> backdrops_;
    // How long free segments are kept, and how often the worker looks for them.
    std::chrono::milliseconds release_, check_;
    std::thread thread_;
};

}  // namespace korvani::x11
