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
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/descriptor.h"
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

std::optional<std::vector<std::uint8_t>> takePortalFile(const std::string& path, std::string& why) {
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
    // In one read where the kernel allows; the size is the file's as checked.
    std::vector<std::uint8_t> data(std::size_t(st.st_size));
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::read(file.get(), data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    if (done != data.size()) {
        why = "the portal's file could not be read whole";
        return std::nullopt;
    }
    return data;
}

PortalScreenshot::PortalScreenshot(std::vector<OutputPlacement> outputs, std::chrono::milliseconds timeout,
                                   ScreenCapture::FreezeHandler answer)
    : outputs_(std::move(outputs)), answer_(std::move(answer)) {
    try {
        memory_ = std::async(std::launch::async, [outputs = outputs_] { return readyForPortalPicture(outputs); });
    } catch (const std::system_error&) {
        // No thread to be had: the decode takes fresh memory of its own.
    }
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
    const auto file = takePortalFile(uri.toLocalFile().toStdString(), why);
    if (!file) {
        fail(CaptureFailure::NoPicture, "截图服务的画面无法读取。");
        return;
    }
    succeed(*file);
}

void PortalScreenshot::succeed(const std::vector<std::uint8_t>& file) {
    PortalPictures cut = decodePortalPicture(file, outputs_, memory_.valid() ? memory_.get() : PngMemory());
    if (cut.fault == PictureFault::NoPicture) {
        fail(CaptureFailure::NoPicture, "截图服务的画面无法读取。");
        return;
    }
    if (cut.fault == PictureFault::NotTheLayout) {
        fail(CaptureFailure::DisplaysChanged, "截图服务的画面与显示器不符，请重新截图。");
        return;
    }
    pictures_ = std::move(cut.pictures);
    finish();
}

void PortalScreenshot::fail(CaptureFailure why, const std::string& text) {
    if (finished_) return;
    error_ = captureError(why, text);
    finish();
}

void PortalScreenshot::finish() {
    finished_ = true;
    if (memory_.valid()) (void)memory_.get();  // what a failed capture did not use goes now
    timeout_.stop();
    if (!listeningLate_) stopListening();
    ScreenCapture::FreezeHandler answer = std::exchange(answer_, nullptr);
    if (error_) {
        answer(std::nullopt, error_);
        return;
    }
    answer(std::exchange(pictures_, {}), std::nullopt);
}

void PortalScreenshot::stopListening() {
    listeningLate_ = false;
    lateAnswer_.stop();
    QDBusConnection::sessionBus().disconnect(kPortalService, requestPath_, kRequestInterface,
                                             QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
}

}  // namespace korvani::wayland
