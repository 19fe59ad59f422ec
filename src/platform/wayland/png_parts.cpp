#include "platform/wayland/png_parts.h"

#include <libdeflate.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

namespace korvani::wayland {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint32_t kLargestNumber = 0x7fffffffu;  // a chunk's length, a side
// Qt's image reader refuses a picture above this (its allocation limit); such a
// picture is left to it, which says no as it always did.
constexpr std::uint64_t kLargestPicture = std::uint64_t(256) << 20;

std::uint32_t bigEndian(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool named(const std::uint8_t* type, const char (&name)[5]) { return std::memcmp(type, name, 4) == 0; }

// A decoder must understand a critical chunk (upper-case first letter) to show the picture.
bool critical(const std::uint8_t* type) { return (type[0] & 0x20) == 0; }

// Text and facts about the file: Qt reads them without changing a pixel.
bool leavesPixelsAlone(const std::uint8_t* type) {
    return named(type, "tEXt") || named(type, "zTXt") || named(type, "iTXt") || named(type, "tIME") ||
           named(type, "pHYs");
}

// ---- the filters, undone in place ------------------------------------------------
// `row` holds `n` bytes of filtered samples, `above` the row before as decoded (zeros
// above the first); `bpp` bytes make a pixel.

using Lanes = std::uint8_t __attribute__((vector_size(16)));

void undoUp(std::uint8_t* row, const std::uint8_t* above, std::size_t n) {
    std::size_t i = 0;
    for (; i + sizeof(Lanes) <= n; i += sizeof(Lanes)) {
        Lanes a, b;
        std::memcpy(&a, row + i, sizeof a);
        std::memcpy(&b, above + i, sizeof b);
        a += b;
        std::memcpy(row + i, &a, sizeof a);
    }
    for (; i < n; ++i) row[i] = std::uint8_t(row[i] + above[i]);
}

void undoSub(std::uint8_t* row, std::size_t n, std::size_t bpp) {
    for (std::size_t i = bpp; i < n; ++i) row[i] = std::uint8_t(row[i] + row[i - bpp]);
}

void undoAverage(std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::size_t bpp) {
    for (std::size_t i = 0; i < bpp; ++i) row[i] = std::uint8_t(row[i] + (above[i] >> 1));
    for (std::size_t i = bpp; i < n; ++i) row[i] = std::uint8_t(row[i] + ((row[i - bpp] + above[i]) >> 1));
}

// The neighbour nearest to left + above - upper-left, ties going left, then above.
// Without branches: on a screen's pixels they would be guessed wrong half the time.
inline int paeth(int left, int up, int upLeft) {
    const int pa = std::abs(up - upLeft), pb = std::abs(left - upLeft), pc = std::abs(left + up - 2 * upLeft);
    const int notLeft = pb <= pc ? up : upLeft;
    return ((pa <= pb) & (pa <= pc)) ? left : notLeft;
}

void undoPaeth(std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::size_t bpp) {
    for (std::size_t i = 0; i < bpp; ++i) row[i] = std::uint8_t(row[i] + above[i]);  // left and upper-left are 0
    for (std::size_t i = bpp; i < n; ++i)
        row[i] = std::uint8_t(row[i] + paeth(row[i - bpp], above[i], above[i - bpp]));
}

// ---- the parts' pixels -----------------------------------------------------------

inline std::uint32_t opaque(const std::uint8_t* rgb) {
    return 0xff000000u | std::uint32_t(rgb[0]) << 16 | std::uint32_t(rgb[1]) << 8 | rgb[2];
}

template <std::size_t Bpp>
void copyRow(const std::uint8_t* in, std::uint32_t* out, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x) out[x] = opaque(in + std::size_t(x) * Bpp);
}

// Output row `r` of a part with shrink k: each k x k block's channels summed, then
// rounded to the nearest, as an average of whole pixels.
void shrinkRow(const std::uint8_t* rows, std::size_t lineBytes, std::size_t bpp, const PngPart& part,
               std::uint32_t r, std::uint32_t* out, std::uint32_t* sums) {
    const std::uint32_t k = part.shrink, width = part.width / k, n = k * k;
    std::fill(sums, sums + std::size_t(width) * 3, 0u);
    for (std::uint32_t dy = 0; dy < k; ++dy) {
        const std::uint8_t* in = rows + std::size_t(part.y + r * k + dy) * lineBytes + 1 + std::size_t(part.x) * bpp;
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint32_t* s = sums + std::size_t(x) * 3;
            for (std::uint32_t dx = 0; dx < k; ++dx, in += bpp) {
                s[0] += in[0];
                s[1] += in[1];
                s[2] += in[2];
            }
        }
    }
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint32_t* s = sums + std::size_t(x) * 3;
        out[x] = 0xff000000u | ((s[0] + n / 2) / n) << 16 | ((s[1] + n / 2) / n) << 8 | ((s[2] + n / 2) / n);
    }
}

