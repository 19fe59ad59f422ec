/*
 * Logs and stores each recognition request, then answers from the queue in order; mutex_ guards
 * both lists, so answers may be queued from another thread.
 */
#include "platform/fake/fake_text_recognition.h"

#include <cstdio>
#include <string>
#include <utility>

namespace korvani::fake {

RecognizedText FakeTextRecognizer::recognize(const Image& picture, double pixelsPerPoint) {
    char entry[80];
    // %g drops trailing zeros, so a 300 by 200 picture at 2.0 is logged as recognize:300x200@2.
    std::snprintf(entry, sizeof entry, "recognize:%ux%u@%g", picture.width(), picture.height(), pixelsPerPoint);
    log_.append(entry);
    std::lock_guard lock(mutex_);
    // Stored even when no answer is queued.
    requests_.push_back({picture.width(), picture.height(), pixelsPerPoint, picture});
    if (answers_.empty()) return {};
    RecognizedText next = std::move(answers_.front());
    answers_.pop_front();
    return next;
}

void FakeTextRecognizer::answer(RecognizedText text) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(text));
}

std::vector<FakeTextRecognizer::Request> FakeTextRecognizer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace korvani::fake
