/*
 * Turns a capture into one self-contained file and back. The file is a magic line, the length of a
 * text description, the description itself, and then the displays' PNG data one after another; the
 * description holds each picture's size, which is how the decoder finds where one ends and the
 * next begins. Writer and Reader are the two halves of the text format, and every write function
 * has a reading counterpart that must take the same fields in the same order. Decoding gives up at
 * the first value that does not fit. The selection part is written by one function for both the
 * file and the comparison text, so the two cannot drift apart.
 */
#include "app/capture_record.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/png.h"

namespace korvani {

namespace {

// Compared byte for byte, newline included. A change to the layout below needs a new number here,
// or files written before it would be read with the wrong fields.
constexpr std::string_view kMagic = "korvani-history 1\n";
// Limits far above any real capture; beyond them a file is taken as corrupt.
constexpr std::uint64_t kMaxDisplays = 64;
constexpr std::uint64_t kMaxWindows = 100000;
constexpr std::uint64_t kMaxMarks = 100000;
constexpr std::uint64_t kMaxPathElements = 10000000;
constexpr std::uint64_t kMaxText = 1 << 20;
constexpr double kMaxCoordinate = 1e7;

// Builds the description as words parted by single spaces. No space is put at the start or after a
// newline.
class Writer {
public:
    void word(std::string_view w) {
        if (!text_.empty() && text_.back() != '\n') text_ += ' ';
        text_ += w;
    }
    void number(double v) {
        // Seventeen significant digits bring a double back exactly: 0.1 is written as
        // 0.10000000000000001. fitDisplays compares frames with plain equality, so rounding here
        // would make an entry miss its own displays. The longest result is 24 characters, which
        // fits the buffer.
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.17g", v);
        word(buffer);
    }
    void whole(std::uint64_t v) { word(std::to_string(v)); }
    void rect(const Rect& r) {
        number(r.x), number(r.y), number(r.width), number(r.height);
    }
    void point(Point p) { number(p.x), number(p.y); }
    // Raw bytes after their length, on a line of their own.
    void bytes(const std::string& b) {
        // The text "a b" becomes "3", a newline, the three bytes and a newline. The length lets
        // the bytes contain spaces and newlines of their own.
        whole(b.size());
        text_ += '\n';
        text_ += b;
        text_ += '\n';
    }
    void line() { text_ += '\n'; }
    [[nodiscard]] const std::string& text() const { return text_; }

private:
    std::string text_;
};

// A cursor over text it does not own, so the text must outlive it. A failed read does not move the
// cursor back; callers drop the whole record instead of trying again.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Spaces and newlines part words alike, so line breaks matter only to bytes(). The cursor
    // stops on the separator after the word, which bytes() relies on.
    [[nodiscard]] std::optional<std::string_view> word() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n')) ++at_;
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] != ' ' && text_[at_] != '\n') ++at_;
        if (start == at_) return std::nullopt;
        return text_.substr(start, at_ - start);
    }
    bool expect(std::string_view w) { return word() == w; }
    [[nodiscard]] std::optional<std::uint64_t> whole(std::uint64_t limit) {
        const auto w = word();
        std::uint64_t v = 0;
        // The number must use up the whole word: "12x" stops at the x and "-1" at the sign, so
        // both are refused.
        if (!w || std::from_chars(w->data(), w->data() + w->size(), v).ptr != w->data() + w->size()) return {};
        if (v > limit) return std::nullopt;
        return v;
    }
    [[nodiscard]] std::optional<double> number() {
        const auto w = word();
        double v = 0;
        if (!w || std::from_chars(w->data(), w->data() + w->size(), v).ptr != w->data() + w->size()) return {};
        // from_chars also accepts "inf" and "nan", hence the separate test for finite values.
        if (!std::isfinite(v) || std::abs(v) > kMaxCoordinate) return std::nullopt;
        return v;
    }
    [[nodiscard]] std::optional<Point> point() {
        // Declarators in one declaration are evaluated left to right, so x is read before y. As
        // arguments of a single call their order would not be fixed.
        const auto x = number(), y = number();
        if (!x || !y) return std::nullopt;
        return Point{*x, *y};
    }
    [[nodiscard]] std::optional<Rect> rect() {
        const auto x = number(), y = number(), w = number(), h = number();
        if (!x || !y || !w || !h || *w < 0 || *h < 0) return std::nullopt;
        return Rect{*x, *y, *w, *h};
    }
    [[nodiscard]] std::optional<std::string> bytes() {
        const auto n = whole(kMaxText);
        // After the length the cursor must stand on its newline, and the rest must hold the n
        // bytes plus a closing newline.
        if (!n || at_ >= text_.size() || text_[at_] != '\n' || text_.size() - at_ - 1 < *n + 1) return std::nullopt;
        std::string b(text_.substr(at_ + 1, *n));
        // For "3", newline, "abc", newline read from the start, the cursor goes from 1 to 5, the
        // closing newline, which the next word() skips.
        at_ += 1 + *n;
        if (text_[at_] != '\n') return std::nullopt;
        return b;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

void writeMark(Writer& out, const Mark& mark) {
    out.word("mark");
    out.whole(std::uint64_t(mark.tool));
    out.point(mark.start);
    out.point(mark.end);
    // The flag tells "no colour" apart from a real one. Four components follow either way, so the
    // reader always finds the same number of words.
    out.whole(mark.color ? 1 : 0);
    const Color c = mark.color.value_or(Color{});
    out.number(c.r), out.number(c.g), out.number(c.b), out.number(c.a);
    if (mark.stroke) {
        const Path& path = *mark.stroke;
        out.word("stroke");
        out.number(path.lineWidth);
        out.whole(std::uint64_t(path.lineCap)), out.whole(std::uint64_t(path.lineJoin));
        out.whole(std::uint64_t(path.windingRule));
        out.whole(path.elementCount());
        // Each element carries only what its operation needs, and Close nothing but its code. The
        // switch in readPath must agree with this.
        for (const Path::Element& e : path.elements()) {
            out.whole(std::uint64_t(e.op));
            if (e.op == Path::Op::Move || e.op == Path::Op::Line) out.point(e.p);
            if (e.op == Path::Op::Rect || e.op == Path::Op::Oval) out.rect(e.r);
        }
    } else {
        out.word("nostroke");
    }
    if (mark.text) {
        out.word("text");
        out.bytes(*mark.text);
    } else {
        out.word("notext");
        out.line();
    }
}

std::optional<Path> readPath(Reader& in) {
    Path path;
    const auto width = in.number();
    // The limits are checked before the numbers are cast to the enums below.
    const auto cap = in.whole(2), join = in.whole(2), winding = in.whole(1), count = in.whole(kMaxPathElements);
    if (!width || !cap || !join || !winding || !count) return std::nullopt;
    path.lineWidth = *width;
    path.lineCap = LineCap(*cap);
    path.lineJoin = LineJoin(*join);
    path.windingRule = WindingRule(*winding);
    // Nothing is reserved from the count, so a false, huge one ends at the first missing word
    // instead of claiming memory.
    for (std::uint64_t i = 0; i < *count; ++i) {
        const auto op = in.whole(std::uint64_t(Path::Op::Oval));
        if (!op) return std::nullopt;
        switch (Path::Op(*op)) {
        case Path::Op::Move:
        case Path::Op::Line: {
            const auto p = in.point();
            if (!p) return std::nullopt;
            Path::Op(*op) == Path::Op::Move ? path.moveTo(*p) : path.lineTo(*p);
            break;
        }
        case Path::Op::Close:
            path.close();
            break;
        case Path::Op::Rect:
        case Path::Op::Oval: {
            const auto r = in.rect();
            if (!r) return std::nullopt;
            Path::Op(*op) == Path::Op::Rect ? path.addRect(*r) : path.addOval(*r);
            break;
        }
        }
    }
    return path;
}

// Starts after the word "mark", which decodeCaptureRecord has already taken.
std::optional<Mark> readMark(Reader& in) {
    Mark mark;
    const auto tool = in.whole(kToolMosaic);
    const auto start = in.point(), end = in.point();
    const auto hasColor = in.whole(1);
    const auto r = in.number(), g = in.number(), b = in.number(), a = in.number();
    // All fields are read before this one test. Reads after a failure may yield nonsense, but the
    // mark is refused as a whole, so none of it is used.
    if (!tool || *tool == kToolAdjust || !start || !end || !hasColor || !r || !g || !b || !a) return std::nullopt;
    mark.tool = std::int64_t(*tool);
    mark.start = *start;
    mark.end = *end;
    if (*hasColor) mark.color = Color::srgb(*r, *g, *b, *a);
    const auto strokeWord = in.word();
    // At the end of the text the word is none, which equals neither string and so ends in a
    // refusal.
    if (strokeWord == "stroke") {
        auto path = readPath(in);
        if (!path) return std::nullopt;
        mark.stroke = std::make_shared<Path>(std::move(*path));
    } else if (strokeWord != "nostroke") {
        return std::nullopt;
    }
    const auto textWord = in.word();
    if (textWord == "text") {
        auto text = in.bytes();
        if (!text) return std::nullopt;
        mark.text = std::move(*text);
    } else if (textWord != "notext") {
        return std::nullopt;
    }
    return mark;
}

// The rectangle is written even after "none", to keep the number of words fixed; the decoder reads
// it and drops it.
void writeSelection(Writer& out, const CaptureRecord& record) {
    out.word("selection");
    out.word(record.selected ? std::to_string(*record.selected) : "none");
    out.rect(record.selection);
    out.line();
    out.word("color");
    out.whole(record.colorIndex);
    out.line();
    out.word("marks");
    out.whole(record.marks.size());
    out.line();
    for (const Mark& mark : record.marks) writeMark(out, mark);
}

}  // namespace

