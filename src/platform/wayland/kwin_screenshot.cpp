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

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <utility>

#include "platform/descriptor.h"

namespace korvani::wayland {

namespace {

const QString kService = QStringLiteral("org.kde.KWin");
const QString kPath = QStringLiteral("/org/kde/KWin/ScreenShot2");
const QString kInterface = QStringLiteral("org.kde.KWin.ScreenShot2");
// The one error name that is told apart from other failures, as NotAuthorized.
const QString kNotAuthorized = QStringLiteral("org.kde.KWin.ScreenShot2.Error.NoAuthorized");

// Four 8K outputs' worth; a reply asking for more is not believed.
constexpr qint64 kLargestPicture = qint64(7680) * 4320 * 4 * 4;

// Reads into `pixels` until every byte has come, the pipe ends or the deadline passes.
void readInto(int fd, ScreenShotPixels& pixels, std::chrono::steady_clock::time_point deadline) {
    for (std::span<char> room = pixels.room(); !room.empty(); room = pixels.room()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        const ssize_t n = ::read(fd, room.data(), room.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;
        pixels.received(std::size_t(n));
    }
}

// Sets the alpha byte of the whole 0xAARRGGBB words among bytes [from, to) of a row.
void makeOpaque(uchar* row, qint64 from, qint64 to) {
    auto* words = reinterpret_cast<quint32*>(row);
    for (qint64 i = from / 4; i < to / 4; ++i) words[i] |= 0xFF000000u;
}

}  // namespace

bool kwinScreenShotOffered() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Asked first, so that without KWin on the bus no blocking call is made.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kService)) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                       QStringLiteral("Introspect"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    // The quotes make the whole name match, not a longer one that merely begins with it.
    return reply.arguments().constFirst().toString().contains(QStringLiteral("\"") + kInterface + QStringLiteral("\""));
}

std::optional<ScreenShotPixels> ScreenShotPixels::forReply(const QVariantMap& reply, std::string& why, QImage ready) {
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
    // Outputs are opaque: whatever alpha KWin leaves must not show through. The xRGB32
    // formats differ only in what their alpha byte means, so setting it is the
    // conversion; any other format is converted once the picture is whole.
    const auto source = QImage::Format(format);
    const bool xrgb = source == QImage::Format_RGB32 || source == QImage::Format_ARGB32 ||
                      source == QImage::Format_ARGB32_Premultiplied;
    const QImage::Format made = xrgb ? QImage::Format_RGB32 : source;
    QImage picture = ready.size() == QSize(int(width), int(height)) && ready.format() == made
                         ? std::move(ready)
                         : QImage(int(width), int(height), made);
    if (picture.isNull() || picture.bytesPerLine() > stride) {
        why = "KWin's rows are shorter than the picture's width";
        return std::nullopt;
    }
    return ScreenShotPixels(std::move(picture), stride, xrgb);
}

ScreenShotPixels::ScreenShotPixels(QImage picture, qint64 stride, bool opaqueAsTheyCome)
    : picture_(std::move(picture)), stride_(stride), opaqueAsTheyCome_(opaqueAsTheyCome),
      padding_(qsizetype(stride - picture_.bytesPerLine()), Qt::Uninitialized) {}

std::span<char> ScreenShotPixels::room() {
    const qint64 width = picture_.bytesPerLine();
    const qint64 total = stride_ * picture_.height();
    if (received_ >= total) return {};
    auto* bits = reinterpret_cast<char*>(picture_.bits());
    // Rows without padding lie end to end, as in the pipe.
    if (padding_.isEmpty()) return {bits + received_, std::size_t(total - received_)};
    const qint64 row = received_ / stride_, column = received_ % stride_;
    if (column < width) return {bits + row * width + column, std::size_t(width - column)};
    return {padding_.data() + (column - width), std::size_t(stride_ - column)};
}

void ScreenShotPixels::received(std::size_t bytes) {
    const qint64 from = received_;
    received_ += qint64(bytes);
    if (!opaqueAsTheyCome_) return;
    if (padding_.isEmpty()) return makeOpaque(picture_.bits(), from, received_);
    const qint64 column = from % stride_;
    // room() never spans two rows here.
    if (column < picture_.bytesPerLine()) makeOpaque(picture_.scanLine(int(from / stride_)), column, column + qint64(bytes));
}

std::optional<QImage> ScreenShotPixels::take(std::string& why) {
    const qint64 total = stride_ * picture_.height();
    if (received_ != total) {
        why = "KWin sent " + std::to_string(received_) + " bytes for a picture of " + std::to_string(total);
        return std::nullopt;
    }
    if (opaqueAsTheyCome_) return std::move(picture_);
    return picture_.convertToFormat(QImage::Format_RGB32);
}

