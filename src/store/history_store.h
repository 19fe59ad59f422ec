#pragma once
// The capture history: the last captures, each one file of the private store folder
// (beside the stored images, under the same rules: a private folder never reached
// through a link, whole files only, gone 24 hours after they were written). What a
// file holds is the caller's; here it is bytes. Like the image store this keeps no
// state: the folder's listing is the history, and any thread may call.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace korvani {

inline constexpr std::size_t kHistoryKept = 10;
// No capture of a few monitors comes near this; a larger file is no entry of ours.
inline constexpr std::size_t kHistoryFileLimit = std::size_t(1) << 30;

// Adds `data` as the newest entry of the history in `folder` (made when missing),
// then removes the entries beyond the newest kHistoryKept and the expired ones.
// A folder that is not private is refused as the image store refuses it.
[[nodiscard]] std::optional<Error> addHistoryEntry(const std::string& folder, const std::vector<std::uint8_t>& data);

// The names of the entries that have not expired, newest first; none, with `error`
// filled, when the folder is refused or cannot be read. A missing folder is an
// empty history.
[[nodiscard]] std::optional<std::vector<std::string>> listHistory(const std::string& folder, Error& error);

// The content of the entry `name` (one of listHistory's names): a regular file of
// the user's inside the checked folder, never through a link, at most
// kHistoryFileLimit bytes. None, with `error` filled, otherwise.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> readHistoryEntry(const std::string& folder,
                                                                        const std::string& name, Error& error);

// Removes the expired entries. Silent, as the image store's expiry pass is.
void cleanHistory(const std::string& folder);

}  // namespace korvani
