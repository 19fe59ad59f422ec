#pragma once
// The save dialog of a finished capture: where it opens, the name it proposes, and
// writing the confirmed file.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/services.h"

namespace korvani {

// The folder of the last successful save, as a file URL.
inline constexpr const char* kSaveDirectoryKey = "SaveDirectory";
inline constexpr const char* kSavePanelTitle = "保存截图";

// "截图 yyyy-MM-dd HH.mm.ss.png" in the local time zone.
[[nodiscard]] std::string proposedSaveName(std::time_t when);

// "SaveDirectory" while it names an existing folder, else Downloads (empty when the
// platform knows no Downloads folder, which leaves the choice to the dialog).
[[nodiscard]] std::string saveStartDirectory(UserDefaults& defaults, Files& files);

enum class SaveOutcome { Saved, Cancelled, NotWritten };

struct SaveResult {
    SaveOutcome outcome = SaveOutcome::Cancelled;
    std::optional<Error> error;  // set for NotWritten
};

// Runs the save panel modally and writes `png` to the chosen file. "SaveDirectory"
// follows only a save that was written.
[[nodiscard]] SaveResult saveThroughPanel(Dialogs& dialogs, UserDefaults& defaults, Files& files,
                                          const std::vector<std::uint8_t>& png, std::time_t now);

}  // namespace korvani
