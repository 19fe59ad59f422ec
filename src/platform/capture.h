#pragma once
// Display pictures at full pixel size, by two routes. Which one the system
// supports is a property of the backend.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/error.h"
#include "platform/image.h"

namespace korvani {

struct ShareableContent {
    std::vector<std::uint32_t> displayIDs;
};

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    // True when the asynchronous route is available.
    [[nodiscard]] virtual bool supportsAsyncCapture() const = 0;

    // Asynchronous route. Completions may run on any thread, once each.
    using ContentHandler = std::function<void(std::optional<ShareableContent>, std::optional<Error>)>;
    virtual void getShareableContent(ContentHandler handler) = 0;
    using ImageHandler = std::function<void(std::optional<Image>, std::optional<Error>)>;
    virtual void captureImage(std::uint32_t displayID, std::int64_t pixelWidth, std::int64_t pixelHeight,
                              bool showsCursor, ImageHandler handler) = 0;

    // Synchronous route.
    [[nodiscard]] virtual bool preflightAccess() = 0;
    virtual bool requestAccess() = 0;
    [[nodiscard]] virtual std::optional<Image> displayCreateImage(std::uint32_t displayNumber) = 0;
};

}  // namespace korvani
