/*
 * Prepares a screen picture for text recognition and tidies the text that comes back.
 * prepareScreenText turns the picture grey, inverts it when its background is dark, scales it
 * within the size limits and sets it in a white margin. tidyRecognizedText works separately on
 * UTF-8 text, removing spaces between CJK characters and empty lines at both ends. The functions
 * share no state.
 */
#include "platform/tesseract/screen_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace korvani::tesseract {

namespace {

// The weights add up to 256, so the shift divides exactly and white stays 255. Pure red gives 255
// * 77 >> 8 = 76.
std::uint8_t luminance(unsigned r, unsigned g, unsigned b) { return std::uint8_t((r * 77 + g * 150 + b * 29) >> 8); }

// Premultiplied pixels are shown over white, as a transparent part of a picture is
// wherever it is pasted.
std::vector<std::uint8_t> greyPixels(const Image& picture) {
    const std::uint32_t w = picture.width(), h = picture.height();
    std::vector<std::uint8_t> grey(std::size_t(w) * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = picture.row(y);
        std::uint8_t* out = grey.data() + std::size_t(y) * w;
        if (picture.format() == PixelFormat::Xrgb32) {
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint32_t v;
                // Copied into an integer because the row need not be aligned for one; the shifts
                // then work on the value, whatever the machine's byte order.
                std::memcpy(&v, row + std::size_t(x) * 4, 4);
                out[x] = luminance((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
            }
        } else {
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint8_t* p = row + std::size_t(x) * 4;
                // Premultiplied colour over white is colour plus the uncovered share: with alpha
                // 128, a channel of 64 becomes 64 + 127 = 191. A channel never exceeds alpha in
                // such pixels, so the sum stays within 255.
                const unsigned white = 255u - p[3];
                out[x] = luminance(p[0] + white, p[1] + white, p[2] + white);
            }
        }
    }
    return grey;
}

// Takes the median grey for the background, since text usually covers less than half of a picture.
// With 70 pixels of 30 and 30 of 220, the count reaches half at 30, which is dark.
bool darkBackground(const std::vector<std::uint8_t>& grey) {
    std::array<std::uint64_t, 256> counts{};
    for (std::uint8_t v : grey) ++counts[v];
    std::uint64_t seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += counts[std::size_t(v)];
        if (2 * seen >= grey.size()) return v < 128;
    }
    // Not reached: at 255 every pixel has been counted, so the test above has held by then.
    return false;
}

// Bilinear, sampling at pixel centres; a shrink (only hostile sizes need one) averages
// no more than the two nearest pixels a side, which is enough for a picture the engine
// could not have read anyway.
std::vector<std::uint8_t> resized(const std::vector<std::uint8_t>& grey, std::uint32_t w, std::uint32_t h,
                                  std::uint32_t outW, std::uint32_t outH) {
    // All four sizes must be at least 1; w - 1 and h - 1 would wrap around at zero.
    std::vector<std::uint8_t> out(std::size_t(outW) * outH);
    const double sx = double(w) / outW, sy = double(h) / outH;
    // Source columns and weights are the same in every row, so they are worked out once.
    std::vector<std::uint32_t> x0(outW), x1(outW);
    std::vector<double> fx(outW);
    for (std::uint32_t x = 0; x < outW; ++x) {
        // Going from 2 pixels to 4, the positions are -0.25, 0.25, 0.75 and 1.25; the clamp pulls
        // the outer two to 0 and 1, so edge pixels repeat and nothing outside is read.
        const double at = std::clamp((x + 0.5) * sx - 0.5, 0.0, double(w - 1));
        x0[x] = std::uint32_t(at);
        x1[x] = std::min(x0[x] + 1, w - 1);
        fx[x] = at - x0[x];
    }
    for (std::uint32_t y = 0; y < outH; ++y) {
        const double at = std::clamp((y + 0.5) * sy - 0.5, 0.0, double(h - 1));
        const std::uint32_t y0 = std::uint32_t(at), y1 = std::min(y0 + 1, h - 1);
        const double fy = at - y0;
        const std::uint8_t* top = grey.data() + std::size_t(y0) * w;
        const std::uint8_t* bottom = grey.data() + std::size_t(y1) * w;
        std::uint8_t* row = out.data() + std::size_t(y) * outW;
        for (std::uint32_t x = 0; x < outW; ++x) {
            const double upper = top[x0[x]] + (top[x1[x]] - top[x0[x]]) * fx[x];
            const double lower = bottom[x0[x]] + (bottom[x1[x]] - bottom[x0[x]]) * fx[x];
            row[x] = std::uint8_t(std::lround(upper + (lower - upper) * fy));
        }
    }
    return out;
}

