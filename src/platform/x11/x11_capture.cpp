#include "platform/x11/x11_capture.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <future>
#include <utility>
#include <vector>

#include "platform/qt/qt_coordinates.h"
#include "platform/qt/qt_descriptors.h"
#include "platform/x11/x11_capture_worker.h"

namespace korvani::qt {

namespace {

constexpr const char* kCaptureErrorDomain = "X11ScreenCapture";

Error captureFailure(long code, const char* text) { return Error{kCaptureErrorDomain, code, text}; }

// A monitor's rectangle in X pixels, read on the main thread where QScreen lives.
std::optional<PixelRect> pixelRectOf(std::uint32_t displayNumber) {
    const QScreen* s = screenForDisplayNumber(displayNumber);
    if (!s) return std::nullopt;
    const QRectF r = nativeGeometry(s);
    return PixelRect{std::int32_t(std::lround(r.x())), std::int32_t(std::lround(r.y())),
                     std::uint32_t(std::lround(r.width())), std::uint32_t(std::lround(r.height()))};
}

}  // namespace

X11ScreenCapture::X11ScreenCapture(std::shared_ptr<FrozenBackdrops> backdrops) : backdrops_(std::move(backdrops)) {}

X11ScreenCapture::~X11ScreenCapture() {
    worker_.reset();  // answers what is still queued, then stops
}

CaptureWorker& X11ScreenCapture::worker() {
    if (!worker_) worker_ = std::make_unique<CaptureWorker>(backdrops_);
    return *worker_;
}

void X11ScreenCapture::getShareableContent(ContentHandler handler) {
    if (!haveDescriptorHeadroom(kCaptureDescriptors))
        return handler(std::nullopt, captureFailure(5, "打开的文件太多，无法开始截图。"));
    ShareableContent content;
    std::vector<Grabber::Request> requests;
    for (const QScreen* s : QGuiApplication::screens()) {
        const std::uint32_t number = displayNumberFor(s);
        content.displayIDs.push_back(number);
        if (const auto rect = pixelRectOf(number)) requests.push_back({number, *rect});
    }
    worker().post([content = std::move(content), requests = std::move(requests), handler = std::move(handler)](
                      CaptureWorker& worker, Grabber* grabber) {
        handler(content, std::nullopt);
        // The requests for each display follow on the main queue; by the time they
        // reach this thread every picture is ready.
        worker.prepare(grabber, requests);
    });
}

void X11ScreenCapture::captureImage(std::uint32_t displayID, std::int64_t pixelWidth, std::int64_t pixelHeight,
                                   bool /*showsCursor: X grabs never contain the pointer*/, ImageHandler handler) {
    const auto rect = pixelRectOf(displayID);
    worker().post([displayID, pixelWidth, pixelHeight, rect, handler = std::move(handler)](CaptureWorker& worker,
                                                                                             Grabber* grabber) {
        if (!rect) return handler(std::nullopt, captureFailure(1, "找不到这个显示器。"));
        if (pixelWidth != rect->width || pixelHeight != rect->height)
            return handler(std::nullopt, captureFailure(2, "请求的画面尺寸与显示器不符。"));
        if (!grabber) return handler(std::nullopt, captureFailure(3, "无法连接到 X 服务器。"));
        auto image = worker.pictureOf(grabber, {displayID, *rect});
        if (!image) return handler(std::nullopt, captureFailure(4, "无法读取显示器画面。"));
        handler(std::move(image), std::nullopt);
    });
}

std::optional<Image> X11ScreenCapture::displayCreateImage(std::uint32_t displayNumber) {
    const auto rect = pixelRectOf(displayNumber);
    if (!rect) return std::nullopt;
    // Grabbed on the worker too, so both routes share its segments; this thread waits.
    std::promise<std::optional<Image>> answer;
    auto result = answer.get_future();
    worker().post([&answer, displayNumber, rect = *rect](CaptureWorker&, Grabber* grabber) {
        answer.set_value(grabber ? std::move(grabber->grab({{displayNumber, rect}}).front()) : std::nullopt);
    });
    return result.get();
}

}  // namespace korvani::qt
