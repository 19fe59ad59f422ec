#pragma once
// Screen text made ready for the engine, and the engine's text made ready for the user.
// Plain C++: no engine type appears here.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image.h"

namespace korvani::tesseract {

// One byte of luminance a pixel, rows packed.
struct GreyPicture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    // How much the picture was enlarged (below 1: shrunk to stay within the caps).
    double factor = 1;
};

// Screen text is read at two pixels a point: a display of scale 1 is enlarged twice,
// one of scale 2 read as it is. On the rendered fixtures (10 to 16 pixel fonts) this
// read best: 99.6 % of characters, against 95.5 % unenlarged and 99.3 % at three or
// four pixels a point.
inline constexpr double kPixelsPerPointRead = 2;
inline constexpr double kLargestEnlargement = 4;
// What the engine is handed at most, whatever the selection: its memory grows with the
// area, and it refuses sides beyond 32767 pixels.
inline constexpr std::uint64_t kMostPixelsRead = 48'000'000;
inline constexpr std::uint32_t kLongestSideRead = 30'000;
// White around the text, in pixels of the prepared picture: text touching the edge of
// a tight selection is otherwise often lost (98 % of characters read without it on
// fixtures cut to a pixel around the text, 99.6 % with it).
inline constexpr std::uint32_t kMargin = 12;

// `picture` as dark text on white: grey, a dark theme's picture inverted (one whose
// median is dark; unturned, dark fixtures lost a tenth of their characters and
// some all), enlarged for its display's scale, inside the caps, with a margin.
// Empty for a picture without pixels.
[[nodiscard]] GreyPicture prepareScreenText(const Image& picture, double pixelsPerPoint);

// The engine's text as the user wants it pasted: no spaces between two CJK characters
// (the engine puts one between every two), no trailing spaces on a line, no blank lines
// at the start or the end.
[[nodiscard]] std::string tidyRecognizedText(std::string_view text);

}  // namespace korvani::tesseract