Mark copyMark(const Mark& mark) {
    Mark copy = mark;
    // A plain copy would share the path through its pointer.
    if (mark.stroke) copy.stroke = std::make_shared<Path>(*mark.stroke);
    return copy;
}

std::string describeSelection(const CaptureRecord& record) {
    Writer out;
    writeSelection(out, record);
    return out.text();
}

std::optional<std::vector<std::uint8_t>> encodeCaptureRecord(const CaptureRecord& record) {
    std::vector<std::vector<std::uint8_t>> pictures;
    for (const RecordedDisplay& display : record.displays) {
        // A display without a picture is stored with size 0, and the decoder then leaves its
        // picture null.
        auto png = display.picture.isNull() ? std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{})
                                            : encodePNG(display.picture);
        if (!png) return std::nullopt;
        pictures.push_back(std::move(*png));
    }
    Writer out;
    out.word("displays");
    out.whole(record.displays.size());
    out.line();
    for (std::size_t i = 0; i < record.displays.size(); ++i) {
        const RecordedDisplay& display = record.displays[i];
        out.word("display");
        out.whole(display.screen.displayNumber);
        out.rect(display.screen.frame);
        out.number(display.screen.backingScaleFactor);
        out.whole(pictures[i].size());
        out.whole(display.windows.size());
        for (const Rect& window : display.windows) out.rect(window);
        out.line();
    }
    writeSelection(out, record);

    // The description's length comes first: a text mark may hold any bytes at all.
    const std::string head = std::string(kMagic) + std::to_string(out.text().size()) + "\n";
    // A description of 120 bytes gives the magic line, "120" and a newline, those 120 bytes, then
    // the PNG data.
    std::vector<std::uint8_t> file(head.begin(), head.end());
    file.insert(file.end(), out.text().begin(), out.text().end());
    for (const auto& png : pictures) file.insert(file.end(), png.begin(), png.end());
    return file;
}

