/*
 * Runs the save dialog with a proposed name and folder, then writes the picture to the path it
 * returns. The folder setting is read before the dialog and updated last, so a cancelled or failed
 * save leaves it as it was.
 */
#include "app/save_panel.h"

#include <array>
#include <filesystem>

namespace korvani {

std::string proposedSaveName(std::time_t when) {
    std::tm local{};
    std::array<char, 32> stamp{};
    // strftime returns 0 when the text does not fit, leaving the buffer unspecified, so the name
    // then goes without a time.
    if (!::localtime_r(&when, &local) || std::strftime(stamp.data(), stamp.size(), "%Y-%m-%d %H.%M.%S", &local) == 0)
        return "截图.png";
    return std::string("截图 ") + stamp.data() + ".png";
}

std::string saveStartDirectory(UserDefaults& defaults, Files& files) {
    if (auto remembered = defaults.fileURLForKey(kSaveDirectoryKey); remembered && isExistingDirectory(*remembered))
        return *remembered;
    return files.downloadsDirectory().value_or(std::string());
}

SaveResult saveThroughPanel(Dialogs& dialogs, UserDefaults& defaults, Files& files,
                            const std::vector<std::uint8_t>& png, std::time_t now) {
    SavePanelSpec spec;
    spec.title = kSavePanelTitle;
    spec.pngOnly = true;
    spec.canCreateDirectories = true;
    spec.directory = saveStartDirectory(defaults, files);
    spec.nameFieldStringValue = proposedSaveName(now);

    const std::optional<std::string> chosen = dialogs.runSavePanel(spec);
    if (!chosen) return {SaveOutcome::Cancelled, std::nullopt};
    if (auto failure = writeFileAtomically(*chosen, png)) return {SaveOutcome::NotWritten, std::move(failure)};

    const std::string folder = std::filesystem::path(*chosen).parent_path().string();
    // A bare file name has no parent path and must not overwrite the remembered folder;
    // "/tmp/a.png" stores "/tmp".
    if (!folder.empty()) defaults.setFileURL(kSaveDirectoryKey, folder);
    return {SaveOutcome::Saved, std::nullopt};
}

}  // namespace korvani
