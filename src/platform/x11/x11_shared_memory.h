#pragma once
// Memory shared with the X server. Fresh pages are written once here, on several
// threads at once: they then exist, and the server's first read of them maps many
// at a time, where its first writes would take a fault for every page, one after
// the other, while every monitor waits for them.
#include <cstddef>
#include <cstdint>

namespace korvani::x11::memory {

// Makes every page of the `size` bytes at `address` present and writable.
void writeEveryPage(void* address, std::size_t size);

// `work(at, length)` over the `size` bytes at `base`, in page-aligned parts, one per
// thread (this one among them); returns once every part is done.
void inParallel(std::uint8_t* base, std::size_t size, void (*work)(std::uint8_t* at, std::size_t length));

// A memory file of `size` bytes, none of them present yet. -1 when the system refuses.
[[nodiscard]] int newFile(std::size_t size);

}  // namespace korvani::x11::memory
