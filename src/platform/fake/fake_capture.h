#pragma once
// Display pictures on demand of the test. On the asynchronous route every request
// waits until the test answers it, in any order, with an image, an error, both or
// neither; answers run the handler on the answering thread, as a capture service
// would on a queue of its own. The synchronous route answers from a script.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/capture.h"
#include "platform/fake/event_log.h"

namespace korvani::fake {

class FakeScreenCapture : public ScreenCapture {
public:
    explicit FakeScreenCapture(EventLog& log) : log_(log) {}

    [[nodiscard]] bool supportsAsyncCapture() const override { return async_; }
    void getShareableContent(ContentHandler handler) override;
    void captureImage(std::uint32_t displayID, std::int64_t pixelWidth, std::int64_t pixelHeight, bool showsCursor,
                      ImageHandler handler) override;
    [[nodiscard]] bool preflightAccess() override;
    bool requestAccess() override;
    [[nodiscard]] std::optional<Image> displayCreateImage(std::uint32_t displayNumber) override;

    void setSupportsAsyncCapture(bool supported) { async_ = supported; }

    // ---- asynchronous route ----
    struct CaptureRequest {
        std::uint32_t displayID = 0;
        std::int64_t pixelWidth = 0, pixelHeight = 0;
        bool showsCursor = false;
        bool answered = false;
    };
    [[nodiscard]] std::size_t pendingContentRequests() const;
    [[nodiscard]] std::size_t contentRequestCount() const;
    // Answers the oldest unanswered content request; false when none waits.
    bool answerContent(std::optional<ShareableContent> content, std::optional<Error> error = std::nullopt);
    bool answerContent(std::vector<std::uint32_t> displayIDs) {
        return answerContent(ShareableContent{std::move(displayIDs)});
    }

    // Every image request made so far, answered or not, in request order.
    [[nodiscard]] std::vector<CaptureRequest> captureRequests() const;
    [[nodiscard]] std::size_t pendingCaptures() const;
    // Answers the request at `index` of captureRequests(); false when there is no
    // such request or it was answered already.
    bool answerCaptureAt(std::size_t index, std::optional<Image> image, std::optional<Error> error = std::nullopt);
    // Answers the oldest unanswered request for `displayID`; false when none waits.
    bool answerCaptureFor(std::uint32_t displayID, std::optional<Image> image,
                          std::optional<Error> error = std::nullopt);

    // ---- synchronous route ----
    void setPreflightResult(bool granted) { preflight_ = granted; }
    void setRequestResult(bool granted) { request_ = granted; }
    // What displayCreateImage answers for that display; unscripted displays answer none.
    void setDisplayImage(std::uint32_t displayNumber, std::optional<Image> image) {
        displayImages_[displayNumber] = std::move(image);
    }
    [[nodiscard]] int preflightCalls() const { return preflightCalls_; }
    [[nodiscard]] int requestCalls() const { return requestCalls_; }
    // The display numbers asked for, in call order.
    [[nodiscard]] const std::vector<std::uint32_t>& displayCreateImageCalls() const { return createImageCalls_; }

private:
    struct PendingCapture {
        CaptureRequest request;
        ImageHandler handler;
    };
    struct PendingContent {
        ContentHandler handler;
        bool answered = false;
    };
    bool answer(std::size_t index, std::optional<Image> image, std::optional<Error> error);

    EventLog& log_;
    bool async_ = true;
    mutable std::mutex mutex_;
    std::vector<PendingContent> contents_;
    std::vector<PendingCapture> captures_;

    bool preflight_ = true, request_ = true;
    std::map<std::uint32_t, std::optional<Image>> displayImages_;
    int preflightCalls_ = 0, requestCalls_ = 0;
    std::vector<std::uint32_t> createImageCalls_;
};

// An opaque Xrgb32 picture filled with 0xRRGGBB; for scripting capture answers.
[[nodiscard]] Image solidImage(std::uint32_t width, std::uint32_t height, std::uint32_t rgb = 0x336699);

}  // namespace korvani::fake
