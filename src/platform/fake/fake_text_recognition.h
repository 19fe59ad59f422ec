#pragma once
// Text recognition scripted by the test: answers from a queue, and notes what it read.
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/fake/event_log.h"
#include "platform/text_recognition.h"

namespace korvani::fake {

class FakeTextRecognizer : public TextRecognizer {
public:
    explicit FakeTextRecognizer(EventLog& log) : log_(log) {}

    // Thread-safe. Logs "recognize:<width>x<height>@<scale>" and answers the next queued
    // answer, or an empty text when none is queued.
    RecognizedText recognize(const Image& picture, double pixelsPerPoint) override;

    void answer(RecognizedText text);

    struct Request {
        std::uint32_t width = 0, height = 0;
        double pixelsPerPoint = 0;
        Image picture;
    };
    [[nodiscard]] std::vector<Request> requests() const;

private:
    EventLog& log_;
    mutable std::mutex mutex_;
    std::deque<RecognizedText> answers_;
    std::vector<Request> requests_;
};

}  // namespace korvani::fake
