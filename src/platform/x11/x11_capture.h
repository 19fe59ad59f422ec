#pragma once
// Display pictures from the X server. Names no Qt or xcb type, so the benchmark
// can drive the grabbing routes directly.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/qt/qt_window_system.h"

namespace korvani::qt {

class CaptureWorker;

// The X server's own copies of the frozen pictures, dimmed as an overlay with
// nothing selected shows them: an overlay window takes its picture's copy as its
// background, so the server paints every monitor the moment the overlays are
// mapped, before the client has painted anything. Each lives as long as the
// picture the client grabbed from the same server copy, and is found by the
// address of that picture's pixels. Any thread.
class FrozenBackdrops {
public:
    struct Backdrop {
        std::uint32_t pixmap = 0;
        // Where on the root the monitor lies, in X pixels.
        std::int32_t x = 0, y = 0;
        std::uint32_t width = 0, height = 0;
    };

    void add(const void* pixels, const Backdrop& backdrop) {
        std::lock_guard lock(mutex_);
        byPixels_[pixels] = backdrop;
    }
    void remove(const void* pixels) {
        std::lock_guard lock(mutex_);
        byPixels_.erase(pixels);
    }
    [[nodiscard]] std::optional<Backdrop> find(const void* pixels) const {
        std::lock_guard lock(mutex_);
        const auto it = byPixels_.find(pixels);
        if (it == byPixels_.end()) return std::nullopt;
        return it->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<const void*, Backdrop> byPixels_;
};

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
    // Both routes grab on the worker's connection, into its pooled segments.
    std::unique_ptr<CaptureWorker> worker_;
};

// The same picture through Qt's own screen grab, for comparison in the benchmark.
[[nodiscard]] std::optional<Image> grabThroughQScreen(std::uint32_t displayNumber);

}  // namespace korvani::qt
