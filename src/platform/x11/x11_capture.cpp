#include "platform/x11/x11_capture.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/qt/qt_coordinates.h"
#include "platform/x11/x11_connection.h"

namespace korvani::qt {

namespace {

constexpr const char* kCaptureErrorDomain = "X11ScreenCapture";

Error captureFailure(long code, const char* text) { return Error{kCaptureErrorDomain, code, text}; }

struct PixelRect {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
};

// A monitor's rectangle in X pixels, read on the main thread where QScreen lives.
std::optional<PixelRect> pixelRectOf(std::uint32_t displayNumber) {
    const QScreen* s = screenForDisplayNumber(displayNumber);
    if (!s) return std::nullopt;
    const QRectF r = nativeGeometry(s);
    return PixelRect{std::int32_t(std::lround(r.x())), std::int32_t(std::lround(r.y())),
                     std::uint32_t(std::lround(r.width())), std::uint32_t(std::lround(r.height()))};
}

// Depth-24 pixels come with an undefined top byte; the image format wants it set.
std::optional<Image> copyOut(const std::uint8_t* data, std::size_t stride, std::uint32_t width,
                             std::uint32_t height) {
    const std::size_t outStride = std::size_t(width) * 4;
    std::shared_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[outStride * height]);
    if (!pixels) return std::nullopt;
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto* src = data + y * stride;
        auto* dst = pixels.get() + y * outStride;
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint32_t v;
            std::memcpy(&v, src + x * 4, 4);
            v |= 0xff000000u;
            std::memcpy(dst + x * 4, &v, 4);
        }
    }
    return Image(std::move(pixels), width, height, outStride, PixelFormat::Xrgb32);
}

}  // namespace

// Grabs rectangles of the root window over one connection. Keeps one shared
// memory segment per monitor for as long as the monitor keeps its size.
class Grabber {
public:
    explicit Grabber(xcb_connection_t* c) : c_(c) {
        // Asking an absent extension anything would close the connection.
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c_, &xcb_shm_id);
        if (extension && extension->present) {
            x11::Reply<xcb_shm_query_version_reply_t> v(
                xcb_shm_query_version_reply(c_, xcb_shm_query_version(c_), nullptr));
            shm_ = v != nullptr;
        }
        root_ = x11::rootWindow(c_);
        // Only the 32-bit-per-pixel layout of depth 24 is copied out as it comes.
        const xcb_setup_t* setup = xcb_get_setup(c_);
        for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
            if (it.data->depth == 24 && it.data->bits_per_pixel == 32) supported_ = true;
    }
    ~Grabber() {
        for (auto& [key, segment] : segments_) release(segment);
    }
    Grabber(const Grabber&) = delete;
    Grabber& operator=(const Grabber&) = delete;

    std::optional<Image> grab(std::uint32_t key, const PixelRect& r) {
        if (!supported_ || r.width == 0 || r.height == 0 || r.width > 32767 || r.height > 32767)
            return std::nullopt;
        if (shm_) {
            if (auto image = grabShared(key, r)) return image;
        }
        return grabPlain(r);
    }

private:
    struct Segment {
        xcb_shm_seg_t id = 0;
        void* address = nullptr;
        std::size_t size = 0;
    };

    std::optional<Image> grabShared(std::uint32_t key, const PixelRect& r) {
        const std::size_t size = std::size_t(r.width) * r.height * 4;
        Segment* segment = segmentFor(key, size);
        if (!segment) return std::nullopt;
        auto cookie = xcb_shm_get_image(c_, root_, std::int16_t(r.x), std::int16_t(r.y), std::uint16_t(r.width),
                                        std::uint16_t(r.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment->id, 0);
        xcb_generic_error_t* rawError = nullptr;
        x11::Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c_, cookie, &rawError));
        x11::ErrorPtr error(rawError);
        if (!reply || reply->depth != 24) return std::nullopt;
        return copyOut(static_cast<const std::uint8_t*>(segment->address), std::size_t(r.width) * 4, r.width,
                       r.height);
    }

    std::optional<Image> grabPlain(const PixelRect& r) {
        auto cookie = xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, std::int16_t(r.x), std::int16_t(r.y),
                                    std::uint16_t(r.width), std::uint16_t(r.height), ~0u);
        xcb_generic_error_t* rawError = nullptr;
        x11::Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(c_, cookie, &rawError));
        x11::ErrorPtr error(rawError);
        if (!reply || reply->depth != 24) return std::nullopt;
        const std::size_t stride = std::size_t(r.width) * 4;
        if (std::size_t(xcb_get_image_data_length(reply.get())) < stride * r.height) return std::nullopt;
        return copyOut(xcb_get_image_data(reply.get()), stride, r.width, r.height);
    }

    Segment* segmentFor(std::uint32_t key, std::size_t size) {
        auto it = segments_.find(key);
        if (it != segments_.end() && it->second.size == size) return &it->second;
        if (it != segments_.end()) {
            release(it->second);
            segments_.erase(it);
        }
        const int shmid = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (shmid < 0) return nullptr;
        void* address = ::shmat(shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            ::shmctl(shmid, IPC_RMID, nullptr);
            return nullptr;
        }
        Segment segment{xcb_generate_id(c_), address, size};
        x11::ErrorPtr error(xcb_request_check(c_, xcb_shm_attach_checked(c_, segment.id, std::uint32_t(shmid), 0)));
        // Marked for removal once both sides hold it, so a crash leaks nothing.
        ::shmctl(shmid, IPC_RMID, nullptr);
        if (error) {
            // A remote server cannot attach our memory: plain requests from now on.
            ::shmdt(address);
            shm_ = false;
            return nullptr;
        }
        return &segments_.emplace(key, segment).first->second;
    }

    void release(Segment& segment) {
        xcb_shm_detach(c_, segment.id);
        xcb_flush(c_);
        ::shmdt(segment.address);
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    bool shm_ = false;
    bool supported_ = false;
    std::map<std::uint32_t, Segment> segments_;
};

