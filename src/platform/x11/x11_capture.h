#pragma once
// Display pictures from the X server. Names no Qt or xcb type, so the benchmark
// can drive the grabbing routes directly.
#include <atomic>
#include <memory>

#include "platform/qt/qt_window_system.h"

namespace korvani::qt {

class CaptureWorker;
class Grabber;
namespace x11 {
class OwnedConnection;
}

class X11ScreenCapture final : public DesktopCapture {
public:
    X11ScreenCapture();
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
    std::atomic<bool> async_{true};
    std::unique_ptr<CaptureWorker> worker_;
    // The synchronous route's own connection; it outlives the grabber made on it.
    std::unique_ptr<x11::OwnedConnection> connection_;
    std::unique_ptr<Grabber> inline_;
};

// The same picture through Qt's own screen grab, for comparison in the benchmark.
[[nodiscard]] std::optional<Image> grabThroughQScreen(std::uint32_t displayNumber);

}  // namespace korvani::qt
