#pragma once
// One capture as the history keeps it: each display's frozen picture and windows, the
// selection and its marks, written as one versioned file (a short text description,
// then each picture as PNG) and read back with every value checked, so a file that is
// cut short, corrupt or of another version is refused and never half read.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "annotate/mark.h"
#include "overlay/selection_view.h"
#include "platform/displays.h"
#include "platform/image.h"

namespace korvani {

struct RecordedDisplay {
    Screen screen;
    Image picture;
    WindowRectList windows;  // in that display's view coordinates, front-most first
};

struct CaptureRecord {
    std::vector<RecordedDisplay> displays;
    // The display holding the selection, by its place in `displays`; none without one.
    std::optional<std::size_t> selected;
    Rect selection;
    // Oldest first, each with a stroke of its own.
    std::vector<Mark> marks;
    std::uint64_t colorIndex = 0;
};

// The selection, marks and colour alone, as the file describes them: two records
// with the same text show the same selection and marks.
[[nodiscard]] std::string describeSelection(const CaptureRecord& record);

// The file: none when a picture cannot be encoded.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> encodeCaptureRecord(const CaptureRecord& record);
// None for anything that is not a whole file of this version with sane values.
[[nodiscard]] std::optional<CaptureRecord> decodeCaptureRecord(const std::vector<std::uint8_t>& file);

// Whether the record was taken on the displays `screens` are now (same frames and
// scales, in the same order). When it was, its display numbers become today's.
[[nodiscard]] bool fitDisplays(CaptureRecord& record, const std::vector<Screen>& screens);

// A mark copied with a stroke of its own, so that drawing on one never changes the other.
[[nodiscard]] Mark copyMark(const Mark& mark);

}  // namespace korvani
