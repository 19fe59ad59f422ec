#include "platform/wayland/wayland_portal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/descriptor.h"
#include "platform/qt/qt_image.h"
#include "platform/wayland/gnome_permission.h"

namespace korvani::wayland {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// A screenshot of several 4K outputs as PNG is well below this.
constexpr off_t kLargestFile = off_t(512) << 20;
// While the portal asks the user for the permission first, the answer waits on them.
constexpr std::chrono::milliseconds kPermissionDialogTimeout = std::chrono::minutes(2);

}  // namespace

namespace {

// Each k x k block averaged into one pixel: undoes an upscale by the whole number k.
QImage shrinkBy(const QImage& piece, int k) {
    QImage out(piece.width() / k, piece.height() / k, QImage::Format_RGB32);
    const int n = k * k;
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < k; ++dy) {
                const auto* in = reinterpret_cast<const QRgb*>(piece.constScanLine(y * k + dy)) + x * k;
                for (int dx = 0; dx < k; ++dx) {
                    r += qRed(in[dx]);
                    g += qGreen(in[dx]);
                    b += qBlue(in[dx]);
                }
            }
            row[x] = qRgb((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n);
        }
    }
    return out;
}

}  // namespace

std::map<std::uint32_t, QImage> splitComposite(const QImage& composite, const std::vector<OutputPlacement>& outputs) {
    std::map<std::uint32_t, QImage> out;
    if (composite.isNull() || outputs.empty()) return out;
    QRect layout;
    for (const OutputPlacement& o : outputs) layout = layout.united(o.geometry);
    if (layout.isEmpty()) return out;
    // The picture's own scale, which is its highest output's: that output's part is
    // its device pixels, whatever the window system says its scale is.
    const double scale = double(composite.width()) / layout.width();
    // Both axes must agree on the scale, to within a pixel of rounding.
    if (std::abs(layout.height() * scale - composite.height()) > 1.0) return out;

    for (const OutputPlacement& o : outputs) {
        const QRect source(int(std::lround((o.geometry.x() - layout.x()) * scale)),
                           int(std::lround((o.geometry.y() - layout.y()) * scale)),
                           int(std::lround(o.geometry.width() * scale)), int(std::lround(o.geometry.height() * scale)));
        QImage piece = composite.copy(source.intersected(composite.rect())).convertToFormat(QImage::Format_RGB32);
        // An output of a lower scale comes upscaled. By a whole factor its blocks are
        // undone exactly; by any other its own pixels are beyond recovery, and the
        // portal's are kept rather than resampled a second time.
        const double factor = scale / o.scale;
        const int k = int(std::lround(factor));
        if (k >= 2 && std::abs(factor - k) < 0.01 && piece.width() % k == 0 && piece.height() % k == 0)
            piece = shrinkBy(piece, k);
        out.emplace(o.displayNumber, std::move(piece));
    }
    return out;
}

