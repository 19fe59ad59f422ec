#pragma once
// Display pictures on Wayland, by one of three routes: grim per output (it speaks the
// wlroots screencopy protocol and hands the output's own pixels at full
// resolution), KWin's ScreenShot2 per output, or the desktop portal's Screenshot,
// one picture of all outputs.
#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/qt/qt_window_system.h"

namespace korvani::qt::wayland {

enum class CaptureRoute { Grim, Portal, KWin };
enum class KWinService { Absent, Offered };

// KORVANI_CAPTURE_ROUTE=grim, =kwin or =portal forces a route; otherwise grim where
// the compositor offers screencopy and grim is installed, KWin's service where it is
// offered, else the portal.
[[nodiscard]] CaptureRoute chooseCaptureRoute(const std::set<std::string>& compositorGlobals,
                                              KWinService kwin = KWinService::Absent);

class PortalScreenshot;
class KWinScreenShot;

class WaylandScreenCapture final : public DesktopCapture {
public:
    explicit WaylandScreenCapture(CaptureRoute route);
    ~WaylandScreenCapture() override;
    WaylandScreenCapture(const WaylandScreenCapture&) = delete;
    WaylandScreenCapture& operator=(const WaylandScreenCapture&) = delete;

    bool supportsAsyncCapture() const override { return async_; }
    void setAsyncCaptureSupported(bool supported) override { async_ = supported; }
    void getShareableContent(ContentHandler handler) override;
    void captureImage(std::uint32_t displayID, std::int64_t pixelWidth, std::int64_t pixelHeight, bool showsCursor,
                      ImageHandler handler) override;
    // Wayland has no screen-recording permission of its own; a portal's refusal
    // comes back as the capture's error.
    bool preflightAccess() override { return true; }
    bool requestAccess() override { return true; }
    std::optional<Image> displayCreateImage(std::uint32_t displayNumber) override;

private:
    void startGrim(std::string output, ImageHandler handler);
    void reapFinishedGrims();
    void captureWithKWin(std::uint32_t displayID, const std::string& output, bool showsCursor, ImageHandler handler);
    void waitForPortal(std::uint32_t displayID, ImageHandler handler);

    CaptureRoute route_;
    bool async_ = true;
    struct GrimJob {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<GrimJob> grims_;
    // The current request serves this freeze; older ones stay until they finish.
    std::list<std::unique_ptr<PortalScreenshot>> portals_;
    std::unique_ptr<KWinScreenShot> kwin_;
};

}  // namespace korvani::qt::wayland
