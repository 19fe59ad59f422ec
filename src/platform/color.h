/*
 * Builds colours as plain constexpr values, so palettes and accents can be compile-time constants;
 * the factories store components as given, without clamping them.
 */
#pragma once

namespace korvani {

// sRGB components and alpha, each in [0, 1], not premultiplied.
struct Color {
    double r = 0, g = 0, b = 0, a = 1;
    [[nodiscard]] static constexpr Color srgb(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    [[nodiscard]] static constexpr Color grey(double w, double a = 1) { return {w, w, w, a}; }
    [[nodiscard]] static constexpr Color white() { return {1, 1, 1, 1}; }
    [[nodiscard]] static constexpr Color black() { return {0, 0, 0, 1}; }
    [[nodiscard]] static constexpr Color darkGray() { return grey(1.0 / 3.0); }
    // Compares the doubles exactly, so colours that differ only by rounding are unequal.
    friend bool operator==(const Color&, const Color&) = default;
};

inline constexpr Color kAccentGreen = Color::srgb(0.05, 0.83, 0.45, 1);

}  // namespace korvani
