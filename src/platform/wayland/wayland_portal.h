#pragma once
// The desktop portal's Screenshot over D-Bus: one picture of every output at once,
// cut into the outputs' own pictures.
#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture.h"
#include "platform/wayland/portal_picture.h"

namespace korvani::wayland {

// Reads the portal's file into memory and removes it: only a regular file of ours,
// never through a link. None, with the reason, when it is not such a file or not of
// a sensible size.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> takePortalFile(const std::string& path, std::string& why);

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
    void succeed(const std::vector<std::uint8_t>& file);
    void fail(CaptureFailure why, const std::string& text);
    void finish();
    void stopListening();

    std::vector<OutputPlacement> outputs_;
    // The decode's memory, made ready while the portal works; dropped once finished.
    std::future<PngMemory> memory_;
    QTimer timeout_;
    // After a timeout the portal may still write its file; it is removed if it comes.
    QTimer lateAnswer_;
    bool listeningLate_ = false;
    QString requestPath_;
    bool finished_ = false;
    std::optional<Error> error_;
    FrozenPictures pictures_;
    ScreenCapture::FreezeHandler answer_;
};

}  // namespace korvani::wayland