struct Job {
    const PngPart* part;
    Image* picture;
    std::uint32_t first, last;  // the picture's rows
};

// The pictures' rows split into about equal runs of work, one per thread.
std::vector<std::vector<Job>> shareOut(const std::vector<PngPart>& parts, std::vector<Image>& pictures,
                                       unsigned threads) {
    std::uint64_t total = 0;
    for (const PngPart& p : parts) total += std::uint64_t(p.width) * p.height;
    const std::uint64_t share = total / threads + 1;
    std::vector<std::vector<Job>> jobs(threads);
    std::size_t worker = 0;
    std::uint64_t taken = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::uint32_t rows = pictures[i].height();
        const std::uint64_t perRow = std::uint64_t(parts[i].width) * parts[i].shrink;
        std::uint32_t first = 0;
        while (first < rows) {
            const std::uint64_t room = share > taken ? share - taken : 1;
            const auto fit = std::uint32_t(std::clamp<std::uint64_t>(room / perRow, 1, rows - first));
            jobs[worker].push_back({&parts[i], &pictures[i], first, first + fit});
            first += fit;
            taken += fit * perRow;
            if (taken >= share && worker + 1 < jobs.size()) {
                ++worker;
                taken = 0;
            }
        }
    }
    return jobs;
}

std::size_t pageSize() {
    static const std::size_t size = std::size_t(sysconf(_SC_PAGESIZE));
    return size;
}

unsigned helperThreads() {
    static const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 6u);
    return threads;
}

// `work(i)` for i in [0, n), the first on this thread and the others each on one of
// its own; returns once all are done.
template <class Work>
void onThreads(std::size_t n, const Work& work) {
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < n; ++i) {
        try {
            helpers.emplace_back(work, i);
        } catch (const std::system_error&) {
            work(i);  // no thread to be had: done here
        }
    }
    if (n > 0) work(0);
    for (std::thread& t : helpers) t.join();
}

struct Decompressor {
    struct Free {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    std::unique_ptr<libdeflate_decompressor, Free> d{libdeflate_alloc_decompressor()};
};

}  // namespace

