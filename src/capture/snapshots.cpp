#include "capture/snapshots.h"

#include <cmath>
#include <memory>
#include <utility>

namespace korvani {

Error captureError(const std::string& message) {
    return Error{kKorvaniErrorDomain, 1, message};
}

namespace {

constexpr const char* kDisplaysChanged = "显示器状态已改变，请重新截图。";
constexpr const char* kNoPermission = "需要屏幕录制权限。";
constexpr const char* kNoPicture = "无法读取显示器画面。";

// Counts the outstanding per-display requests of one call. It is only entered and
// left on the main queue, so it needs no lock; the notification is posted to the
// main queue once the count is back at zero after it was registered.
class RequestGroup {
public:
    explicit RequestGroup(Scheduler& scheduler) : scheduler_(scheduler) {}

    void enter() { ++outstanding_; }

    void leave() {
        --outstanding_;
        fireIfDone();
    }

    void notify(std::function<void()> work) {
        notification_ = std::move(work);
        fireIfDone();
    }

private:
    void fireIfDone() {
        if (outstanding_ != 0 || !notification_) return;
        scheduler_.postMain(std::exchange(notification_, nullptr));
    }

    Scheduler& scheduler_;
    long outstanding_ = 0;
    std::function<void()> notification_;
};

// What the per-display answers of one asynchronous call fill in. The request group
// is kept apart: its notification holds this state, and nothing here holds the
// group, so an answer that never comes leaves no cycle behind.
struct FreezeState {
    FreezeState(std::size_t count, SnapshotCompletion done) : screenCount(count), completion(std::move(done)) {}

    SnapshotMap map;
    std::optional<Error> lastFailure;
    std::size_t screenCount;
    SnapshotCompletion completion;
};

std::int64_t pixelLength(double points, double scale) {
    return std::llround(points * scale);
}

void applyAnswer(FreezeState& call, std::uint32_t displayNumber, std::optional<Image> image,
                 std::optional<Error> error) {
    if (image) {
        call.map.insert_or_assign(displayNumber, std::move(*image));  // an error beside an image is moot
    } else if (error) {
        call.lastFailure = std::move(error);
    }
}

void decide(FreezeState& call) {
    if (call.screenCount > 0 && call.map.size() == call.screenCount) {
        call.completion(std::move(call.map), std::nullopt);
        return;
    }
    call.map.clear();
    call.completion(std::nullopt, call.lastFailure ? std::move(call.lastFailure)
                                                   : std::optional<Error>(captureError(kDisplaysChanged)));
}

void requestScreenshots(ScreenCapture& capture, Scheduler& scheduler, const std::vector<Screen>& screens,
                        const ShareableContent& content, SnapshotCompletion completion) {
    auto call = std::make_shared<FreezeState>(screens.size(), std::move(completion));
    auto group = std::make_shared<RequestGroup>(scheduler);
    for (const Screen& screen : screens) {
        const std::uint32_t number = screen.displayNumber;
        bool shareable = false;
        for (std::uint32_t id : content.displayIDs) {
            if (id == number) {
                shareable = true;
                break;
            }
        }
        if (!shareable) continue;  // unplugged meanwhile: the count check of the decision catches it

        const std::int64_t width = pixelLength(screen.frame.width, screen.backingScaleFactor);
        const std::int64_t height = pixelLength(screen.frame.height, screen.backingScaleFactor);
        group->enter();
        capture.captureImage(
            number, width, height, false,
            [&scheduler, call, group, number](std::optional<Image> image, std::optional<Error> error) {
                // Any thread: hand the answer to the main queue untouched.
                scheduler.postMain(
                    [call, group, number, image = std::move(image), error = std::move(error)]() mutable {
                        applyAnswer(*call, number, std::move(image), std::move(error));
                        group->leave();
                    });
            });
    }
    group->notify([call] { decide(*call); });
}

void freezeAsync(ScreenCapture& capture, Scheduler& scheduler, const std::vector<Screen>& screens,
                 SnapshotCompletion completion) {
    capture.getShareableContent([&capture, &scheduler, screens, completion = std::move(completion)](
                                    std::optional<ShareableContent> content, std::optional<Error> error) mutable {
        scheduler.postMain([&capture, &scheduler, screens = std::move(screens), completion = std::move(completion),
                            content = std::move(content), error = std::move(error)]() mutable {
            if (!content) {
                completion(std::nullopt, std::move(error));
                return;
            }
            requestScreenshots(capture, scheduler, screens, *content, std::move(completion));
        });
    });
}

void freezeSync(ScreenCapture& capture, const std::vector<Screen>& screens, const SnapshotCompletion& completion) {
    if (!capture.preflightAccess() && !capture.requestAccess()) {
        completion(std::nullopt, captureError(kNoPermission));
        return;
    }
    SnapshotMap map;
    for (const Screen& screen : screens) {
        std::optional<Image> image = capture.displayCreateImage(screen.displayNumber);
        if (!image) {
            completion(std::nullopt, captureError(kNoPicture));
            return;
        }
        map.insert_or_assign(screen.displayNumber, std::move(*image));
    }
    completion(std::move(map), std::nullopt);
}

}  // namespace

void freezeScreens(ScreenCapture& capture, Scheduler& scheduler, const std::vector<Screen>& screens,
                   SnapshotCompletion completion) {
    if (capture.supportsAsyncCapture()) {
        freezeAsync(capture, scheduler, screens, std::move(completion));
    } else {
        freezeSync(capture, screens, completion);
    }
}

}  // namespace korvani
