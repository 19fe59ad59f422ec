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
// thread; the handler runs on the thread of the last answer. Each picture is told to
// `arrived` as it comes, before it counts, so before the handler runs.
class OutputAnswers {
public:
    OutputAnswers(std::size_t outputs, ScreenCapture::FreezeHandler handler,
                  ScreenCapture::ArrivalHandler arrived = nullptr)
        : outstanding_(outputs), handler_(std::move(handler)), arrived_(std::move(arrived)) {}

    // None leaves the output without a picture and without a reason.
    void picture(std::uint32_t displayNumber, std::optional<Image> image) {
        if (image && arrived_ && answering()) arrived_(displayNumber, *image);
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
    [[nodiscard]] bool answering() {
        std::lock_guard lock(mutex_);
        return bool(handler_);
    }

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
    const ScreenCapture::ArrivalHandler arrived_;
    FrozenPictures pictures_;
    std::optional<Error> failure_;
};

}  // namespace korvani::wayland
