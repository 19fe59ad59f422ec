#pragma once
// KWin's own screenshot service (org.kde.KWin.ScreenShot2): one output's pixels,
// raw, over a pipe, with no dialog. KWin serves only a caller whose installed
// desktop file names the interface and whose Exec is this very binary; anyone else
// gets NoAuthorized.
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace korvani::wayland {

// Whether KWin on the session bus offers /org/kde/KWin/ScreenShot2.
[[nodiscard]] bool kwinScreenShotOffered();

// The picture a CaptureScreen reply describes (width, height, stride and the
// QImage format number) made of the bytes read from the pipe. None, with the
// reason, when the reply and the bytes do not make a picture.
[[nodiscard]] std::optional<QImage> decodeScreenShotPixels(const QVariantMap& reply, const QByteArray& pixels,
                                                           std::string& why);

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

    void captureScreen(const QString& outputName, bool includeCursor, Handler handler);

private:
    void readPixels(int fd, QVariantMap reply, Handler handler);
    void reapFinishedReaders();

    std::chrono::milliseconds timeout_;
    struct Reader {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Reader> readers_;
};

}  // namespace korvani::wayland
