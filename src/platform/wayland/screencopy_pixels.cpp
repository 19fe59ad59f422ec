#include "platform/wayland/screencopy_pixels.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace korvani::wayland {

namespace {

constexpr std::uint32_t kOpaque = 0xff000000u;

inline std::uint32_t opaque(std::uint32_t word, ChannelOrder order) {
    if (order == ChannelOrder::Xbgr) word = (word & 0x0000ff00u) | ((word & 0xffu) << 16) | ((word >> 16) & 0xffu);
    return word | kOpaque;
}

void makeOpaque(std::uint8_t* row, std::uint32_t width, ChannelOrder order) {
    auto* words = reinterpret_cast<std::uint32_t*>(row);
    if (order == ChannelOrder::Xrgb) {
        for (std::uint32_t x = 0; x < width; ++x) words[x] |= kOpaque;
    } else {
        for (std::uint32_t x = 0; x < width; ++x) words[x] = opaque(words[x], order);
    }
}

// `work(first, last)` over the rows [0, rows) in parts, one per thread (this one
// among them); returns once every part is done. A 4K copy's one pass takes a single
// core over 10 ms.
template <class Work>
void inParallel(std::uint32_t rows, const Work& work) {
    static const std::uint32_t threads = std::clamp(std::thread::hardware_concurrency(), 1u, 6u);
    const std::uint32_t part = (rows + threads - 1) / threads;
    std::vector<std::thread> helpers;
    for (std::uint32_t first = part; first < rows; first += part)
        helpers.emplace_back([&work, first, last = std::min(rows, first + part)] { work(first, last); });
    work(0u, std::min(rows, part));
    for (std::thread& t : helpers) t.join();
}

}  // namespace

std::optional<Image> pictureFromCopy(OutputCopy copy) {
    const std::uint32_t w = copy.width, h = copy.height;
    if ((copy.transform & 7u) == 0) {
        std::uint8_t* base = copy.pixels.get();
        const std::size_t rowBytes = std::size_t(w) * 4;
        if (copy.yInverted) {
            // Swapped in place, a row at a time through a small buffer: no second picture.
            inParallel(h / 2, [&](std::uint32_t first, std::uint32_t last) {
                auto spare = std::make_unique<std::uint8_t[]>(rowBytes);
                for (std::uint32_t top = first; top < last; ++top) {
                    std::uint8_t* a = base + top * copy.stride;
                    std::uint8_t* b = base + (h - 1 - top) * copy.stride;
                    std::memcpy(spare.get(), a, rowBytes);
                    std::memcpy(a, b, rowBytes);
                    std::memcpy(b, spare.get(), rowBytes);
                }
            });
        }
        inParallel(h, [&](std::uint32_t first, std::uint32_t last) {
            for (std::uint32_t y = first; y < last; ++y) makeOpaque(base + y * copy.stride, w, copy.order);
        });
        return Image(std::move(copy.pixels), w, h, copy.stride, PixelFormat::Xrgb32);
    }

    // The same mapping grim makes: about the copy's centre the rows flip when inverted,
    // the copy turns by the transform's quarter turns, then flips left to right when
    // the transform says so. In whole pixels that is, for the copy's pixel (x, row),
    // the picture's (a x + b row + x0, c x + d row + y0), each factor -1, 0 or 1.
    const std::uint32_t quarter = copy.transform & 3u;
    const bool turned = quarter & 1u;
    const std::int64_t cosine = quarter == 0 ? 1 : quarter == 2 ? -1 : 0;
    const std::int64_t sine = quarter == 1 ? 1 : quarter == 3 ? -1 : 0;
    const std::int64_t fx = (copy.transform & 4u) ? -1 : 1, fy = copy.yInverted ? -1 : 1;
    const std::int64_t a = fx * cosine, b = -fx * sine * fy, c = sine, d = cosine * fy;
    const std::uint32_t outW = turned ? h : w, outH = turned ? w : h;
    const std::int64_t x0 = (a * (1 - std::int64_t(w)) + b * (1 - std::int64_t(h)) + outW - 1) / 2;
    const std::int64_t y0 = (c * (1 - std::int64_t(w)) + d * (1 - std::int64_t(h)) + outH - 1) / 2;

    auto picture = Image::create(outW, outH, PixelFormat::Xrgb32);
    if (!picture) return std::nullopt;
    auto* out = reinterpret_cast<std::uint32_t*>(picture->mutableRow(0));
    const std::int64_t alongX = a + c * outW, alongRow = b + d * outW;
    const std::int64_t origin = y0 * outW + x0;
    // In tiles, so that the picture's rows and the copy's stay in the cache together.
    constexpr std::uint32_t kTile = 64;
    for (std::uint32_t row0 = 0; row0 < h; row0 += kTile) {
        const std::uint32_t row1 = std::min(h, row0 + kTile);
        for (std::uint32_t col0 = 0; col0 < w; col0 += kTile) {
            const std::uint32_t col1 = std::min(w, col0 + kTile);
            for (std::uint32_t row = row0; row < row1; ++row) {
                const auto* in = reinterpret_cast<const std::uint32_t*>(copy.pixels.get() + row * copy.stride);
                std::int64_t at = origin + alongRow * row + alongX * col0;
                for (std::uint32_t x = col0; x < col1; ++x, at += alongX) out[at] = opaque(in[x], copy.order);
            }
        }
    }
    return picture;
}

}  // namespace korvani::wayland