std::optional<CaptureRecord> decodeCaptureRecord(const std::vector<std::uint8_t>& file) {
    const std::string_view all(reinterpret_cast<const char*>(file.data()), file.size());
    if (!all.starts_with(kMagic)) return std::nullopt;
    const std::size_t newline = all.find('\n', kMagic.size());
    std::size_t length = 0;
    // The order matters: the pointers are formed only once a newline is known to exist, and the
    // length is compared with what really follows it.
    if (newline == std::string_view::npos ||
        std::from_chars(all.data() + kMagic.size(), all.data() + newline, length).ptr != all.data() + newline ||
        newline == kMagic.size() || length > all.size() - newline - 1)
        return std::nullopt;
    // The reader sees the description alone, so no field can run on into the picture bytes.
    Reader in(all.substr(newline + 1, length));

    CaptureRecord record;
    std::vector<std::uint64_t> pictureSizes;
    if (!in.expect("displays")) return std::nullopt;
    const auto displays = in.whole(kMaxDisplays);
    if (!displays || *displays == 0) return std::nullopt;
    for (std::uint64_t i = 0; i < *displays; ++i) {
        RecordedDisplay display;
        if (!in.expect("display")) return std::nullopt;
        const auto number = in.whole(UINT32_MAX);
        const auto frame = in.rect();
        const auto scale = in.number();
        // No picture can be larger than the file that holds it.
        const auto size = in.whole(file.size());
        const auto windows = in.whole(kMaxWindows);
        if (!number || !frame || !scale || !(*scale > 0) || !size || !windows) return std::nullopt;
        display.screen = Screen{std::uint32_t(*number), *frame, *scale};
        for (std::uint64_t w = 0; w < *windows; ++w) {
            const auto window = in.rect();
            if (!window) return std::nullopt;
            display.windows.push_back(*window);
        }
        pictureSizes.push_back(*size);
        record.displays.push_back(std::move(display));
    }
    if (!in.expect("selection")) return std::nullopt;
    const auto selectedWord = in.word();
    const auto selection = in.rect();
    if (!selectedWord || !selection) return std::nullopt;
    // With two displays only 0 and 1 pass. showRecord indexes `displays` with this value and
    // relies on the check.
    if (*selectedWord != "none") {
        std::size_t index = 0;
        const auto parsed = std::from_chars(selectedWord->data(), selectedWord->data() + selectedWord->size(), index);
        if (parsed.ptr != selectedWord->data() + selectedWord->size() || index >= record.displays.size())
            return std::nullopt;
        record.selected = index;
        record.selection = *selection;
    }
    if (!in.expect("color")) return std::nullopt;
    const auto color = in.whole(kMaxMarks);
    if (!in.expect("marks") || !color) return std::nullopt;
    record.colorIndex = *color;
    const auto marks = in.whole(kMaxMarks);
    if (!marks) return std::nullopt;
    for (std::uint64_t i = 0; i < *marks; ++i) {
        if (!in.expect("mark")) return std::nullopt;
        auto mark = readMark(in);
        if (!mark) return std::nullopt;
        record.marks.push_back(std::move(*mark));
    }
    if (in.word()) return std::nullopt;  // nothing may follow the marks

    // The magic line takes 18 bytes, so with "120" after it the newline is at 21, the description
    // starts at 22 and the pictures at 142.
    std::size_t at = newline + 1 + length;
    for (std::size_t i = 0; i < record.displays.size(); ++i) {
        // `at` never passes the end of the file, by the length check above and by this one, so the
        // subtraction cannot wrap.
        if (file.size() - at < pictureSizes[i]) return std::nullopt;
        if (pictureSizes[i] > 0) {
            auto picture = decodePNG(std::vector<std::uint8_t>(file.begin() + std::ptrdiff_t(at),
                                                               file.begin() + std::ptrdiff_t(at + pictureSizes[i])));
            if (!picture) return std::nullopt;
            record.displays[i].picture = std::move(*picture);
        }
        at += pictureSizes[i];
    }
    // Bytes left over after the last picture make the file invalid too.
    if (at != file.size()) return std::nullopt;
    return record;
}

bool fitDisplays(CaptureRecord& record, const std::vector<Screen>& screens) {
    if (record.displays.size() != screens.size()) return false;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const Screen& then = record.displays[i].screen;
        if (then.frame != screens[i].frame || then.backingScaleFactor != screens[i].backingScaleFactor) return false;
    }
    // A second loop, so that a record that does not fit is left exactly as it was.
    for (std::size_t i = 0; i < screens.size(); ++i) record.displays[i].screen.displayNumber = screens[i].displayNumber;
    return true;
}

}  // namespace korvani
