#pragma once
// The drawing the overlay and the export share: a narrow painter in flipped
// coordinates (y grows downward), the same on screen and into bitmaps.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/color.h"
#include "platform/geometry.h"
#include "platform/image.h"

namespace korvani {

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
enum class WindingRule { NonZero, EvenOdd };

// A path as plain data: the elements in order, plus how it is stroked and filled.
class Path {
public:
    enum class Op { Move, Line, Close, Rect, Oval };
    struct Element {
        Op op;
        Point p;  // Move, Line
        Rect r;   // Rect, Oval
    };

    void moveTo(Point p);
    void lineTo(Point p);
    void close();
    void addRect(const Rect& r);
    void addOval(const Rect& r);

    [[nodiscard]] static Path rect(const Rect& r) { Path p; p.addRect(r); return p; }
    [[nodiscard]] static Path oval(const Rect& r) { Path p; p.addOval(r); return p; }

    [[nodiscard]] const std::vector<Element>& elements() const { return elements_; }
    [[nodiscard]] std::size_t elementCount() const { return elements_.size(); }
    // The last point moved or drawn to; (0, 0) for an empty path.
    [[nodiscard]] Point currentPoint() const { return current_; }
    [[nodiscard]] bool isEmpty() const { return elements_.empty(); }

    double lineWidth = 1;
    LineCap lineCap = LineCap::Butt;
    LineJoin lineJoin = LineJoin::Miter;
    WindingRule windingRule = WindingRule::NonZero;

private:
    std::vector<Element> elements_;
    Point current_{};
    Point subpathStart_{};
};

enum class FontWeight { Regular, Medium, Semibold, Bold };

struct Font {
    double size = 13;
    FontWeight weight = FontWeight::Regular;
    bool monospacedDigits = false;
    friend bool operator==(const Font&, const Font&) = default;
};

enum class Interpolation { Default, None, High };
enum class CompositeMode { SourceOver, Copy };

class GraphicsContext {
public:
    virtual ~GraphicsContext() = default;

    virtual void save() = 0;
    virtual void restore() = 0;
    // Intersects the current clip with r.
    virtual void clipToRect(const Rect& r) = 0;
    virtual void translate(double dx, double dy) = 0;
    virtual void scale(double sx, double sy) = 0;

    virtual void fillPath(const Path& path, Color color) = 0;
    virtual void strokePath(const Path& path, Color color) = 0;
    virtual void fillRect(const Rect& r, Color color) = 0;
    virtual void fillRoundedRect(const Rect& r, double radius, Color color) = 0;

    // Draws the whole image stretched over dest, upright in this flipped context.
    virtual void drawImage(const Image& image, const Rect& dest, Interpolation interpolation,
                           CompositeMode mode) = 0;

    // Draws UTF-8 text with its top-left corner at `topLeft`.
    virtual void drawText(const std::string& text, Point topLeft, const Font& font, Color color) = 0;
    [[nodiscard]] virtual Size measureText(const std::string& text, const Font& font) = 0;
};

// A context over its own RGBA premultiplied sRGB pixels, origin at the top-left.
class BitmapContext : public GraphicsContext {
public:
    [[nodiscard]] virtual std::uint32_t pixelWidth() const = 0;
    [[nodiscard]] virtual std::uint32_t pixelHeight() const = 0;
    // The pixels drawn so far as an image (Rgba8888Premultiplied); none on failure.
    // Ends any drawing still in progress; the context is not to be drawn into after.
    [[nodiscard]] virtual std::optional<Image> makeImage() = 0;
};

class Graphics {
public:
    virtual ~Graphics() = default;
    // None when the platform refuses, for instance for a width or height of 0.
    [[nodiscard]] virtual std::unique_ptr<BitmapContext> createBitmapContext(std::uint32_t width,
                                                                             std::uint32_t height) = 0;
};

}  // namespace korvani
