#pragma once
// Display pictures on demand of the test. With asynchronous capture every freeze
// waits until the test answers it, in any order, with pictures, an error, both or
// neither; answers run the handler on the answering thread, as a capture service
// would on a thread of its own. Without it a freeze answers from a script before it
// returns.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/capture.h"
#include "platform/image.h"
#include "platform/fake/event_log.h"

namespace korvani::fake {

class FakeScreenCapture : public ScreenCapture {
public:
    explicit FakeScreenCapture(EventLog& log) : log_(log) {}

    void freeze(const std::vector<FreezeRequest>& displays, FreezeHandler handler) override;
    void freezeTellingArrivals(const std::vector<FreezeRequest>& displays, ArrivalHandler arrived,
                               FreezeHandler handler) override;
    [[nodiscard]] bool supportsAsyncCapture() const override { return async_; }

    void setSupportsAsyncCapture(bool supported) { async_ = supported; }
    [[nodiscard]] bool tellsArrivals() const override { return tellsArrivals_; }
    void setTellsArrivals(bool tells) { tellsArrivals_ = tells; }

    struct FreezeCall {
        std::vector<FreezeRequest> displays;
        bool answered = false;
    };
    // Every freeze asked for so far, answered or not, in call order.
    [[nodiscard]] std::vector<FreezeCall> freezeCalls() const;
    [[nodiscard]] std::size_t pendingFreezes() const;

    // ---- asynchronous capture ----
    // Answers the freeze at `index` of freezeCalls(); false when there is no such
    // freeze or it was answered already.
    bool answerFreezeAt(std::size_t index, std::optional<FrozenPictures> pictures,
                        std::optional<Error> error = std::nullopt);
    // Answers the oldest unanswered freeze; false when none waits.
    bool answerFreeze(std::optional<FrozenPictures> pictures, std::optional<Error> error = std::nullopt);
    // Tells the oldest unanswered freeze's caller that `picture` of that display has
    // come, as a capture whose outputs answer one by one would; false when none waits
    // or it asked to hear of none.
    bool tellArrival(std::uint32_t displayNumber, Image picture);

    // ---- synchronous capture ----
    // The picture a freeze answers for that display; an unscripted display is left
    // out of the answer.
    void setDisplayImage(std::uint32_t displayNumber, std::optional<Image> image) {
        displayImages_[displayNumber] = std::move(image);
    }

private:
    bool answer(std::size_t index, std::optional<FrozenPictures> pictures, std::optional<Error> error);

    struct PendingFreeze {
        FreezeCall call;
        FreezeHandler handler;
        ArrivalHandler arrived;
    };

    EventLog& log_;
    bool async_ = true;
    bool tellsArrivals_ = false;
    mutable std::mutex mutex_;
    std::vector<PendingFreeze> freezes_;
    std::map<std::uint32_t, std::optional<Image>> displayImages_;
};

// An opaque Xrgb32 picture filled with 0xRRGGBB; for scripting capture answers.
[[nodiscard]] Image solidImage(std::uint32_t width, std::uint32_t height, std::uint32_t rgb = 0x336699);

}  // namespace korvani::fake
