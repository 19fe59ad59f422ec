#pragma once
// The desktop portal's Screenshot over D-Bus: one picture of every output at once,
// cut into the outputs' own pictures.
#include <QImage>
#include <QObject>
#include <QRect>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture.h"

namespace korvani::wayland {

// One output as the layout places it: logical geometry (points) and the scale the
// window system gives it (Qt 6.4 rounds a fractional one up to a whole number).
struct OutputPlacement {
    std::uint32_t displayNumber = 0;
    QRect geometry;
    double scale = 1;
};

// Cuts a picture of the whole layout into one picture per output. The picture's
// scale is its width over the layout's, and each output's part is taken at it, never
// resampled: the highest output's part is its own device pixels. A lower output whose
// part is upscaled by a whole factor has it averaged back block by block; at any other
// factor it keeps the picture's pixels. Empty when the picture does not have the
// layout's proportions.
[[nodiscard]] std::map<std::uint32_t, QImage> splitComposite(const QImage& composite,
                                                             const std::vector<OutputPlacement>& outputs);

// Reads the portal's file and removes it: only a regular file of ours, never through
// a link. None, with the reason, when it is not such a file or holds no picture.
[[nodiscard]] std::optional<QImage> takePortalFile(const std::string& path, std::string& why);

// One Screenshot request, answered once with every output's picture or the
// request's error; its owner drops it once it is finished.
class PortalScreenshot final : public QObject {
    Q_OBJECT
public:
    // `answer` may be called before this returns, when the portal cannot be asked.
    PortalScreenshot(std::vector<OutputPlacement> outputs, std::chrono::milliseconds timeout,
                     ScreenCapture::FreezeHandler answer);
    // Answered, and no late picture of it can still arrive to be removed.
    [[nodiscard]] bool finished() const { return finished_ && !listeningLate_; }

private Q_SLOTS:
    void response(uint code, const QVariantMap& results);

private:
    void request();
    void succeed(const QImage& composite);
    void fail(CaptureFailure why, const std::string& text);
    void finish();
    void stopListening();

    std::vector<OutputPlacement> outputs_;
    QTimer timeout_;
    // After a timeout the portal may still write its file; it is removed if it comes.
    QTimer lateAnswer_;
    bool listeningLate_ = false;
    QString requestPath_;
    bool finished_ = false;
    std::optional<Error> error_;
    std::map<std::uint32_t, QImage> pictures_;
    ScreenCapture::FreezeHandler answer_;
};

}  // namespace korvani::wayland
