#pragma once
// KWin's own screenshot service (org.kde.KWin.ScreenShot2): one output's pixels,
// raw, over a pipe, with no dialog. KWin serves only a caller whose installed
// desktop file names the interface and whose Exec is this very binary; anyone else
// gets NoAuthorized.
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

namespace korvani::wayland {

// Whether KWin on the session bus offers /org/kde/KWin/ScreenShot2.
[[nodiscard]] bool kwinScreenShotOffered();

// The picture a CaptureScreen reply describes (width, height, stride and the QImage
// format number), filled as its bytes come from the pipe: they are read straight into
// the picture's rows, and 32-bit pixels are made opaque as they land, while they are
// still in the cache, so that no pass over the whole picture follows the last byte.
class ScreenShotPixels {
public:
    // None, with the reason, when the reply does not describe a picture. `ready`, an
    // RGB32 picture of the size asked for, is filled when the reply has its size.
    [[nodiscard]] static std::optional<ScreenShotPixels> forReply(const QVariantMap& reply, std::string& why,
                                                                  QImage ready = QImage());

    // Where the next bytes go and how many fit there; empty once every byte has come.
    [[nodiscard]] std::span<char> room();
    // `bytes` (at most room()'s size) were written at room().
    void received(std::size_t bytes);
    // The opaque picture once every byte has come; none, with the reason, before.
    [[nodiscard]] std::optional<QImage> take(std::string& why);

private:
    ScreenShotPixels(QImage picture, qint64 stride, bool opaqueAsTheyCome);

    QImage picture_;
    qint64 stride_;
    qint64 received_ = 0;
    // The source is one of the xRGB32 formats: its alpha bytes are set as they come.
    bool opaqueAsTheyCome_;
    // Where a row's bytes past the picture's width go.
    QByteArray padding_;
};

// The same picture made of bytes already read, as a whole (into `ready` as forReply).
[[nodiscard]] std::optional<QImage> decodeScreenShotPixels(const QVariantMap& reply, const QByteArray& pixels,
                                                           std::string& why, QImage ready = QImage());

// The desktop file KWin wants before it answers this binary, for the message that
// says what to install: `executable` is the running binary's absolute path.
[[nodiscard]] std::string kwinDesktopFileAdvice(const std::string& executable);

enum class ScreenShotOutcome { Picture, NotAuthorized, Failed };

// Asks KWin for outputs' pictures; each answer comes once, on the reading thread for
// a picture, on the main thread for a refusal or a failure.
class KWinScreenShot final : public QObject {
public:
    using Handler = std::function<void(ScreenShotOutcome, std::optional<QImage>)>;

    explicit KWinScreenShot(std::chrono::milliseconds timeout);
    ~KWinScreenShot() override;
    KWinScreenShot(const KWinScreenShot&) = delete;
    KWinScreenShot& operator=(const KWinScreenShot&) = delete;

    // `pixels`, the size the picture is expected to have, is made ready (its memory
    // mapped) while KWin takes it; another size is made when the reply names it.
    void captureScreen(const QString& outputName, QSize pixels, bool includeCursor, Handler handler);

private:
    class ReplySlot;
    void reapFinishedReaders();

    std::chrono::milliseconds timeout_;
    struct Reader {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
        // Where the reply goes to the reader; none when there is none to read.
        std::shared_ptr<ReplySlot> reply;
    };
    std::list<Reader> readers_;
};

}  // namespace korvani::wayland
