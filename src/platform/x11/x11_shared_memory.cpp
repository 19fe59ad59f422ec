#include "platform/x11/x11_shared_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace korvani::x11::memory {

namespace {

std::size_t pageSize() {
    static const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    return page;
}

// Threads for one pass over a picture: the kernel's work on fresh pages stops
// scaling well beyond a few.
std::size_t threads() {
    static const std::size_t n = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    return n;
}

}  // namespace

void writeEveryPage(void* address, std::size_t size) {
    if (::madvise(address, size, MADV_POPULATE_WRITE) == 0) return;
    // Kernels before 5.14 lack the advice: a write per page does the same.
    auto* bytes = static_cast<volatile std::uint8_t*>(address);
    for (std::size_t at = 0; at < size; at += pageSize()) bytes[at] = 0;
}

void inParallel(std::uint8_t* base, std::size_t size, void (*work)(std::uint8_t*, std::size_t)) {
    const std::size_t n = threads();
    const std::size_t part = (size / n + pageSize()) / pageSize() * pageSize();
    std::vector<std::thread> helpers;
    for (std::size_t offset = part; offset < size; offset += part)
        helpers.emplace_back([work, at = base + offset, length = std::min(part, size - offset)] { work(at, length); });
    work(base, std::min(part, size));
    for (std::thread& t : helpers) t.join();
}

int newFile(std::size_t size) {
    const int fd = ::memfd_create("korvani-screen", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (::ftruncate(fd, off_t(size)) == 0) return fd;
    ::close(fd);
    return -1;
}

}  // namespace korvani::x11::memory
