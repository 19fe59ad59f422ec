#pragma once
// The private image store: one per-user folder of PNG files whose paths are handed to a
// terminal. It has no state of its own; the folder's listing is the whole store, so every
// function here may run on any thread at the same time as the others.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/descriptor.h"
#include "platform/error.h"
#include "platform/services.h"

namespace korvani {

inline constexpr const char* kCLIImageRootKey = "CLIImageRoot";
inline constexpr const char* kStoreFolderName = ".korvani-images";
// A stored file older than this many seconds since its last modification is expired.
inline constexpr double kStoredFileLifetime = 86400;

// "CLIImageRoot" when it holds an absolute path, else the per-user temporary directory,
// joined with the folder name. An empty or relative setting is ignored with one line on
// standard error. Read afresh on every call; the value is taken byte for byte as it is
// (no tilde expansion, no change of encoding, no check that it exists).
[[nodiscard]] std::string directory(UserDefaults& defaults, Files& files);

// True when `path` itself, not what a link there points at, is a directory owned by the
// real user with no permission bit for group or others.
[[nodiscard]] bool privateFolder(const std::string& path);

// Stores `png` as a new file of the store folder and returns its full path. On failure
// fills `error` (POSIX domain) and returns none; on success `error` is left alone. A
// folder that is not private is refused with EACCES and a description naming the folder
// and why (a link, not a folder, not the user's, open to others).
[[nodiscard]] std::optional<std::string> writeCLIImage(UserDefaults& defaults, Files& files,
                                                       const std::vector<std::uint8_t>& png, Error& error);

// Deletes the expired files of the store folder. Silent: a folder that is not private,
// an unreadable listing or an entry that cannot be examined or removed is passed over.
void cleanCLIImages(UserDefaults& defaults, Files& files);
// The same for a folder path already worked out, for a caller that resolves the settings
// on its own thread and hands only the path to a background one.
void cleanCLIImages(const std::string& folder);

// The store folder opened for reading or writing the files in it, made (0700) first
// when `create` says so and it is missing. Refused exactly as writeCLIImage refuses
// it: a link, not a folder, not the user's, open to others (EACCES, naming the
// folder and why); the checks are made again on the opened folder.
[[nodiscard]] std::optional<Descriptor> openStoreFolder(const std::string& folder, bool create, Error& error);

// Writes `data` as the new file `name` inside the open folder `folderFd`. An existing
// entry of that name (a link included) is never replaced, and the name appears only once
// the whole content is on disk: the data goes to a hidden temporary file first, which is
// removed again on every failure.
[[nodiscard]] std::optional<Error> writeNewFileAt(int folderFd, const std::string& name,
                                                  const std::vector<std::uint8_t>& data);

}  // namespace korvani
