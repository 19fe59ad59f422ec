#include "platform/wayland/screencopy_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "platform/wayland/picture_files.h"

namespace korvani::wayland {

namespace {

// Parts of at least this size, on up to this many threads per output.
constexpr std::size_t kPopulatePart = std::size_t(4) << 20;
constexpr std::size_t kPopulateThreads = 4;

}  // namespace

std::shared_ptr<std::uint8_t[]> mapNewFile(std::size_t size, Descriptor& file) {
    file = Descriptor{::memfd_create("korvani-screencopy", MFD_CLOEXEC)};
    if (file.get() < 0 || ::ftruncate(file.get(), off_t(size)) != 0) return nullptr;
    void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
    if (at == MAP_FAILED) return nullptr;
    // While it is mapped, an overlay may hand the file back to the compositor to show.
    auto* base = static_cast<std::uint8_t*>(at);
    rememberPictureFile(base, size, file.get());
    return std::shared_ptr<std::uint8_t[]>(base, [size](std::uint8_t* p) {
        forgetPictureFile(p);
        ::munmap(p, size);
    });
}

std::vector<std::future<void>> populateInParts(std::uint8_t* at, std::size_t size) {
    // A single thread makes a 4K output's some 8,000 pages in over 20 ms, later than
    // the compositor's next frame: in parts of a few megabytes, on as many threads,
    // they are there in time.
    const std::size_t parts = std::clamp<std::size_t>(size / kPopulatePart, 1, kPopulateThreads);
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t step = (size / parts + page - 1) / page * page;
    std::vector<std::future<void>> populated;
    for (std::size_t first = 0; first < size; first += step) {
        const std::size_t length = std::min(step, size - first);
        populated.push_back(std::async(std::launch::async, [part = at + first, length] {
            (void)::madvise(part, length, MADV_POPULATE_WRITE);  // an old kernel: the pages come as touched
        }));
    }
    return populated;
}

}  // namespace korvani::wayland
