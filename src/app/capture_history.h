#pragma once
// Where an open capture stands in the capture history while "," and "." go through it.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/capture_record.h"

namespace korvani {

inline constexpr const char* kNoEarlierCapture = "没有更早的截图";
inline constexpr const char* kNoLaterCapture = "已是最新的截图";
inline constexpr const char* kNothingToRestore = "没有可恢复的截图。截图在结束后保留 24 小时。";
inline constexpr const char* kOtherDisplays = "之前的截图来自不同的显示器布局，无法在当前显示器上恢复。";
inline constexpr const char* kHistoryUnreadable = "无法读取截图记录（{reason}）。";

struct HistoryBrowsing {
    // The history's entries as browsing found them, newest first.
    std::vector<std::string> names;
    // The entry shown, by its place in `names`; none while the capture that was open
    // when browsing began is shown.
    std::optional<std::size_t> shown;
    // That capture, to come back to with "."; none when the browsing began from the tray.
    std::optional<CaptureRecord> live;
    // The selection and marks of the entry as it was read: ended unchanged, it is
    // not kept a second time.
    std::string shownDescription;
};

}  // namespace korvani
