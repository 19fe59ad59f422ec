#pragma once
// The answers of a freeze's outputs, each from a route of its own, gathered into the
// freeze's one answer.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/capture.h"

namespace korvani::wayland {

// Once every output has answered: the pictures, or the failure answered last. Any
// thread; the handler runs on the thread of the last answer.
class OutputAnswers {
public:
    OutputAnswers(std::size_t outputs, ScreenCapture::FreezeHandler handler)
        : outstanding_(outputs), handler_(std::move(handler)) {}

    // None leaves the output without a picture and without a reason.
    void picture(std::uint32_t displayNumber, std::optional<Image> image) {
        settle([&] {
            if (image) pictures_.insert_or_assign(displayNumber, std::move(*image));
        });
    }
    void failure(Error error) {
        settle([&] { failure_ = std::move(error); });
    }
    // The freeze's handler, for another route to answer the whole freeze with; null
    // when it is answered or taken already. What the outputs answer later is dropped.
    [[nodiscard]] ScreenCapture::FreezeHandler takeOver() {
        std::lock_guard lock(mutex_);
        return std::exchange(handler_, nullptr);
    }

private:
    template <class Record>
    void settle(const Record& record) {
        ScreenCapture::FreezeHandler handler;
        {
            std::lock_guard lock(mutex_);
            if (!handler_) return;
            record();
            if (--outstanding_ > 0) return;
            handler = std::exchange(handler_, nullptr);
        }
        // Nothing touches the answer once the handler is taken.
        if (failure_) {
            handler(std::nullopt, std::move(failure_));
        } else {
            handler(std::move(pictures_), std::nullopt);
        }
    }

    std::mutex mutex_;
    std::size_t outstanding_;
    ScreenCapture::FreezeHandler handler_;
    FrozenPictures pictures_;
    std::optional<Error> failure_;
};

}  // namespace korvani::wayland
