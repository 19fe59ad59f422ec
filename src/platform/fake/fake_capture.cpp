/*
 * Keeps every freeze in one list and answers it on the spot from scripted pictures, or later when
 * the test says so. In asynchronous mode freeze() parks the handler, tellArrival() may report
 * single pictures meanwhile, and answer() ends the wait. The mutex guards that list alone and is
 * released before a handler runs, so a handler may ask for another freeze. Entries are not
 * removed, which keeps the indexes of freezeCalls() valid.
 */
#include "platform/fake/fake_capture.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace korvani::fake {

void FakeScreenCapture::freeze(const std::vector<FreezeRequest>& displays, FreezeHandler handler) {
    std::string entry = "capture.freeze:";
    // Displays 1 and 3 give "capture.freeze:1,3".
    for (std::size_t i = 0; i < displays.size(); ++i)
        entry += (i ? "," : "") + std::to_string(displays[i].displayNumber);
    log_.append(entry);
    if (async_) {
        std::lock_guard lock(mutex_);
        freezes_.push_back({{displays, false}, std::move(handler), nullptr});
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Recorded as answered before the handler runs, so a handler that reads pendingFreezes()
        // does not find its own freeze there.
        freezes_.push_back({{displays, true}, nullptr, nullptr});
    }
    FrozenPictures pictures;
    for (const FreezeRequest& display : displays) {
        auto it = displayImages_.find(display.displayNumber);
        if (it != displayImages_.end() && it->second) pictures.insert_or_assign(display.displayNumber, *it->second);
    }
    // No error is passed even when no display had a picture; the handler then gets an empty
    // answer.
    handler(std::move(pictures), std::nullopt);
}

void FakeScreenCapture::freezeTellingArrivals(const std::vector<FreezeRequest>& displays, ArrivalHandler arrived,
                                              FreezeHandler handler) {
    // With synchronous capture the handler has already run when this returns, and `arrived` is
    // dropped without a call.
    freeze(displays, std::move(handler));
    std::lock_guard lock(mutex_);
    if (async_) freezes_.back().arrived = std::move(arrived);
}

bool FakeScreenCapture::tellArrival(std::uint32_t displayNumber, Image picture) {
    ArrivalHandler arrived;
    {
        std::lock_guard lock(mutex_);
        auto waiting = std::find_if(freezes_.begin(), freezes_.end(), [](const PendingFreeze& f) { return !f.call.answered; });
        if (waiting == freezes_.end() || !waiting->arrived) return false;
        // Copied, not moved, since one freeze can hear of several displays in turn.
        arrived = waiting->arrived;
    }
    log_.append("capture.arrival:" + std::to_string(displayNumber));
    arrived(displayNumber, std::move(picture));
    return true;
}

std::vector<FakeScreenCapture::FreezeCall> FakeScreenCapture::freezeCalls() const {
    std::lock_guard lock(mutex_);
    std::vector<FreezeCall> out;
    for (const PendingFreeze& f : freezes_) out.push_back(f.call);
    return out;
}

std::size_t FakeScreenCapture::pendingFreezes() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const PendingFreeze& f : freezes_) n += f.call.answered ? 0 : 1;
    return n;
}

bool FakeScreenCapture::answer(std::size_t index, std::optional<FrozenPictures> pictures, std::optional<Error> error) {
    FreezeHandler handler;
    {
        std::lock_guard lock(mutex_);
        if (index >= freezes_.size() || freezes_[index].call.answered) return false;
        // Marked under the lock: of two threads answering the same freeze, one takes the handler
        // and the other gets false.
        freezes_[index].call.answered = true;
        // Released once called: a freeze answers once, like the service's.
        handler = std::move(freezes_[index].handler);
    }
    log_.append("capture.answerFreeze");
    if (handler) handler(std::move(pictures), std::move(error));
    return true;
}

bool FakeScreenCapture::answerFreezeAt(std::size_t index, std::optional<FrozenPictures> pictures,
                                       std::optional<Error> error) {
    return answer(index, std::move(pictures), std::move(error));
}

bool FakeScreenCapture::answerFreeze(std::optional<FrozenPictures> pictures, std::optional<Error> error) {
    std::size_t index = 0;
    {
        // Held for the search only, because answer() locks the same non-recursive mutex. With two
        // answered freezes before a waiting one, the index stops at 2.
        std::lock_guard lock(mutex_);
        while (index < freezes_.size() && freezes_[index].call.answered) ++index;
        if (index == freezes_.size()) return false;
    }
    return answer(index, std::move(pictures), std::move(error));
}

Image solidImage(std::uint32_t width, std::uint32_t height, std::uint32_t rgb) {
    auto image = Image::create(width, height, PixelFormat::Xrgb32);
    if (!image) return {};
    // The top byte is forced to 0xff and that of `rgb` is dropped: 0x336699 and 0x12336699 both
    // become 0xff336699.
    const std::uint32_t word = 0xff000000u | (rgb & 0xffffffu);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = image->mutableRow(y);
        for (std::uint32_t x = 0; x < width; ++x) std::memcpy(row + std::size_t(x) * 4, &word, 4);
    }
    return *image;
}

}  // namespace korvani::fake
