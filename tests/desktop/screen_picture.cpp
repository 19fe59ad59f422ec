// Writes one of the benchmarks' generated screens as a PNG, for tests that need a
// text-like or a photo-like desktop behind the overlays.
//
//     screen_picture text|photo WIDTH HEIGHT OUT.png
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/image.h"
#include "platform/png.h"
#include "tools/screen_pictures.h"

// Checks the arguments, generates the pixels, copies them into an Image and encodes that. Bad
// arguments exit with 2, a failed allocation, encoding or write with 1.
int main(int argc, char** argv) {
    if (argc != 5 || (std::strcmp(argv[1], "text") != 0 && std::strcmp(argv[1], "photo") != 0)) {
        std::fprintf(stderr, "usage: screen_picture text|photo WIDTH HEIGHT OUT.png\n");
        return 2;
    }
    // strtoul returns 0 for text that doesn't start with a number, which the zero check below
    // turns away.
    const auto width = std::uint32_t(std::strtoul(argv[2], nullptr, 10));
    const auto height = std::uint32_t(std::strtoul(argv[3], nullptr, 10));
    // At the limit of 16384 x 16384 the pixels alone take 1 GiB at four bytes each.
    if (width == 0 || height == 0 || width > 16384 || height > 16384) {
        std::fprintf(stderr, "screen_picture: a size of %s x %s is not one to make\n", argv[2], argv[3]);
        return 2;
    }
    const korvani::bench::Picture picture = std::strcmp(argv[1], "text") == 0
                                                ? korvani::bench::textPicture(width, height)
                                                : korvani::bench::photoPicture(width, height);
    std::optional<korvani::Image> image = korvani::Image::create(width, height, korvani::PixelFormat::Xrgb32);
    if (!image) {
        std::fprintf(stderr, "screen_picture: no memory for the picture\n");
        return 1;
    }
    // The source rows are packed: at width 100, row 2 starts at pixel 200 and 400 bytes are
    // copied. The destination is asked for each row's address, so its row spacing needn't match.
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(image->mutableRow(y), &picture.pixels[std::size_t(y) * width], std::size_t(width) * 4);
    const auto png = korvani::encodePNG(*image);
    // A failed encoding leaves out null, and the test below then stops before it touches png.
    // fclose is checked too, since buffered bytes may only reach the disk there.
    FILE* out = png ? std::fopen(argv[4], "wb") : nullptr;
    if (!out || std::fwrite(png->data(), 1, png->size(), out) != png->size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "screen_picture: could not write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
