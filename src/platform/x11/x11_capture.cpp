/*
 * Turns a list of displays into one set of pictures, or one error for the whole request. freeze
 * checks each display against its present geometry, then hands a single job to the capture worker,
 * which grabs them all. With asynchronous capture the handler of that job runs on the worker
 * thread; without it, and for requests refused early, it runs on the calling thread.
 */
#include "platform/x11/x11_capture.h"

#include <QScreen>

#include <cmath>
#include <future>
#include <optional>
#include <utility>
#include <vector>

#include "platform/posix/descriptor_limits.h"
#include "platform/qt/qt_coordinates.h"
#include "platform/x11/x11_capture_worker.h"
#include "platform/x11/x11_grabber.h"

namespace korvani::x11 {

namespace {

// A monitor's rectangle in X pixels, read on the main thread where QScreen lives.
std::optional<PixelRect> pixelRectOf(std::uint32_t displayNumber) {
    const QScreen* s = qt::screenForDisplayNumber(displayNumber);
    if (!s) return std::nullopt;
    const QRectF r = qt::nativeGeometry(s);
    // Rounded, not truncated: freeze compares these sizes exactly, and a width of 1919.6 has to
    // count as 1920.
    return PixelRect{std::int32_t(std::lround(r.x())), std::int32_t(std::lround(r.y())),
                     std::uint32_t(std::lround(r.width())), std::uint32_t(std::lround(r.height()))};
}

// Holds either pictures or an error, never both.
struct Answer {
    std::optional<FrozenPictures> pictures;
    std::optional<Error> error;
};

Answer failure(CaptureFailure why, const char* text) { return {std::nullopt, captureError(why, text)}; }

// Worker thread: every monitor grabbed in one round.
Answer grabAll(Grabber* grabber, const std::vector<Grabber::Request>& requests) {
    if (!grabber) return failure(CaptureFailure::NoService, "无法连接到 X 服务器。");
    std::vector<std::optional<Image>> images = grabber->grab(requests);
    FrozenPictures pictures;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // One unreadable monitor fails the request, and pictures already gathered are dropped.
        // images[i] belongs to requests[i].
        if (!images[i]) return failure(CaptureFailure::NoPicture, "无法读取显示器画面。");
        pictures.insert_or_assign(requests[i].key, std::move(*images[i]));
    }
    return {std::move(pictures), std::nullopt};
}

}  // namespace

X11ScreenCapture::X11ScreenCapture(std::shared_ptr<FrozenBackdrops> backdrops) : backdrops_(std::move(backdrops)) {}

X11ScreenCapture::~X11ScreenCapture() {
    worker_.reset();  // answers what is still queued, then stops
}

CaptureWorker& X11ScreenCapture::worker() {
    // Started by the first freeze that has something to grab. Nothing guards worker_, so calls
    // must not overlap.
    if (!worker_) worker_ = std::make_unique<CaptureWorker>(backdrops_);
    return *worker_;
}

void X11ScreenCapture::freeze(const std::vector<FreezeRequest>& displays, FreezeHandler handler) {
    if (!posix::haveDescriptorHeadroom(posix::kCaptureDescriptors))
        return handler(std::nullopt, captureError(CaptureFailure::TooManyOpenFiles, "打开的文件太多，无法开始截图。"));
    std::vector<Grabber::Request> requests;
    for (const FreezeRequest& display : displays) {
        const auto rect = pixelRectOf(display.displayNumber);
        if (!rect) return handler(std::nullopt, captureError(CaptureFailure::DisplaysChanged, "找不到这个显示器。"));
        // Catches a monitor whose mode changed since the request was made: 2560 x 1440 asked of
        // one now at 1920 x 1080 is refused before anything is grabbed.
        if (display.pixelWidth != rect->width || display.pixelHeight != rect->height)
            return handler(std::nullopt,
                           captureError(CaptureFailure::DisplaysChanged, "请求的画面尺寸与显示器不符。"));
        requests.push_back({display.displayNumber, *rect});
    }
    // No displays is a success with no pictures, and starts no worker.
    if (requests.empty()) return handler(FrozenPictures{}, std::nullopt);
    if (async_) {
        // The job outlives this call, so it owns its requests and handler.
        worker().post([requests = std::move(requests), handler = std::move(handler)](Grabber* grabber) {
            Answer answer = grabAll(grabber, requests);
            handler(std::move(answer.pictures), std::move(answer.error));
        });
        return;
    }
    // Grabbed on the worker all the same, so both routes share its segments.
    std::promise<Answer> grabbed;
    auto answer = grabbed.get_future();
    // References to locals suffice, as the get below waits for the answer. On the worker thread
    // itself that wait would never end, since the job could not start.
    worker().post([&grabbed, &requests](Grabber* grabber) { grabbed.set_value(grabAll(grabber, requests)); });
    Answer got = answer.get();
    handler(std::move(got.pictures), std::move(got.error));
}

}  // namespace korvani::x11