std::optional<QImage> decodeScreenShotPixels(const QVariantMap& reply, const QByteArray& pixels, std::string& why,
                                             QImage ready) {
    std::optional<ScreenShotPixels> picture = ScreenShotPixels::forReply(reply, why, std::move(ready));
    if (!picture) return std::nullopt;
    qint64 given = 0;
    for (std::span<char> room = picture->room(); !room.empty() && given < pixels.size(); room = picture->room()) {
        const auto n = std::min<qint64>(qint64(room.size()), pixels.size() - given);
        std::memcpy(room.data(), pixels.constData() + given, std::size_t(n));
        picture->received(std::size_t(n));
        given += n;
    }
    if (given != pixels.size()) {
        why = "KWin sent " + std::to_string(pixels.size()) + " bytes for a picture of " + std::to_string(given);
        return std::nullopt;
    }
    return picture->take(why);
}

std::string kwinDesktopFileAdvice(const std::string& executable) {
    // The interface in this text repeats kInterface by hand; change the two together.
    return "KWin refused the screenshot (NoAuthorized), so the desktop portal takes the pictures. "
           "For KWin's own route install ~/.local/share/applications/org.korvani.Korvani.desktop with the lines\n"
           "  Exec=" + executable + "\n"
           "  X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n"
           "(Exec must be this binary itself, not a script that starts it), run kbuildsycoca5, and start korvani again.";
}

// The D-Bus reply, handed from the main thread to the reader: once, the metadata, or
// none when there is nothing to read.
class KWinScreenShot::ReplySlot {
public:
    void give(std::optional<QVariantMap> reply) {
        {
            std::lock_guard lock(mutex_);
            if (given_) return;
            given_ = true;
            reply_ = std::move(reply);
        }
        changed_.notify_all();
    }
    // None when none was given by the deadline.
    std::optional<QVariantMap> wait(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, deadline, [this] { return given_; });
        return reply_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool given_ = false;
    std::optional<QVariantMap> reply_;
};

KWinScreenShot::KWinScreenShot(std::chrono::milliseconds timeout) : timeout_(timeout) {}

KWinScreenShot::~KWinScreenShot() {
    for (Reader& r : readers_) {
        r.reply->give(std::nullopt);  // a reply that never comes now is not waited for
        r.thread.join();              // each ends within its deadline
    }
}

void KWinScreenShot::captureScreen(const QString& outputName, QSize pixels, bool includeCursor, Handler handler) {
    reapFinishedReaders();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return handler(ScreenShotOutcome::Failed, std::nullopt);
    Descriptor readEnd(ends[0]);
    Descriptor writeEnd(ends[1]);
    // KWin writes the picture from a thread of its own; a pipe of 64 KiB makes the two
    // threads take turns over a hundred times per output. At most what the system
    // allows an unprivileged process; a smaller pipe still works, only slower.
    (void)::fcntl(readEnd.get(), F_SETPIPE_SZ, 1 << 20);

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CaptureScreen"));
    call << outputName
         << QVariantMap{{QStringLiteral("native-resolution"), true}, {QStringLiteral("include-cursor"), includeCursor}}
         << QVariant::fromValue(QDBusUnixFileDescriptor(writeEnd.get()));
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, int(timeout_.count()));
    // The message holds its own copy of the write end; ours would keep the pipe open.
    writeEnd.reset();
    call = QDBusMessage();

    // The reader starts now: while KWin paints and answers, it maps the picture's
    // memory, which would otherwise be faulted in page by page as the bytes come.
    auto slot = std::make_shared<ReplySlot>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    std::thread thread([fd = readEnd.release(), pixels, slot, handler, done, deadline] {
        const Descriptor pipe(fd);
        QImage ready;
        if (!pixels.isEmpty()) {
            ready = QImage(pixels, QImage::Format_RGB32);
            ready.fill(0);
        }
        // A refusal or a failure is answered on the main thread.
        if (const std::optional<QVariantMap> reply = slot->wait(deadline)) {
            std::string why;
            std::optional<QImage> picture;
            if (std::optional<ScreenShotPixels> into = ScreenShotPixels::forReply(*reply, why, std::move(ready))) {
                readInto(fd, *into, deadline);
                picture = into->take(why);
            }
            if (picture) {
                handler(ScreenShotOutcome::Picture, std::move(picture));
            } else {
                handler(ScreenShotOutcome::Failed, std::nullopt);
            }
        }
        done->store(true);
    });
    readers_.push_back({std::move(thread), done, slot});

    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [slot, handler = std::move(handler)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<QVariantMap> reply = *w;
                if (reply.isError()) {
                    slot->give(std::nullopt);
                    handler(reply.error().name() == kNotAuthorized ? ScreenShotOutcome::NotAuthorized
                                                                   : ScreenShotOutcome::Failed,
                            std::nullopt);
                    return;
                }
                // KWin answers first and writes the pixels after, from a thread of its own.
                slot->give(reply.value());
            });
}

void KWinScreenShot::reapFinishedReaders() {
    for (auto it = readers_.begin(); it != readers_.end();) {
        // Threads still reading are left for a later capture or the destructor; joining them here
        // would hold up the new capture.
        if (!it->done->load()) {
            ++it;
            continue;
        }
        it->thread.join();
        it = readers_.erase(it);
    }
}

}  // namespace korvani::wayland
