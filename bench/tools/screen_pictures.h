// Generated screen contents for the benchmarks: a text-like screen (a light document
// and a dark editor, UI bars, anti-aliased glyph strokes) and a photo-like screen
// (smooth shapes with sensor noise). Deterministic, so every run measures the same
// picture. Pixels are 0xffRRGGBB, one uint32 each, rows packed.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace korvani::bench {

class Lcg {
public:
    explicit Lcg(std::uint64_t seed = 0x9e3779b97f4a7c15ull) : state_(seed) {}
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return std::uint32_t(state_ >> 33);
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }

private:
    std::uint64_t state_;
};

struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t& at(std::uint32_t x, std::uint32_t y) { return pixels[std::size_t(y) * width + x]; }
    std::uint32_t at(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t(y) * width + x]; }
    void fill(std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h, std::uint32_t rgb) {
        for (std::uint32_t y = y0; y < std::min(y0 + h, height); ++y)
            for (std::uint32_t x = x0; x < std::min(x0 + w, width); ++x) at(x, y) = 0xff000000u | rgb;
    }
};

// Mixes ink into the background by coverage (0..255), as anti-aliased text is.
inline std::uint32_t blend(std::uint32_t background, std::uint32_t ink, std::uint32_t coverage) {
    std::uint32_t out = 0xff000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t b = (background >> shift) & 0xff, i = (ink >> shift) & 0xff;
        out |= ((b * (255 - coverage) + i * coverage + 127) / 255) << shift;
    }
    return out;
}

// Lines of words of glyph-like strokes inside one rectangle.
inline void drawText(Picture& p, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h,
                     std::uint32_t background, std::uint32_t ink, Lcg& rng) {
    p.fill(x0, y0, w, h, background);
    const std::uint32_t lineHeight = 30, glyph = 14;
    for (std::uint32_t line = y0 + 14; line + lineHeight < y0 + h; line += lineHeight) {
        if (rng.below(9) == 0) continue;  // a blank line between paragraphs
        const std::uint32_t indent = 16 + 28 * rng.below(4);
        const std::uint32_t end = x0 + w - 16 - (rng.below(3) == 0 ? rng.below(w / 2) : 0);
        std::uint32_t x = x0 + indent;
        while (x + glyph < end) {
            const std::uint32_t letters = 2 + rng.below(8);
            for (std::uint32_t i = 0; i < letters && x + glyph < end; ++i, x += glyph) {
                const std::uint32_t shape = rng.next();
                const bool ascender = shape & 32, descender = (shape & 64) && !ascender;
                const std::uint32_t top = ascender ? 3 : 9, bottom = descender ? 25 : 20;
                for (std::uint32_t gy = top; gy <= bottom; ++gy)
                    for (std::uint32_t gx = 1; gx < 12; ++gx) {
                        std::uint32_t cover = 0;
                        if ((shape & 1) && (gx == 3 || gx == 4)) cover = gx == 3 ? 255 : 150;
                        if ((shape & 2) && (gx == 9 || gx == 10) && gy >= 9) cover = gx == 9 ? 255 : 120;
                        if ((shape & 4) && gy == 14 && gx > 2 && gx < 11) cover = 220;
                        if ((shape & 8) && gy == 9 && gx > 3 && gx < 10) cover = std::max<std::uint32_t>(cover, 200);
                        if ((shape & 16) && gy == 20 && gx > 3 && gx < 10) cover = std::max<std::uint32_t>(cover, 230);
                        if (cover) p.at(x + gx, line + gy) = blend(background, ink, cover);
                    }
            }
            x += glyph / 2 + 2;  // the space between words
        }
    }
}

// A desktop of text: a browser with a document, a dark code editor beside it, a
// terminal, panel and title bars.
inline Picture textPicture(std::uint32_t width, std::uint32_t height) {
    Picture p{width, height, std::vector<std::uint32_t>(std::size_t(width) * height, 0xffeef0f3u)};
    Lcg rng(7);
    p.fill(0, 0, width, 36, 0x2d2d30);
    for (std::uint32_t i = 0; i < 10; ++i) p.fill(12 + i * 44, 6, 24, 24, 0x4f7fbf + i * 0x090c03);
    const std::uint32_t split = width * 11 / 20;
    p.fill(0, 36, split, 56, 0xdfe1e5);
    p.fill(120, 48, split - 240, 32, 0xffffff);
    drawText(p, 0, 92, split, height - 92, 0xffffff, 0x202124, rng);
    p.fill(split, 36, width - split, 40, 0x3c3c3c);
    drawText(p, split, 76, width - split, height * 2 / 3 - 76, 0x1e1e1e, 0xd4d4d4, rng);
    // Syntax colours: recolour some of the editor's strokes.
    for (std::uint32_t y = 76; y < height * 2 / 3; ++y)
        for (std::uint32_t x = split; x < width; ++x) {
            std::uint32_t& v = p.at(x, y);
            if (v != 0xff1e1e1eu && ((x / 97 + y / 30) % 5 == 0)) v = blend(0x1e1e1e, 0x569cd6, (v & 0xff) - 0x1e);
        }
    drawText(p, split, height * 2 / 3, width - split, height / 3, 0x0c0c0c, 0x33dd55, rng);
    return p;
}

// A photograph filling the screen: large smooth shapes, texture and sensor noise.
inline Picture photoPicture(std::uint32_t width, std::uint32_t height) {
    Picture p{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
    Lcg rng(11);
    for (std::uint32_t y = 0; y < height; ++y) {
        const double fy = double(y) / height;
        for (std::uint32_t x = 0; x < width; ++x) {
            const double fx = double(x) / width;
            const double sky = 1 - fy;
            const double hills = std::sin(fx * 9.0 + std::sin(fy * 5.0)) * std::cos(fy * 7.0 - fx * 3.0);
            const double texture = std::sin(x * 0.11 + std::sin(y * 0.05) * 3) * std::sin(y * 0.09);
            const int noise = int(rng.below(13)) - 6;
            const auto channel = [&](double v) {
                return std::uint32_t(std::clamp(int(v) + noise, 0, 255));
            };
            const std::uint32_t r = channel(90 + 70 * sky + 40 * hills + 12 * texture);
            const std::uint32_t g = channel(110 + 50 * sky + 55 * hills * fy + 10 * texture);
            const std::uint32_t b = channel(70 + 130 * sky * sky - 30 * hills + 8 * texture);
            p.at(x, y) = 0xff000000u | r << 16 | g << 8 | b;
        }
    }
    return p;
}

}  // namespace korvani::bench