// One thread with its own X connection and grabber; jobs run in order.
class CaptureWorker {
public:
    CaptureWorker() : thread_([this] { loop(); }) {}
    ~CaptureWorker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    CaptureWorker(const CaptureWorker&) = delete;
    CaptureWorker& operator=(const CaptureWorker&) = delete;

    // `job` gets the grabber, or null when the worker has no X connection.
    void post(std::function<void(Grabber*)> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

private:
    void loop() {
        x11::OwnedConnection connection;
        std::unique_ptr<Grabber> grabber;
        if (connection.ok()) grabber = std::make_unique<Grabber>(connection.get());
        for (;;) {
            std::function<void(Grabber*)> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;  // stopping with nothing left to answer
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job(grabber.get());
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void(Grabber*)>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

X11ScreenCapture::X11ScreenCapture() = default;

X11ScreenCapture::~X11ScreenCapture() {
    worker_.reset();  // answers what is still queued, then stops
}

void X11ScreenCapture::getShareableContent(ContentHandler handler) {
    ShareableContent content;
    for (const QScreen* s : QGuiApplication::screens()) content.displayIDs.push_back(displayNumberFor(s));
    if (!worker_) worker_ = std::make_unique<CaptureWorker>();
    worker_->post([content = std::move(content), handler = std::move(handler)](Grabber*) { handler(content, std::nullopt); });
}

void X11ScreenCapture::captureImage(std::uint32_t displayID, std::int64_t pixelWidth, std::int64_t pixelHeight,
                                   bool /*showsCursor: X grabs never contain the pointer*/, ImageHandler handler) {
    if (!worker_) worker_ = std::make_unique<CaptureWorker>();
    const auto rect = pixelRectOf(displayID);
    worker_->post([displayID, pixelWidth, pixelHeight, rect, handler = std::move(handler)](Grabber* grabber) {
        if (!rect) return handler(std::nullopt, captureFailure(1, "找不到这个显示器。"));
        if (pixelWidth != rect->width || pixelHeight != rect->height)
            return handler(std::nullopt, captureFailure(2, "请求的画面尺寸与显示器不符。"));
        if (!grabber) return handler(std::nullopt, captureFailure(3, "无法连接到 X 服务器。"));
        auto image = grabber->grab(displayID, *rect);
        if (!image) return handler(std::nullopt, captureFailure(4, "无法读取显示器画面。"));
        handler(std::move(image), std::nullopt);
    });
}

std::optional<Image> X11ScreenCapture::displayCreateImage(std::uint32_t displayNumber) {
    if (!inline_) {
        if (!connection_) connection_ = std::make_unique<x11::OwnedConnection>();
        if (!connection_->ok()) return std::nullopt;
        inline_ = std::make_unique<Grabber>(connection_->get());
    }
    const auto rect = pixelRectOf(displayNumber);
    if (!rect) return std::nullopt;
    return inline_->grab(displayNumber, *rect);
}

std::optional<Image> grabThroughQScreen(std::uint32_t displayNumber) {
    QScreen* s = screenForDisplayNumber(displayNumber);
    if (!s) return std::nullopt;
    const QImage picture = s->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    if (picture.isNull()) return std::nullopt;
    return copyOut(picture.constBits(), std::size_t(picture.bytesPerLine()), std::uint32_t(picture.width()),
                   std::uint32_t(picture.height()));
}

}  // namespace korvani::qt