// Decodes one code point at `i` (advancing it); a malformed byte stands for itself.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t length = 1;
    char32_t c = lead;
    if ((lead >> 5) == 0x6) {
        length = 2;
        c = lead & 0x1f;
    } else if ((lead >> 4) == 0xE) {
        length = 3;
        c = lead & 0x0f;
    } else if ((lead >> 3) == 0x1E) {
        length = 4;
        c = lead & 0x07;
    }
    // Stray continuation bytes and sequences cut off by the end advance by one byte, so a caller's
    // loop always moves on. Requires i < s.size().
    if (length == 1 || i + length > s.size()) {
        ++i;
        return lead;
    }
    // Each further byte adds six bits: E4 BD A0 goes from 4 to 0x13D to 0x4F60.
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    i += length;
    return c;
}

// Ideographs, their radicals and punctuation, kana, and the full-width forms: the
// characters Chinese text sets without spaces between them.
bool isCJK(char32_t c) {
    // Hangul syllables, from U+AC00, fall outside these ranges, so the spaces between Korean words
    // survive.
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

}  // namespace

GreyPicture prepareScreenText(const Image& picture, double pixelsPerPoint) {
    GreyPicture prepared;
    // The default GreyPicture is the answer for an empty picture; the divisions by w and h below
    // rely on this.
    if (picture.isNull() || picture.width() == 0 || picture.height() == 0) return prepared;
    const std::uint32_t w = picture.width(), h = picture.height();
    std::vector<std::uint8_t> grey = greyPixels(picture);
    // After this the background is light, which also makes it match the white margin.
    if (darkBackground(grey))
        for (std::uint8_t& v : grey) v = std::uint8_t(255 - v);

    const double scale = pixelsPerPoint > 0 ? pixelsPerPoint : 1;
    // On its own this never shrinks; only the limits below can bring the factor under 1.
    double factor = std::clamp(kPixelsPerPointRead / scale, 1.0, kLargestEnlargement);
    const double room = double(kLongestSideRead - 2 * kMargin);
    // Pixels grow with the square of the factor, hence the root: a picture with four times the
    // allowed pixels gets at most 0.5. The margin is not part of that count, though `room` leaves
    // space for it on each side.
    factor = std::min({factor, room / w, room / h,
                       std::sqrt(double(kMostPixelsRead) / (double(w) * double(h)))});
    // A very thin picture could round to nothing: 1 pixel at 0.4 gives 0, and is kept at 1.
    const auto outW = std::max<std::uint32_t>(1, std::uint32_t(std::lround(w * factor)));
    const auto outH = std::max<std::uint32_t>(1, std::uint32_t(std::lround(h * factor)));
    if (outW != w || outH != h) grey = resized(grey, w, h, outW, outH);

    prepared.width = outW + 2 * kMargin;
    prepared.height = outH + 2 * kMargin;
    // The factor before rounding, so the true ratio can differ a little: 3 pixels at 1.5 become 5,
    // not 4.5.
    prepared.factor = factor;
    prepared.pixels.assign(std::size_t(prepared.width) * prepared.height, 255);
    for (std::uint32_t y = 0; y < outH; ++y)
        std::memcpy(prepared.pixels.data() + std::size_t(y + kMargin) * prepared.width + kMargin,
                    grey.data() + std::size_t(y) * outW, outW);
    return prepared;
}

std::string tidyRecognizedText(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // With <= a text ending in a newline yields one last empty line, which is dropped further
    // down; start then passes the size and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        std::string tidy;
        char32_t before = 0;  // the last character kept that was not a space
        std::size_t i = 0;
        while (i < line.size()) {
            if (line[i] == ' ') {
                std::size_t run = i;
                while (run < line.size() && line[run] == ' ') ++run;
                // A separate index, so that looking at the next character does not consume it.
                std::size_t peek = run;
                const bool between = run < line.size() && isCJK(before) && isCJK(nextCodePoint(line, peek));
                // "你 好" loses its space and "你 A" keeps it. A run at the end of a line is dropped,
                // while one at the start stays as indentation, because `before` is still 0.
                if (!between && run < line.size()) tidy.append(line.substr(i, run - i));
                i = run;
                continue;
            }
            const std::size_t from = i;
            before = nextCodePoint(line, i);
            // Copies the original bytes instead of encoding the code point again, so malformed
            // input passes through unchanged.
            tidy.append(line.substr(from, i - from));
        }
        lines.push_back(std::move(tidy));
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::size_t first = 0;
    while (first < lines.size() && lines[first].empty()) ++first;
    std::string out;
    // Empty lines between others are kept, and no newline follows the last line.
    for (std::size_t k = first; k < lines.size(); ++k) {
        if (k > first) out += '\n';
        out += lines[k];
    }
    return out;
}

}  // namespace korvani::tesseract
