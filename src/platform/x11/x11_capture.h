#pragma once
// Display pictures from the X server: every monitor grabbed at once on the capture
// worker's own connection.
#include <atomic>
#include <memory>

#include "platform/qt/qt_window_system.h"
#include "platform/x11/x11_frozen_backdrops.h"

namespace korvani::x11 {

class CaptureWorker;

class X11ScreenCapture final : public qt::DesktopCapture {
public:
    // Without `backdrops` the server keeps no copies and overlays paint themselves.
    explicit X11ScreenCapture(std::shared_ptr<FrozenBackdrops> backdrops = nullptr);
    ~X11ScreenCapture() override;

    // Without asynchronous capture the calling thread waits for the worker's grab.
    void freeze(const std::vector<FreezeRequest>& displays, FreezeHandler handler) override;
    bool supportsAsyncCapture() const override { return async_; }
    void setAsyncCaptureSupported(bool supported) override { async_ = supported; }

private:
    CaptureWorker& worker();

    std::shared_ptr<FrozenBackdrops> backdrops_;
    std::atomic<bool> async_{true};
    // Grabs on its own connection, into its pooled segments.
    std::unique_ptr<CaptureWorker> worker_;
};

}  // namespace korvani::x11
