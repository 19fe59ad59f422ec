#pragma once
// Display pictures on Wayland, by one of five routes: the wlroots screencopy protocol
// in this process, grim per output (it speaks the same protocol; both hand the
// output's own pixels at full resolution), KWin's ScreenShot2 per output, our GNOME
// Shell extension per output, or the desktop portal's Screenshot, one picture of all
// outputs.
#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/qt/qt_window_system.h"
#include "platform/wayland/gnome_shell_extension.h"


namespace korvani::wayland {

enum class CaptureRoute { Screencopy, Grim, Portal, KWin, GnomeShell };
enum class KWinService { Absent, Offered };

// KORVANI_CAPTURE_ROUTE=screencopy, =grim, =kwin or =portal forces a route; otherwise
// screencopy in this process where the compositor offers it (grim stands in for a
// capture it cannot make), our GNOME Shell extension where it serves us, KWin's
// service where it is offered, else the portal.
[[nodiscard]] CaptureRoute chooseCaptureRoute(const std::set<std::string>& compositorGlobals,
                                              KWinService kwin = KWinService::Absent,
                                              ShellExtension shell = ShellExtension::Absent);

// The compositor offers screencopy but grim is not installed: the portal stands in,
// and where there is none either, the user is told to install grim, not the portal.
enum class GrimAdvice { None, InstallGrim };
[[nodiscard]] GrimAdvice grimAdvice(const std::set<std::string>& compositorGlobals);

class PortalScreenshot;
class KWinScreenShot;
class Screencopy;

class WaylandScreenCapture final : public qt::DesktopCapture {
public:
    explicit WaylandScreenCapture(CaptureRoute route, GrimAdvice advice = GrimAdvice::None);
    ~WaylandScreenCapture() override;
    WaylandScreenCapture(const WaylandScreenCapture&) = delete;
    WaylandScreenCapture& operator=(const WaylandScreenCapture&) = delete;

    // The pictures come at the outputs' own pixel size, which is what is asked for at
    // whole scales; at a fractional one the compositor's buffer size is the truth.
    // Without asynchronous capture only grim serves: the portal and KWin answer
    // through the event loop. Wayland has no screen-recording permission of its own;
    // a portal's refusal comes back as the freeze's error.
    void freeze(const std::vector<FreezeRequest>& displays, FreezeHandler handler) override {
        freezeTellingArrivals(displays, nullptr, std::move(handler));
    }
    // Grim and KWin tell each output's picture as it comes; the portal's come at once.
    void freezeTellingArrivals(const std::vector<FreezeRequest>& displays, ArrivalHandler arrived,
                               FreezeHandler handler) override;
    bool supportsAsyncCapture() const override { return async_; }
    // grim and KWin answer output by output; screencopy, the shell and the portal all at once.
    // The shell's extension answers the window list while it encodes the pictures.
    bool tellsArrivals() const override {
        return route_ == CaptureRoute::Grim || route_ == CaptureRoute::KWin || route_ == CaptureRoute::GnomeShell;
    }
    void setAsyncCaptureSupported(bool supported) override { async_ = supported; }
    // Called on the main thread once an asynchronous capture has asked for its
    // pictures, so that what its overlays need is made while they come.
    void setPicturesAsked(std::function<void()> asked) { picturesAsked_ = std::move(asked); }

private:
    struct Output {
        std::uint32_t displayNumber = 0;
        std::string name;
    };
    static std::vector<std::string> outputNames(const std::vector<Output>& outputs);
    static FrozenPictures picturesOf(const std::vector<Output>& outputs, std::vector<Image> images);
    void freezeWithScreencopy(const std::vector<Output>& outputs, FreezeHandler handler);
    void freezeWithGrim(const std::vector<Output>& outputs, ArrivalHandler arrived, FreezeHandler handler);
    void freezeWithKWin(const std::vector<Output>& outputs, ArrivalHandler arrived, FreezeHandler handler);
    void freezeWithPortal(FreezeHandler handler);
    void freezeWithShell(const std::vector<Output>& outputs, FreezeHandler handler);
    void reapFinishedGrims();

    CaptureRoute route_;
    GrimAdvice advice_;
    bool async_ = true;
    std::function<void()> picturesAsked_;
    struct GrimJob {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<GrimJob> grims_;
    // The newest request serves the freeze that asked for it; older ones stay until
    // they finish.
    std::list<std::unique_ptr<PortalScreenshot>> portals_;
    std::unique_ptr<KWinScreenShot> kwin_;
    // What screencopy's thread hands to the main thread goes through this object; once
    // it is gone, what is still on its way is dropped.
    std::unique_ptr<QObject> mainThread_;
    // Before mainThread_ goes: its thread is joined first.
    std::unique_ptr<Screencopy> screencopy_;
    // The extension's answers go to it, and die with it.
    std::unique_ptr<QObject> shellCalls_;
};

}  // namespace korvani::wayland
