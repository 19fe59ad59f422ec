#pragma once
// Memory files that hold pictures, found again by the address of their pixels: how a
// frozen picture goes back to the compositor as it is, with no copy. Whoever maps such
// a file tells of it here for as long as the mapping lasts. Any thread.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/descriptor.h"

namespace korvani::wayland {

// The file's descriptor is copied; `base` is the mapping of its first `size` bytes.
void rememberPictureFile(const std::uint8_t* base, std::size_t size, int file);
// Before the mapping at `base` goes.
void forgetPictureFile(const std::uint8_t* base);

struct PictureFile {
    Descriptor file;         // a new descriptor of the file, the caller's
    std::size_t size = 0;    // of the whole file
    std::size_t offset = 0;  // of the pixels asked about, in the file
};
// The file whose mapping holds the `bytes` bytes from `pixels`, if one is remembered.
[[nodiscard]] std::optional<PictureFile> pictureFileOf(const void* pixels, std::size_t bytes);

}  // namespace korvani::wayland
