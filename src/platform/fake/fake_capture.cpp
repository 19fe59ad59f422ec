/*
 * Holds asynchronous requests in two lists until the test completes them, and answers synchronous
 * calls at once from scripted values. Requests are appended to contents_ or captures_ under
 * mutex_; answering marks the entry and moves its handler out but leaves it in the list, so
 * indexes and totals stay stable. Handlers run after the lock is released. The synchronous calls
 * use their own flags, counters and image map, without mutex_.
 */
#include "platform/fake/fake_capture.h"

#include <cstring>
#include <string>

namespace korvani::fake {

void FakeScreenCapture::getShareableContent(ContentHandler handler) {
    {
        std::lock_guard lock(mutex_);
        contents_.push_back({std::move(handler), false});
    }
    log_.append("capture.getShareableContent");
}

void FakeScreenCapture::captureImage(std::uint32_t displayID, std::int64_t pixelWidth, std::int64_t pixelHeight,
                                     bool showsCursor, ImageHandler handler) {
    {
        std::lock_guard lock(mutex_);
        captures_.push_back({{displayID, pixelWidth, pixelHeight, showsCursor, false}, std::move(handler)});
    }
    log_.append("capture.captureImage:" + std::to_string(displayID));
}

std::size_t FakeScreenCapture::pendingContentRequests() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (auto& c : contents_) n += c.answered ? 0 : 1;
    return n;
}

std::size_t FakeScreenCapture::contentRequestCount() const {
    std::lock_guard lock(mutex_);
    return contents_.size();
}

bool FakeScreenCapture::answerContent(std::optional<ShareableContent> content, std::optional<Error> error) {
    ContentHandler handler;
    {
        std::lock_guard lock(mutex_);
        for (auto& c : contents_) {
            if (c.answered) continue;
            // Marked under the same lock that finds it, so two answering threads cannot take one
            // request.
            c.answered = true;
            // Released once called: a completion runs once, like the service's.
            handler = std::move(c.handler);
            break;
        }
    }
    if (!handler) return false;
    log_.append("capture.answerContent");
    // Runs without the lock: the handler may request content again, which would deadlock on
    // mutex_, as it is not recursive.
    handler(std::move(content), std::move(error));
    return true;
}

std::vector<FakeScreenCapture::CaptureRequest> FakeScreenCapture::captureRequests() const {
    std::lock_guard lock(mutex_);
    std::vector<CaptureRequest> out;
    for (auto& c : captures_) out.push_back(c.request);
    return out;
}

std::size_t FakeScreenCapture::pendingCaptures() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (auto& c : captures_) n += c.request.answered ? 0 : 1;
    return n;
}

bool FakeScreenCapture::answer(std::size_t index, std::optional<Image> image, std::optional<Error> error) {
    ImageHandler handler;
    std::uint32_t displayID = 0;
    {
        std::lock_guard lock(mutex_);
        // Check and mark form one locked step, so a second answer for the same index gets false
        // and the handler does not run twice.
        if (index >= captures_.size() || captures_[index].request.answered) return false;
        captures_[index].request.answered = true;
        handler = std::move(captures_[index].handler);
        // Copied out because captures_ may grow, and move its elements, once the lock is released.
        displayID = captures_[index].request.displayID;
    }
    log_.append("capture.answerImage:" + std::to_string(displayID));
    if (handler) handler(std::move(image), std::move(error));
    return true;
}

bool FakeScreenCapture::answerCaptureAt(std::size_t index, std::optional<Image> image, std::optional<Error> error) {
    return answer(index, std::move(image), std::move(error));
}

bool FakeScreenCapture::answerCaptureFor(std::uint32_t displayID, std::optional<Image> image,
                                         std::optional<Error> error) {
    std::size_t index = 0;
    {
        std::lock_guard lock(mutex_);
        // Oldest first: with requests for displays 1, 2, 1 and the first answered, display 1 gives
        // index 2. The index outlives the lock because nothing is erased.
        for (index = 0; index < captures_.size(); ++index)
            if (!captures_[index].request.answered && captures_[index].request.displayID == displayID) break;
        if (index == captures_.size()) return false;
    }
    // answer() takes mutex_ itself, so the block above has to end first.
    return answer(index, std::move(image), std::move(error));
}

bool FakeScreenCapture::preflightAccess() {
    ++preflightCalls_;
    log_.append("capture.preflight");
    return preflight_;
}

bool FakeScreenCapture::requestAccess() {
    ++requestCalls_;
    log_.append("capture.request");
    return request_;
}

std::optional<Image> FakeScreenCapture::displayCreateImage(std::uint32_t displayNumber) {
    createImageCalls_.push_back(displayNumber);
    log_.append("capture.displayCreateImage:" + std::to_string(displayNumber));
    // find() rather than [], so asking for an unscripted display adds no entry to the map.
    auto it = displayImages_.find(displayNumber);
    return it == displayImages_.end() ? std::nullopt : it->second;
}

Image solidImage(std::uint32_t width, std::uint32_t height, std::uint32_t rgb) {
    auto image = Image::create(width, height, PixelFormat::Xrgb32);
    if (!image) return {};
    // The top byte of rgb is dropped and set to 0xff: 0x336699 becomes 0xff336699.
    const std::uint32_t word = 0xff000000u | (rgb & 0xffffffu);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = image->mutableRow(y);
        // The size_t cast keeps the byte offset from wrapping at 32 bits; memcpy needs no aligned
        // row.
        for (std::uint32_t x = 0; x < width; ++x) std::memcpy(row + std::size_t(x) * 4, &word, 4);
    }
    return *image;
}

}  // namespace korvani::fake