std::optional<QImage> takePortalFile(const std::string& path, std::string& why) {
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
    if (file.get() < 0) {
        why = "cannot open the portal's file: " + std::string(std::strerror(errno));
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        why = "the portal's file is not a regular file of this user";
        return std::nullopt;
    }
    // Removed once it is open and checked: the picture may hold what the user did
    // not mean to keep, and the name is fixed, so the next request reuses it. The
    // name is removed only while it still is the file just checked.
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino)
        ::unlink(path.c_str());
    if (st.st_size <= 0 || st.st_size > kLargestFile) {
        why = "the portal's file has no picture of a sensible size";
        return std::nullopt;
    }
    QByteArray data(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::read(file.get(), data.data() + done, std::size_t(data.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    QImage picture;
    if (done != data.size() || !picture.loadFromData(data)) {
        why = "the portal's file holds no picture";
        return std::nullopt;
    }
    return picture;
}

PortalScreenshot::PortalScreenshot(std::vector<OutputPlacement> outputs, std::chrono::milliseconds timeout,
                                   ScreenCapture::FreezeHandler answer)
    : outputs_(std::move(outputs)), answer_(std::move(answer)) {
    if (storedScreenshotAnswer() != StoredAnswer::Yes) timeout = std::max(timeout, kPermissionDialogTimeout);
    timeout_.setSingleShot(true);
    timeout_.setInterval(int(timeout.count()));
    connect(&timeout_, &QTimer::timeout, this, [this] {
        listeningLate_ = true;
        lateAnswer_.start();
        fail(CaptureFailure::Timeout, "截图服务没有回应，请重新截图。");
    });
    timeout_.start();
    lateAnswer_.setSingleShot(true);
    lateAnswer_.setInterval(60000);
    connect(&lateAnswer_, &QTimer::timeout, this, &PortalScreenshot::stopListening);
    request();
}

void PortalScreenshot::request() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fail(CaptureFailure::NoService, "找不到截图服务（桌面门户），无法读取显示器画面。");
        return;
    }
    // The reply names the request object, but its answer may come before the reply
    // does: listen on the path the portal derives from our name and token first.
    const QString token = QStringLiteral("korvani%1").arg(QRandomGenerator::global()->generate());
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    requestPath_ = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    bus.connect(kPortalService, requestPath_, kRequestInterface, QStringLiteral("Response"), this,
                SLOT(response(uint, QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                       QStringLiteral("org.freedesktop.portal.Screenshot"),
                                                       QStringLiteral("Screenshot"));
    call << QString() << QVariantMap{{QStringLiteral("handle_token"), token},
                                     {QStringLiteral("interactive"), false},
                                     {QStringLiteral("modal"), false}};
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeout_.interval()), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            fail(CaptureFailure::NoService, "找不到截图服务（桌面门户），无法读取显示器画面。");
            return;
        }
        const QString path = reply.value().path();
        if (path != requestPath_) {  // an older portal picks its own path
            QDBusConnection::sessionBus().disconnect(kPortalService, requestPath_, kRequestInterface,
                                                     QStringLiteral("Response"), this,
                                                     SLOT(response(uint, QVariantMap)));
            requestPath_ = path;
            QDBusConnection::sessionBus().connect(kPortalService, requestPath_, kRequestInterface,
                                                  QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
        }
    });
}

void PortalScreenshot::response(uint code, const QVariantMap& results) {
    if (finished_) {
        // The answer came after the capture gave up: only its file is dealt with.
        const QUrl late(results.value(QStringLiteral("uri")).toString());
        std::string why;
        if (code == 0 && late.isLocalFile()) (void)takePortalFile(late.toLocalFile().toStdString(), why);
        stopListening();
        return;
    }
    // 1: the user or the desktop's policy said no; 2: the portal failed on its own,
    // or (GNOME) found "no" stored from an earlier answer.
    if (code == 1 || (code == 2 && storedScreenshotAnswer() == StoredAnswer::No)) {
        fail(CaptureFailure::Refused, screenshotRefusalText(std::getenv("XDG_CURRENT_DESKTOP")));
        return;
    }
    if (code != 0) {
        fail(CaptureFailure::NoPicture, "截图服务未能读取显示器画面，请重新截图。");
        return;
    }
    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile()) {
        fail(CaptureFailure::NoPicture, "截图服务没有给出画面。");
        return;
    }
    std::string why;
    const auto picture = takePortalFile(uri.toLocalFile().toStdString(), why);
    if (!picture) {
        fail(CaptureFailure::NoPicture, "截图服务的画面无法读取。");
        return;
    }
    succeed(*picture);
}

void PortalScreenshot::succeed(const QImage& composite) {
    pictures_ = splitComposite(composite, outputs_);
    if (pictures_.empty()) {
        fail(CaptureFailure::DisplaysChanged, "截图服务的画面与显示器不符，请重新截图。");
        return;
    }
    finish();
}

void PortalScreenshot::fail(CaptureFailure why, const std::string& text) {
    if (finished_) return;
    error_ = captureError(why, text);
    finish();
}

void PortalScreenshot::finish() {
    finished_ = true;
    timeout_.stop();
    if (!listeningLate_) stopListening();
    ScreenCapture::FreezeHandler answer = std::exchange(answer_, nullptr);
    if (error_) {
        answer(std::nullopt, error_);
        return;
    }
    // An output whose picture cannot be made (out of memory) is left out, which fails the freeze.
    FrozenPictures pictures;
    for (const auto& [number, picture] : pictures_) {
        if (auto image = qt::fromQImage(picture)) pictures.insert_or_assign(number, std::move(*image));
    }
    answer(std::move(pictures), std::nullopt);
}

void PortalScreenshot::stopListening() {
    listeningLate_ = false;
    lateAnswer_.stop();
    QDBusConnection::sessionBus().disconnect(kPortalService, requestPath_, kRequestInterface,
                                             QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
}

}  // namespace korvani::wayland