PngOutcome readPng(std::span<const std::uint8_t> file, PngFile& png) {
    png = {};
    if (file.size() < sizeof kSignature || std::memcmp(file.data(), kSignature, sizeof kSignature) != 0)
        return PngOutcome::Unusual;  // perhaps another format Qt reads
    std::size_t at = sizeof kSignature;
    bool header = false, data = false, dataOver = false;
    for (;;) {
        if (file.size() - at < 12) return PngOutcome::Broken;  // cut short, or no IEND
        const std::uint8_t* chunk = file.data() + at;
        const std::uint32_t length = bigEndian(chunk);
        if (length > kLargestNumber || length > file.size() - at - 12) return PngOutcome::Broken;
        const std::uint8_t* type = chunk + 4;
        const std::uint8_t* body = chunk + 8;
        if (libdeflate_crc32(0, type, std::size_t(length) + 4) != bigEndian(body + length))
            return critical(type) ? PngOutcome::Broken : PngOutcome::Unusual;  // Qt skips a damaged ancillary one
        at += 12 + std::size_t(length);
        if (!header) {
            if (!named(type, "IHDR") || length != 13) return PngOutcome::Broken;
            header = true;
            png.width = bigEndian(body);
            png.height = bigEndian(body + 4);
            if (png.width == 0 || png.height == 0 || png.width > kLargestNumber || png.height > kLargestNumber)
                return PngOutcome::Broken;
            const std::uint8_t depth = body[8], colour = body[9], compression = body[10], filter = body[11],
                               interlace = body[12];
            if (depth != 8 || (colour != 2 && colour != 6) || compression != 0 || filter != 0 || interlace != 0)
                return PngOutcome::Unusual;
            png.channels = colour == 6 ? 4 : 3;
            if (std::uint64_t(png.width) * png.height * 4 > kLargestPicture) return PngOutcome::Unusual;
            continue;
        }
        if (named(type, "IDAT")) {
            if (dataOver) return PngOutcome::Unusual;  // image data in two runs
            data = true;
            if (length > 0) png.data.emplace_back(body, length);
            continue;
        }
        dataOver = data;
        if (named(type, "IEND")) break;
        if (critical(type) || !leavesPixelsAlone(type)) return PngOutcome::Unusual;
    }
    return data ? PngOutcome::Decoded : PngOutcome::Broken;
}

// Straight from mmap: all of it goes back to the system when freed, where the
// allocator could keep a picture's worth in the idle program.
PngMemory::Block PngMemory::fresh(std::size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return {};
    return {std::shared_ptr<std::uint8_t[]>(static_cast<std::uint8_t*>(p), [size](std::uint8_t* q) { munmap(q, size); }),
            size};
}

PngMemory PngMemory::ready(std::uint32_t width, std::uint32_t height, const std::vector<PngPart>& parts) {
    PngMemory memory;
    if (std::uint64_t(width) * height * 4 > kLargestPicture) return memory;  // never decoded here
    memory.rows_ = fresh((std::size_t(width) * 4 + 1) * height);
    for (const PngPart& p : parts) {
        const std::uint32_t k = std::max(p.shrink, 1u);
        memory.pictures_.push_back(fresh(std::size_t(p.width / k) * 4 * (p.height / k)));
    }
    std::vector<Block*> blocks = {&memory.rows_};
    for (Block& b : memory.pictures_) blocks.push_back(&b);
    const std::size_t page = pageSize();
    const unsigned threads = helperThreads();
    onThreads(threads, [&](std::size_t worker) {
        for (Block* b : blocks) {
            if (!b->pages) continue;
            const std::size_t pages = (b->size + page - 1) / page;
            for (std::size_t i = pages * worker / threads; i < pages * (worker + 1) / threads; ++i) b->pages[i * page] = 0;
        }
    });
    return memory;
}

