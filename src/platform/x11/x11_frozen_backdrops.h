#pragma once
// The X server's own copies of the frozen pictures: the server paints an overlay
// window from its picture's copy, dimmed, in the requests right behind the map,
// so every monitor shows its overlay before the client has painted anything. Each
// lives as long as the picture the client grabbed from the same server copy, and
// is found by the address of that picture's pixels. Any thread.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace korvani::x11 {

class FrozenBackdrops {
public:
    struct Backdrop {
        std::uint32_t pixmap = 0;
        // Where on the root the monitor lies, in X pixels.
        std::int32_t x = 0, y = 0;
        std::uint32_t width = 0, height = 0;
    };

    void add(const void* pixels, const Backdrop& backdrop) {
        std::lock_guard lock(mutex_);
        byPixels_[pixels] = backdrop;
    }
    void remove(const void* pixels) {
        std::lock_guard lock(mutex_);
        byPixels_.erase(pixels);
    }
    [[nodiscard]] std::optional<Backdrop> find(const void* pixels) const {
        std::lock_guard lock(mutex_);
        const auto it = byPixels_.find(pixels);
        if (it == byPixels_.end()) return std::nullopt;
        return it->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<const void*, Backdrop> byPixels_;
};

}  // namespace korvani::x11
