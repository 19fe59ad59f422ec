#pragma once
// Starting at login: the per-user entry of the XDG autostart scheme, which every
// Linux desktop session reads. Opt-in only; nothing is installed system-wide.
#include <optional>
#include <string>

#include "platform/error.h"

namespace korvani {

// The one reverse-DNS id of the program: desktop file, icon, metainfo, app id.
inline constexpr const char* kApplicationID = "org.korvani.Korvani";

struct AutostartEntry {
    std::string path;     // .../autostart/org.korvani.Korvani.desktop
    std::string program;  // the absolute path of the executable the session runs
};

// The entry's path for the given XDG_CONFIG_HOME and HOME (either may be null):
// under XDG_CONFIG_HOME when it is absolute, else under HOME/.config; none when
// neither names a folder.
[[nodiscard]] std::optional<std::string> autostartPath(const char* configHome, const char* home);

// The entry for this process: its own environment, and its own executable as the
// program. None when either cannot be found out.
[[nodiscard]] std::optional<AutostartEntry> currentAutostartEntry();

// The desktop entry that starts `program`; none when the path cannot be written in
// one (not absolute, not UTF-8, or holding control characters).
[[nodiscard]] std::optional<std::string> autostartDesktopEntry(const std::string& program);

// True when the entry exists and does not switch itself off (Hidden=true, or
// GNOME's X-GNOME-Autostart-enabled=false).
[[nodiscard]] bool isAutostartEnabled(const AutostartEntry& entry);

// Writes the entry so that a session sees the old state or the whole new file,
// making the autostart folder (mode 0700) when it is missing.
[[nodiscard]] std::optional<Error> enableAutostart(const AutostartEntry& entry);

// Removes the entry; one that is not there is no failure.
[[nodiscard]] std::optional<Error> disableAutostart(const AutostartEntry& entry);

}  // namespace korvani