PngOutcome decodePngParts(const PngFile& png, const std::vector<PngPart>& parts, std::vector<Image>& pictures,
                          PngMemory memory) {
    pictures.clear();
    for (const PngPart& p : parts) {
        const bool inside = p.width > 0 && p.height > 0 && p.x <= png.width && p.width <= png.width - p.x &&
                            p.y <= png.height && p.height <= png.height - p.y;
        if (!inside || p.shrink == 0 || p.width % p.shrink != 0 || p.height % p.shrink != 0) return PngOutcome::Unusual;
    }
    const std::size_t bpp = png.channels, rowBytes = std::size_t(png.width) * bpp, lineBytes = rowBytes + 1;
    const std::size_t rawSize = lineBytes * png.height;

    // libdeflate takes the whole stream at once, which is what makes it fast.
    std::vector<std::uint8_t> joined;
    std::span<const std::uint8_t> stream = png.data.empty() ? std::span<const std::uint8_t>() : png.data.front();
    if (png.data.size() > 1) {
        for (const auto& piece : png.data) joined.insert(joined.end(), piece.begin(), piece.end());
        stream = joined;
    }
    PngMemory::Block raw = memory.rows_.size >= rawSize ? std::move(memory.rows_) : PngMemory::fresh(rawSize);
    memory.rows_ = {};
    Decompressor inflater;
    if (!raw.pages || !inflater.d) return PngOutcome::Unusual;
    switch (libdeflate_zlib_decompress(inflater.d.get(), stream.data(), stream.size(), raw.pages.get(), rawSize,
                                       nullptr)) {
    case LIBDEFLATE_SUCCESS: break;
    case LIBDEFLATE_INSUFFICIENT_SPACE: return PngOutcome::Unusual;  // more data than rows: Qt ignores the rest
    default: return PngOutcome::Broken;
    }
    std::vector<std::uint8_t>().swap(joined);

    const std::vector<std::uint8_t> zeros(rowBytes, 0);
    const std::uint8_t* above = zeros.data();
    for (std::uint32_t y = 0; y < png.height; ++y) {
        std::uint8_t* line = raw.pages.get() + std::size_t(y) * lineBytes;
        std::uint8_t* row = line + 1;
        switch (line[0]) {
        case 0: break;
        case 1: undoSub(row, rowBytes, bpp); break;
        case 2: undoUp(row, above, rowBytes); break;
        case 3: undoAverage(row, above, rowBytes, bpp); break;
        case 4: undoPaeth(row, above, rowBytes, bpp); break;
        default: return PngOutcome::Broken;
        }
        above = row;
    }

    std::vector<Image> made;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::uint32_t w = parts[i].width / parts[i].shrink, h = parts[i].height / parts[i].shrink;
        const std::size_t stride = std::size_t(w) * 4;
        const bool prepared = i < memory.pictures_.size() && memory.pictures_[i].size == stride * h;
        PngMemory::Block block = prepared ? std::move(memory.pictures_[i]) : PngMemory::fresh(stride * h);
        if (!block.pages) return PngOutcome::Unusual;
        made.emplace_back(std::move(block.pages), w, h, stride, PixelFormat::Xrgb32);
    }
    memory = {};
    const auto jobs = shareOut(parts, made, helperThreads());
    std::uint32_t widest = 0;
    for (const PngPart& p : parts) widest = std::max(widest, p.width);
    // Each thread's sums for the shrunk rows, made here: the helpers allocate nothing.
    std::vector<std::vector<std::uint32_t>> sums(jobs.size(), std::vector<std::uint32_t>(std::size_t(widest) * 3));
    const std::uint8_t* rows = raw.pages.get();
    auto work = [&](std::size_t worker) {
        for (const Job& job : jobs[worker]) {
            const PngPart& p = *job.part;
            for (std::uint32_t r = job.first; r < job.last; ++r) {
                auto* out = reinterpret_cast<std::uint32_t*>(job.picture->mutableRow(r));
                if (p.shrink > 1) {
                    shrinkRow(rows, lineBytes, bpp, p, r, out, sums[worker].data());
                    continue;
                }
                const std::uint8_t* in = rows + std::size_t(p.y + r) * lineBytes + 1 + std::size_t(p.x) * bpp;
                if (bpp == 4) {
                    copyRow<4>(in, out, p.width);
                } else {
                    copyRow<3>(in, out, p.width);
                }
            }
        }
    };
    onThreads(jobs.size(), work);
    // Given back on one core, the rows of two 4K outputs took 8 ms here: as long as
    // inflating and unfiltering them.
    const std::size_t page = pageSize(), pages = (raw.size + page - 1) / page;
    const unsigned threads = helperThreads();
    onThreads(threads, [&](std::size_t worker) {
        const std::size_t first = pages * worker / threads, last = pages * (worker + 1) / threads;
        (void)madvise(raw.pages.get() + first * page, (last - first) * page, MADV_DONTNEED);  // only a hint if refused
    });
    pictures = std::move(made);
    return PngOutcome::Decoded;
}

}  // namespace korvani::wayland
