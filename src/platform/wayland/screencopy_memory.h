#pragma once
// The memory a compositor copies an output into: a memory file mapped here, whose
// pages are made ahead of the copy. Plain memory work, no Wayland.
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <vector>

#include "platform/descriptor.h"

namespace korvani::wayland {

// A memory file of `size` bytes, in `file`, mapped here; null when there is no such
// memory. The mapping goes with the last picture that holds it; the file with it and
// the compositor's last reference.
[[nodiscard]] std::shared_ptr<std::uint8_t[]> mapNewFile(std::size_t size, Descriptor& file);

// Makes the `size` bytes of pages at `at` (a mapping's start) on threads of their
// own; each part is there once its future is.
[[nodiscard]] std::vector<std::future<void>> populateInParts(std::uint8_t* at, std::size_t size);

}  // namespace korvani::wayland
