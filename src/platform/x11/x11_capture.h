#pragma once
// Display pictures from the X server, grabbed on the capture worker's own connection.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/qt/qt_window_system.h"
#include "platform/x11/x11_frozen_backdrops.h"

namespace korvani::qt {

class CaptureWorker;

class X11ScreenCapture final : public DesktopCapture {
public:
    // Without `backdrops` the server keeps no copies and overlays paint themselves.
    explicit X11ScreenCapture(std::shared_ptr<FrozenBackdrops> backdrops = nullptr);
    ~X11ScreenCapture() override;

    bool supportsAsyncCapture() const override { return async_; }
    void setAsyncCaptureSupported(bool supported) override { async_ = supported; }

    void getShareableContent(ContentHandler handler) override;
    void captureImage(std::uint32_t displayID, std::int64_t pixelWidth, std::int64_t pixelHeight, bool showsCursor,
                      ImageHandler handler) override;

    // X11 asks nobody for permission to read the screen.
    bool preflightAccess() override { return true; }
    bool requestAccess() override { return true; }
    std::optional<Image> displayCreateImage(std::uint32_t displayNumber) override;

private:
    CaptureWorker& worker();

    std::shared_ptr<FrozenBackdrops> backdrops_;
    std::atomic<bool> async_{true};
    // Both routes grab on its connection, into its pooled segments.
    std::unique_ptr<CaptureWorker> worker_;
};

}  // namespace korvani::qt
