#pragma once
// A PNG of the kind screenshot tools write (8-bit RGB or RGBA, not interlaced)
// decoded straight into the pictures of rectangles of it, with no picture of the
// whole: the portal's one picture of every output becomes each output's own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/image.h"

namespace korvani::wayland {

enum class PngOutcome {
    Decoded,
    // A PNG of another kind (palette, grey, 16-bit, interlaced, colour or transparency
    // chunks...), something that is no PNG, or a detail another decoder reads more
    // leniently: for that decoder.
    Unusual,
    // A damaged PNG: cut short, a critical chunk's checksum wrong, the image data
    // corrupt or too little of it. No picture.
    Broken,
};

// A file's chunks as readPng found them: every one in place, each checksum right.
struct PngFile {
    std::uint32_t width = 0, height = 0;
    std::uint32_t channels = 3;  // 3: RGB, 4: RGBA
    // The zlib stream of the pixels, in the pieces the IDAT chunks hold.
    std::vector<std::span<const std::uint8_t>> data;
};

[[nodiscard]] PngOutcome readPng(std::span<const std::uint8_t> file, PngFile& png);

// A rectangle of the picture, in its pixels and inside it, to become a picture of
// its own. With `shrink` k > 1 each k x k block is averaged into one pixel, and the
// rectangle's sides are multiples of k.
struct PngPart {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    std::uint32_t shrink = 1;
};

// Memory for one decode: the picture's rows as inflated and each part's picture.
// A page's first touch costs more than decoding into it, so the memory can be made
// ready while the file is still to come, its pages touched on a few threads.
class PngMemory {
public:
    PngMemory() = default;
    // For a picture of width x height pixels of up to four channels, cut into `parts`.
    [[nodiscard]] static PngMemory ready(std::uint32_t width, std::uint32_t height, const std::vector<PngPart>& parts);

private:
    friend PngOutcome decodePngParts(const PngFile&, const std::vector<PngPart>&, std::vector<Image>&, PngMemory);
    struct Block {
        std::shared_ptr<std::uint8_t[]> pages;
        std::size_t size = 0;
    };
    static Block fresh(std::size_t size);
    Block rows_;
    std::vector<Block> pictures_;
};

// Each part's picture, as Xrgb32 in the parts' order. Opaque: alpha is dropped and
// the colour kept as it is, as Qt turns an RGBA picture into RGB32. Memory made
// ready for other sizes is dropped. Anything but Decoded leaves `pictures` empty.
[[nodiscard]] PngOutcome decodePngParts(const PngFile& png, const std::vector<PngPart>& parts,
                                        std::vector<Image>& pictures, PngMemory memory = {});

}  // namespace korvani::wayland
