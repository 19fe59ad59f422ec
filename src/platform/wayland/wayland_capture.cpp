#include "platform/wayland/wayland_capture.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/qt/qt_coordinates.h"
#include "platform/posix/descriptor_limits.h"
#include "platform/qt/qt_image.h"
#include "platform/wayland/grim.h"
#include "platform/wayland/kwin_screenshot.h"
#include "platform/wayland/wayland_portal.h"

namespace korvani::qt::wayland {

namespace {

using namespace std::chrono_literals;

constexpr const char* kErrorDomain = "WaylandScreenCapture";
// Past this a route counts as gone, and the capture ends with an alert.
constexpr std::chrono::milliseconds kAnswerTimeout = 10s;

Error captureFailure(long code, const char* text) { return Error{kErrorDomain, code, text}; }

std::vector<OutputPlacement> placements() {
    std::vector<OutputPlacement> out;
    for (QScreen* s : QGuiApplication::screens()) out.push_back({displayNumberFor(s), s->geometry(), s->devicePixelRatio()});
    return out;
}

}  // namespace

CaptureRoute chooseCaptureRoute(const std::set<std::string>& compositorGlobals, KWinService kwin) {
    if (const char* forced = std::getenv("KORVANI_CAPTURE_ROUTE")) {
        if (std::strcmp(forced, "portal") == 0) return CaptureRoute::Portal;
        if (std::strcmp(forced, "grim") == 0) return CaptureRoute::Grim;
        if (std::strcmp(forced, "kwin") == 0) return CaptureRoute::KWin;
    }
    const bool screencopy = compositorGlobals.count("zwlr_screencopy_manager_v1") > 0;
    const bool grim = !QStandardPaths::findExecutable(QStringLiteral("grim")).isEmpty();
    if (screencopy && grim) return CaptureRoute::Grim;
    return kwin == KWinService::Offered ? CaptureRoute::KWin : CaptureRoute::Portal;
}

WaylandScreenCapture::WaylandScreenCapture(CaptureRoute route) : route_(route) {
    if (route_ == CaptureRoute::KWin) kwin_ = std::make_unique<KWinScreenShot>(kAnswerTimeout);
}

WaylandScreenCapture::~WaylandScreenCapture() {
    for (GrimJob& job : grims_) job.thread.join();  // each ends within its timeout
}

void WaylandScreenCapture::getShareableContent(ContentHandler handler) {
    if (!posix::haveDescriptorHeadroom(posix::kCaptureDescriptors))
        return handler(std::nullopt, captureFailure(3, "打开的文件太多，无法开始截图。"));
    ShareableContent content;
    for (const QScreen* s : QGuiApplication::screens()) content.displayIDs.push_back(displayNumberFor(s));
    if (route_ == CaptureRoute::Portal) {
        // One request covers every output; it is asked for now, so the picture is
        // of this moment, and the per-display requests wait for its answer.
        portals_.remove_if([](const std::unique_ptr<PortalScreenshot>& p) { return p->finished(); });
        portals_.push_back(std::make_unique<PortalScreenshot>(placements(), kAnswerTimeout));
    }
    handler(std::move(content), std::nullopt);
}

void WaylandScreenCapture::captureImage(std::uint32_t displayID, std::int64_t /*pixelWidth*/,
                                        std::int64_t /*pixelHeight*/, bool showsCursor, ImageHandler handler) {
    // The picture comes at the output's own pixel size, which is what was asked for
    // at whole scales; at a fractional one the compositor's buffer size is the truth.
    const QScreen* screen = screenForDisplayNumber(displayID);
    if (!screen) return handler(std::nullopt, captureFailure(1, "找不到这个显示器。"));
    if (route_ == CaptureRoute::Portal) {
        if (portals_.empty()) portals_.push_back(std::make_unique<PortalScreenshot>(placements(), kAnswerTimeout));
        portals_.back()->wait(displayID, std::move(handler));
        return;
    }
    if (route_ == CaptureRoute::KWin) {
        captureWithKWin(displayID, screen->name().toStdString(), showsCursor, std::move(handler));
        return;
    }
    startGrim(screen->name().toStdString(), std::move(handler));
}

void WaylandScreenCapture::startGrim(std::string output, ImageHandler handler) {
    reapFinishedGrims();
    auto done = std::make_shared<std::atomic<bool>>(false);
    // One process per output, all at once: a freeze takes as long as the slowest.
    std::thread thread([output = std::move(output), handler = std::move(handler), done] {
        std::string why;
        auto image = grabOutputWithGrim(output, kAnswerTimeout, why);
        if (image) {
            handler(std::move(image), std::nullopt);
        } else {
            handler(std::nullopt, captureFailure(2, "无法读取显示器画面。"));
        }
        done->store(true);
    });
    grims_.push_back({std::move(thread), std::move(done)});
}

void WaylandScreenCapture::captureWithKWin(std::uint32_t displayID, const std::string& output, bool showsCursor,
                                           ImageHandler handler) {
    kwin_->captureScreen(
        QString::fromStdString(output), showsCursor,
        [this, displayID, handler = std::move(handler)](ScreenShotOutcome outcome, std::optional<QImage> picture) mutable {
            switch (outcome) {
            case ScreenShotOutcome::Picture:
                handler(fromQImage(std::move(*picture)), std::nullopt);
                return;
            case ScreenShotOutcome::Failed:
                handler(std::nullopt, captureFailure(2, "无法读取显示器画面。"));
                return;
            case ScreenShotOutcome::NotAuthorized:
                // Refusals arrive on the main thread. KWin will not change its mind
                // while we run: the portal serves this freeze and every later one.
                if (route_ == CaptureRoute::KWin) {
                    route_ = CaptureRoute::Portal;
                    std::error_code ignored;  // without the path the advice names a placeholder
                    auto self = std::filesystem::read_symlink("/proc/self/exe", ignored).string();
                    if (self.empty()) self = "/path/to/korvani";
                    std::fprintf(stderr, "korvani: %s\n", kwinDesktopFileAdvice(self).c_str());
                    portals_.push_back(std::make_unique<PortalScreenshot>(placements(), kAnswerTimeout));
                }
                waitForPortal(displayID, std::move(handler));
                return;
            }
        });
}

void WaylandScreenCapture::waitForPortal(std::uint32_t displayID, ImageHandler handler) {
    if (portals_.empty()) portals_.push_back(std::make_unique<PortalScreenshot>(placements(), kAnswerTimeout));
    portals_.back()->wait(displayID, std::move(handler));
}

void WaylandScreenCapture::reapFinishedGrims() {
    for (auto it = grims_.begin(); it != grims_.end();) {
        if (!it->done->load()) {
            ++it;
            continue;
        }
        it->thread.join();
        it = grims_.erase(it);
    }
}

std::optional<Image> WaylandScreenCapture::displayCreateImage(std::uint32_t displayNumber) {
    // The portal answers only through the event loop, so this route has grim alone.
    const QScreen* screen = screenForDisplayNumber(displayNumber);
    if (!screen) return std::nullopt;
    std::string why;
    return grabOutputWithGrim(screen->name().toStdString(), kAnswerTimeout, why);
}

}  // namespace korvani::qt::wayland
