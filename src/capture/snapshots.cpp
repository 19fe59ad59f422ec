#include "capture/snapshots.h"

#include <cmath>
#include <utility>

namespace korvani {

namespace {

constexpr const char* kDisplaysChanged = "显示器状态已改变，请重新截图。";
constexpr const char* kNoPicture = "无法读取显示器画面。";

std::int64_t pixelLength(double points, double scale) {
    return std::llround(points * scale);
}

// What the completion gets for the capture's answer to `requests`: the map when every
// display has its picture (an error beside them is moot) and, with `emptyFails`, there
// is at least one; else no map and the capture's error, or `missing` when it gave none
// beside pictures that fall short.
void decide(const std::vector<FreezeRequest>& requests, std::optional<FrozenPictures> pictures,
            std::optional<Error> error, const Error& missing, bool emptyFails, const SnapshotCompletion& completion) {
    if (!pictures) {
        completion(std::nullopt, std::move(error));
        return;
    }
    SnapshotMap map;
    for (const FreezeRequest& request : requests) {
        auto found = pictures->find(request.displayNumber);
        if (found == pictures->end()) break;
        map.insert_or_assign(request.displayNumber, std::move(found->second));
    }
    if (map.size() < requests.size() || (emptyFails && map.empty())) {
        completion(std::nullopt, error ? std::move(error) : std::optional<Error>(missing));
        return;
    }
    completion(std::move(map), std::nullopt);
}

}  // namespace

void freezeScreens(ScreenCapture& capture, Scheduler& scheduler, const std::vector<Screen>& screens,
                   SnapshotCompletion completion, SnapshotArrival arrived) {
    std::vector<FreezeRequest> requests;
    for (const Screen& screen : screens) {
        requests.push_back({screen.displayNumber, pixelLength(screen.frame.width, screen.backingScaleFactor),
                            pixelLength(screen.frame.height, screen.backingScaleFactor)});
    }

    if (!capture.supportsAsyncCapture()) {
        // The capture answers on this thread before it returns, with whatever it has
        // (no screens: an empty map). A picture short here is one it could not read,
        // not a display that went away meanwhile.
        capture.freeze(requests, [requests, completion](std::optional<FrozenPictures> pictures,
                                                        std::optional<Error> error) {
            decide(requests, std::move(pictures), std::move(error), captureError(CaptureFailure::NoPicture, kNoPicture),
                   false, completion);
        });
        return;
    }
    ScreenCapture::ArrivalHandler told;
    if (arrived) {
        told = [&scheduler, arrived = std::move(arrived)](std::uint32_t displayNumber, Image picture) {
            scheduler.postMain([arrived, displayNumber, picture = std::move(picture)] { arrived(displayNumber, picture); });
        };
    }
    capture.freezeTellingArrivals(requests, std::move(told), [&scheduler, requests, completion = std::move(completion)](
                                 std::optional<FrozenPictures> pictures, std::optional<Error> error) mutable {
        // Any thread, maybe still inside the call: hand the answer to the main queue untouched.
        scheduler.postMain([requests = std::move(requests), completion = std::move(completion),
                            pictures = std::move(pictures), error = std::move(error)]() mutable {
            decide(requests, std::move(pictures), std::move(error),
                   captureError(CaptureFailure::DisplaysChanged, kDisplaysChanged), true, completion);
        });
    });
}

}  // namespace korvani
