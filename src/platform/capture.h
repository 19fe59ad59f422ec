#pragma once
// Freezing the displays: one call takes the picture of every display asked for at
// the same moment, at full pixel size and without the pointer.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/image.h"

namespace korvani {

// A display to freeze, and the pixel size its picture is to have.
struct FreezeRequest {
    std::uint32_t displayNumber = 0;
    std::int64_t pixelWidth = 0, pixelHeight = 0;
    friend bool operator==(const FreezeRequest&, const FreezeRequest&) = default;
};

// Pictures keyed by display number.
using FrozenPictures = std::map<std::uint32_t, Image>;

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    // The pictures, or none and the error that stopped the freeze (itself none when
    // the system gave no reason).
    using FreezeHandler = std::function<void(std::optional<FrozenPictures>, std::optional<Error>)>;

    // Freezes every one of `displays` and calls `handler` exactly once. With
    // asynchronous capture the answer comes on any thread, at any time (before this
    // returns too); without it, on the calling thread before this returns, which
    // waits for the pictures meanwhile.
    virtual void freeze(const std::vector<FreezeRequest>& displays, FreezeHandler handler) = 0;

    // One display's picture as soon as it is there, while others may still come:
    // enough to start that display's windows with. The handler's answer decides.
    using ArrivalHandler = std::function<void(std::uint32_t displayNumber, Image picture)>;

    // As freeze, and tells `arrived` of each picture as it comes, on any thread and
    // each before the handler runs. A capture whose pictures come all at once tells
    // none.
    virtual void freezeTellingArrivals(const std::vector<FreezeRequest>& displays, ArrivalHandler /*arrived*/,
                                       FreezeHandler handler) {
        freeze(displays, std::move(handler));
    }

    // Whether there is time to read the window list while the pictures come: they are
    // told one by one, or by a service that answers the list meanwhile.
    [[nodiscard]] virtual bool tellsArrivals() const { return false; }

    [[nodiscard]] virtual bool supportsAsyncCapture() const = 0;
};

}  // namespace korvani
