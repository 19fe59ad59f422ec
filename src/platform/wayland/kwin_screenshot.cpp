#include "platform/wayland/kwin_screenshot.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/descriptor.h"

namespace korvani::wayland {

namespace {

const QString kService = QStringLiteral("org.kde.KWin");
const QString kPath = QStringLiteral("/org/kde/KWin/ScreenShot2");
const QString kInterface = QStringLiteral("org.kde.KWin.ScreenShot2");
const QString kNotAuthorized = QStringLiteral("org.kde.KWin.ScreenShot2.Error.NoAuthorized");

// Four 8K outputs' worth; a reply asking for more is not believed.
constexpr qint64 kLargestPicture = qint64(7680) * 4320 * 4 * 4;

// Reads `size` bytes, or less when the pipe ends or the deadline passes.
QByteArray readUpTo(int fd, qint64 size, std::chrono::steady_clock::time_point deadline) {
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = ::read(fd, data.data() + done, std::size_t(size - done));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        done += n;
    }
    data.truncate(qsizetype(done));
    return data;
}

}  // namespace

bool kwinScreenShotOffered() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kService)) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                       QStringLiteral("Introspect"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    return reply.arguments().constFirst().toString().contains(QStringLiteral("\"") + kInterface + QStringLiteral("\""));
}

std::optional<QImage> decodeScreenShotPixels(const QVariantMap& reply, const QByteArray& pixels, std::string& why) {
    if (reply.value(QStringLiteral("type"), QStringLiteral("raw")).toString() != QStringLiteral("raw")) {
        why = "KWin answered with a picture type other than raw";
        return std::nullopt;
    }
    bool ok[4] = {};
    const qint64 width = reply.value(QStringLiteral("width")).toLongLong(&ok[0]);
    const qint64 height = reply.value(QStringLiteral("height")).toLongLong(&ok[1]);
    const qint64 stride = reply.value(QStringLiteral("stride")).toLongLong(&ok[2]);
    const int format = reply.value(QStringLiteral("format")).toInt(&ok[3]);
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || width <= 0 || height <= 0 || stride <= 0 ||
        stride * height > kLargestPicture || format <= QImage::Format_Invalid || format >= QImage::NImageFormats) {
        why = "KWin's reply does not describe a picture";
        return std::nullopt;
    }
    const auto qformat = QImage::Format(format);
    QImage picture(int(width), int(height), qformat);
    if (picture.isNull() || picture.bytesPerLine() > stride) {
        why = "KWin's rows are shorter than the picture's width";
        return std::nullopt;
    }
    if (pixels.size() != stride * height) {
        why = "KWin sent " + std::to_string(pixels.size()) + " bytes for a picture of " + std::to_string(stride * height);
        return std::nullopt;
    }
    const auto* source = reinterpret_cast<const uchar*>(pixels.constData());
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(picture.scanLine(y), source + y * stride, std::size_t(picture.bytesPerLine()));
    // Outputs are opaque: whatever alpha KWin leaves must not show through.
    return picture.format() == QImage::Format_RGB32 ? picture : picture.convertToFormat(QImage::Format_RGB32);
}

std::string kwinDesktopFileAdvice(const std::string& executable) {
    return "KWin refused the screenshot (NoAuthorized), so the desktop portal takes the pictures. "
           "For KWin's own route install ~/.local/share/applications/org.korvani.Korvani.desktop with the lines\n"
           "  Exec=" + executable + "\n"
           "  X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n"
           "(Exec must be this binary itself, not a script that starts it), run kbuildsycoca5, and start korvani again.";
}

KWinScreenShot::KWinScreenShot(std::chrono::milliseconds timeout) : timeout_(timeout) {}

KWinScreenShot::~KWinScreenShot() {
    for (Reader& r : readers_) r.thread.join();  // each ends within its deadline
}

void KWinScreenShot::captureScreen(const QString& outputName, bool includeCursor, Handler handler) {
    reapFinishedReaders();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return handler(ScreenShotOutcome::Failed, std::nullopt);
    Descriptor readEnd(ends[0]);
    Descriptor writeEnd(ends[1]);

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CaptureScreen"));
    call << outputName
         << QVariantMap{{QStringLiteral("native-resolution"), true}, {QStringLiteral("include-cursor"), includeCursor}}
         << QVariant::fromValue(QDBusUnixFileDescriptor(writeEnd.get()));
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, int(timeout_.count()));
    // The message holds its own copy of the write end; ours would keep the pipe open.
    writeEnd.reset();
    call = QDBusMessage();

    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    const int fd = readEnd.release();
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, fd, handler = std::move(handler)](QDBusPendingCallWatcher* w) mutable {
                w->deleteLater();
                const QDBusPendingReply<QVariantMap> reply = *w;
                if (reply.isError()) {
                    ::close(fd);
                    handler(reply.error().name() == kNotAuthorized ? ScreenShotOutcome::NotAuthorized
                                                                   : ScreenShotOutcome::Failed,
                            std::nullopt);
                    return;
                }
                // KWin answers first and writes the pixels after, from a thread of its own.
                readPixels(fd, reply.value(), std::move(handler));
            });
}

void KWinScreenShot::readPixels(int fd, QVariantMap reply, Handler handler) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    std::thread thread([fd, reply = std::move(reply), handler = std::move(handler), done, deadline] {
        const Descriptor pipe(fd);
        const qint64 size = reply.value(QStringLiteral("stride")).toLongLong() *
                            reply.value(QStringLiteral("height")).toLongLong();
        std::string why;
        std::optional<QImage> picture;
        if (size > 0 && size <= kLargestPicture) picture = decodeScreenShotPixels(reply, readUpTo(fd, size, deadline), why);
        if (picture) {
            handler(ScreenShotOutcome::Picture, std::move(picture));
        } else {
            handler(ScreenShotOutcome::Failed, std::nullopt);
        }
        done->store(true);
    });
    readers_.push_back({std::move(thread), std::move(done)});
}

void KWinScreenShot::reapFinishedReaders() {
    for (auto it = readers_.begin(); it != readers_.end();) {
        if (!it->done->load()) {
            ++it;
            continue;
        }
        it->thread.join();
        it = readers_.erase(it);
    }
}

}  // namespace korvani::wayland
