/*
 * Keeps one locked table for the process, from a mapping's first address to its size and a
 * descriptor of its file, so that an address inside a mapping leads back to the file. Entries last
 * from rememberPictureFile() to forgetPictureFile().
 */
#include "platform/wayland/picture_files.h"

#include <fcntl.h>

#include <iterator>
#include <map>
#include <mutex>

namespace korvani::wayland {

namespace {

struct Mapped {
    std::size_t size;
    Descriptor file;
};

struct Files {
    std::mutex lock;
    // By the address of the mapping's first byte.
    std::map<std::uintptr_t, Mapped> byBase;
};

Files& files() {
    static Files f;
    return f;
}

}  // namespace

void rememberPictureFile(const std::uint8_t* base, std::size_t size, int file) {
    Descriptor copy{::fcntl(file, F_DUPFD_CLOEXEC, 0)};
    if (!copy) return;  // the picture is then copied where it is wanted whole
    Files& f = files();
    const std::lock_guard hold(f.lock);
    // An address mapped anew replaces what an earlier mapping left there.
    f.byBase.insert_or_assign(reinterpret_cast<std::uintptr_t>(base), Mapped{size, std::move(copy)});
}

void forgetPictureFile(const std::uint8_t* base) {
    Files& f = files();
    const std::lock_guard hold(f.lock);
    f.byBase.erase(reinterpret_cast<std::uintptr_t>(base));
}

std::optional<PictureFile> pictureFileOf(const void* pixels, std::size_t bytes) {
    const auto at = reinterpret_cast<std::uintptr_t>(pixels);
    Files& f = files();
    const std::lock_guard hold(f.lock);
    // Finds the last base at or below the address: with bases 0x1000 and 0x5000, 0x1800 gives
    // 0x1000 and offset 0x800.
    auto it = f.byBase.upper_bound(at);
    if (it == f.byBase.begin()) return std::nullopt;
    it = std::prev(it);
    const std::size_t offset = at - it->first;
    // Subtracting keeps a huge `bytes` from overflowing a sum.
    if (offset >= it->second.size || bytes > it->second.size - offset) return std::nullopt;
    // Copied under the lock, so forgetting the mapping cannot close it midway.
    Descriptor file{::fcntl(it->second.file.get(), F_DUPFD_CLOEXEC, 0)};
    if (!file) return std::nullopt;
    return PictureFile{std::move(file), it->second.size, offset};
}

}  // namespace korvani::wayland
