#pragma once
// The selection's PNG encoded ahead of the command that hands it on: once what the
// picture is made of has stayed the same for a moment, a background worker encodes it,
// so a copy, a save or a stored file only passes the bytes on. Bytes are only ever
// used for the inputs they were made from, compared by value at every use; hooks that
// miss a change cost a fresh encode, never a stale picture.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "annotate/mark.h"
#include "platform/geometry.h"
#include "platform/image.h"
#include "platform/services.h"

namespace korvani {

// What an exported picture is made of, as the overlay holds it (not owned).
struct ExportInputs {
    const Image& frozen;
    const std::vector<std::unique_ptr<Mark>>& marks;
    const std::optional<Image>& mosaic;
    Rect pixelRect;
    Rect viewBounds;
};

// The same, kept for a worker: marks and strokes copied deep, the pictures shared, as
// an overlay never writes to its frozen picture or mosaic once made.
struct ExportSnapshot {
    Image frozen;
    std::vector<std::unique_ptr<Mark>> marks;
    std::optional<Image> mosaic;
    Rect pixelRect;
    Rect viewBounds;

    [[nodiscard]] static ExportSnapshot of(const ExportInputs& inputs);
    // True when `inputs` make the same picture: the same pictures (by identity), crop
    // and view size, and marks equal in every drawn property, in the same order.
    [[nodiscard]] bool matches(const ExportInputs& inputs) const;
};

class ExportAhead {
public:
    // Makes the PNG of a snapshot on a worker thread; may give up with none once
    // `cancelled` is set.
    using Encoder = std::function<std::optional<std::vector<std::uint8_t>>(const ExportSnapshot& snapshot,
                                                                           const std::atomic<bool>& cancelled)>;

    ExportAhead(Scheduler& scheduler, Encoder encode, Milliseconds stillness);
    // Stops the running encode; its bytes are dropped when it ends.
    ~ExportAhead();
    ExportAhead(const ExportAhead&) = delete;
    ExportAhead& operator=(const ExportAhead&) = delete;

    // Run after anything that may have changed the inputs. A change stops the encode
    // of the old inputs and drops their bytes; inputs that stay the same for
    // `stillness` while `encodable` (the picture is not being shaped by a gesture or
    // a text being typed, and there is a selection) are encoded on a worker.
    void inputsMayHaveChanged(const ExportInputs& inputs, bool encodable);

    // The PNG of exactly `inputs`: the bytes encoded ahead, or those of the encode of
    // these inputs still running, waited for. None when there is neither (an encode
    // for other inputs is stopped): the caller encodes them itself. The bytes are
    // handed over, not kept, and the same inputs are not encoded ahead again: the
    // overlay stays open after a command only when a dialog came up or it failed.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> take(const ExportInputs& inputs);

private:
    struct Job;
    void stop();
    void begin(std::uint64_t serial);

    Scheduler& scheduler_;
    Encoder encode_;
    Milliseconds stillness_;
    // The inputs as last noted, shared with the job made from them.
    std::shared_ptr<const ExportSnapshot> noted_;
    // Raised by each change and each start of shaping: a pending stillness timer of
    // an older serial does nothing.
    std::uint64_t serial_ = 0;
    bool armed_ = false;
    // The noted inputs went to a command already.
    bool spent_ = false;
    std::shared_ptr<Job> job_;
    // Stillness timers that outlive this object find it gone through this.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvani
