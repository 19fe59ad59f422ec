// The portal's PNG decoded straight into the outputs' pictures: for every filter,
// both colour types, odd sizes and image data in many chunks, each output's pixels
// are exactly those Qt's reader and the cut by layout give. Other kinds of PNG are
// left to Qt, and damaged ones give no picture.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QRect>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/qt_image.h"
#include "platform/wayland/png_parts.h"
#include "platform/wayland/portal_picture.h"

namespace korvani {
namespace {

using namespace wayland;
using Bytes = std::vector<std::uint8_t>;

// ---- a small PNG writer with every choice open --------------------------------

void putBigEndian(Bytes& out, std::uint32_t v) {
    // PNG stores its numbers with the highest byte first: 0x0b13 is written as 00 00 0b 13.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

// The length counts the body alone, while the checksum covers the type and the body but not the
// length. That is why start is taken after the length is written. A chunk with an empty body, such
// as IEND, is 12 bytes long.
void putChunk(Bytes& out, const char* type, const Bytes& body) {
    putBigEndian(out, std::uint32_t(body.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    putBigEndian(out, std::uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// Picks whichever of left, above and upper left lies nearest to a + b - c. For a = 10, b = 20, c =
// 10 the estimate is 20, so b wins. In a tie a goes before b and b before c; a decoder with
// another order would give wrong pixels.
int paethPredictor(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Each row filtered with filters[row % size], straight from the format's definition.
Bytes filtered(const Bytes& samples, int width, int height, int bpp, const std::vector<int>& filters) {
    // Filters work on bytes, not pixels, so a row is width times bpp bytes long, and each row
    // grows by one leading byte that names its filter.
    const int n = width * bpp;
    Bytes out;
    for (int y = 0; y < height; ++y) {
        const int filter = filters[std::size_t(y) % filters.size()];
        out.push_back(std::uint8_t(filter));
        // Neighbours left of the row or above the first row count as 0, as the format demands. The
        // decoder has to treat the first pixel and the first row in the same way.
        const auto at = [&](int row, int i) { return row < 0 || i < 0 ? 0 : int(samples[std::size_t(row * n + i)]); };
        for (int i = 0; i < n; ++i) {
            const int x = at(y, i), a = at(y, i - bpp), b = at(y - 1, i), c = at(y - 1, i - bpp);
            // A number outside 1 to 4 predicts 0 but is still written in front of the row. This
            // lets a case make a file with filter 5, which does not exist.
            const int predicted = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2
                                : filter == 4 ? paethPredictor(a, b, c) : 0;
            // The difference wraps at 256: a sample of 5 with a prediction of 10 is stored as 251,
            // and adding 10 again gives 261, which is 5 in a byte.
            out.push_back(std::uint8_t(x - predicted));
        }
    }
    return out;
}

// The defaults describe a plain file: 8 bits a sample, RGB, no filter and one IDAT chunk. Cases
// name only what they change, and designated initialisers must follow the order of the fields
// here.
struct Writer {
    int width = 0, height = 0;
    bool alpha = false;
    std::vector<int> filters = {0};
    int pieces = 1;      // IDAT chunks the stream is split into
    Bytes before = {};   // chunks as written between IHDR and IDAT
    Bytes between = {};  // chunks as written after the first IDAT
    // The header still tells the full height, so the data ends too early for it.
    int rowsShort = 0;   // rows left out of the stream
    // Both go into the header only. The samples are still written as 8-bit rows from top to
    // bottom, so a file with other values here suits checks of the header, not of pixels.
    std::uint8_t depth = 8, interlace = 0;
};

// Noise and runs of equal bytes in some channels, a gradient in one: every
// filter's branches are taken, the Paeth predictor's ties among them.
Bytes samplesOf(int width, int height, bool alpha, std::uint32_t seed) {
    const int bpp = alpha ? 4 : 3;
    Bytes s(std::size_t(width * height * bpp));
    std::uint32_t state = seed;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < bpp; ++c) {
                // A fixed sequence from the seed, wrapping at 32 bits, gives the same picture in
                // every run.
                state = state * 1664525u + 1013904223u;
                // The top four bits choose: 0 to 4 give 255, 5 and 6 give 0, and the rest take
                // eight bits of noise. The frequent equal bytes bring about ties between
                // neighbours; the second channel gets the gradient instead.
                const std::uint8_t noise = (state >> 28) < 5 ? 255 : (state >> 28) < 7 ? 0 : std::uint8_t(state >> 20);
                s[std::size_t((y * width + x) * bpp + c)] = c == 1 ? std::uint8_t((x - y) * 9 + int(seed)) : noise;
            }
    return s;
}

Bytes write(const Writer& w, const Bytes& samples) {
    const int bpp = w.alpha ? 4 : 3;
    // The missing rows are left out before compression, so the stream itself is whole and ends
    // properly; only its length disagrees with the header.
    const Bytes raw = filtered(samples, w.width, w.height - w.rowsShort, bpp, w.filters);
    // The size goes in as the room available and comes back as the bytes used, so the buffer is
    // cut down after the call.
    uLongf size = compressBound(uLong(raw.size()));
    Bytes stream(size);
    // An expectation is used here, as a fatal assertion needs a function that returns nothing.
    EXPECT_EQ(compress2(stream.data(), &size, raw.data(), uLong(raw.size()), 6), Z_OK);
    stream.resize(size);

    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    putBigEndian(header, std::uint32_t(w.width));
    putBigEndian(header, std::uint32_t(w.height));
    // After width and height come depth, colour type (6 with alpha, 2 without), compression,
    // filter method and interlace, which makes 13 bytes.
    header.insert(header.end(), {w.depth, std::uint8_t(w.alpha ? 6 : 2), 0, 0, w.interlace});
    putChunk(png, "IHDR", header);
    png.insert(png.end(), w.before.begin(), w.before.end());
    // Rounded up, so the pieces together hold the whole stream. 100 bytes in 9 pieces make chunks
    // of 12 and a last one of 4. A very short stream runs out early, and the clamping below then
    // leaves empty chunks at the end.
    const std::size_t piece = stream.size() / std::size_t(w.pieces) + 1;
    for (int i = 0; i < w.pieces; ++i) {
        const std::size_t from = std::min(stream.size(), std::size_t(i) * piece);
        putChunk(png, "IDAT", Bytes(stream.begin() + std::ptrdiff_t(from),
                                    stream.begin() + std::ptrdiff_t(std::min(stream.size(), from + piece))));
        // Whatever is put in here splits the image data into two runs when there are at least two
        // pieces.
        if (i == 0) png.insert(png.end(), w.between.begin(), w.between.end());
    }
    putChunk(png, "IEND", {});
    return png;
}

// Makes a finished chunk with its checksum, for the before and between fields of a Writer.
Bytes chunk(const char* type, const Bytes& body) {
    Bytes out;
    putChunk(out, type, body);
    return out;
}

// ---- the reference -------------------------------------------------------------

QImage qtReads(const Bytes& png) { return QImage::fromData(png.data(), int(png.size())); }

// Every output's picture equals what Qt's reader and splitComposite make of the file.
void expectQtsPixels(const Bytes& png, const std::vector<OutputPlacement>& outputs, PngMemory memory = {}) {
    // The expected side goes by way of Qt's whole picture and the cut, the other side through the
    // decoder under test, and they meet only in the comparison. Without a third argument the
    // decoder is given no memory made ready.
    const QImage whole = qtReads(png);
    ASSERT_FALSE(whole.isNull()) << "Qt reads no picture from the file made for the case";
    const auto expected = splitComposite(whole, outputs);
    const PortalPictures got = decodePortalPicture(png, outputs, std::move(memory));
    ASSERT_FALSE(got.fault);
    // Equal counts, together with finding each expected number below, mean that both sides have
    // the same outputs and none extra.
    ASSERT_EQ(got.pictures.size(), expected.size());
    for (const auto& [number, want] : expected) {
        SCOPED_TRACE("output " + std::to_string(number));
        ASSERT_TRUE(got.pictures.count(number));
        const QImage mine = qt::toQImage(got.pictures.at(number));
        // The sizes must agree before the loops start, because they run over the expected picture
        // and read the same places in the other.
        ASSERT_EQ(mine.size(), want.size());
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x)
                ASSERT_EQ(mine.pixel(x, y), want.pixel(x, y)) << "at " << x << "," << y;
    }
}

// One output, number 1, at scale 1 and exactly as large as the picture, so the cut changes nothing
// and the decoding alone is tested.
std::vector<OutputPlacement> wholePicture(int width, int height) { return {{1, QRect(0, 0, width, height), 1}}; }

TEST(PortalPng, EveryFilterAndColourTypeGivesQtsPixelsExactly) {
    struct Case {
        const char* name;
        Writer writer;
    };
    // The filter list repeats down the rows: {2, 4} gives Up on even rows and Paeth on odd ones.
    // Starting with Up, Average or Paeth tests the row that has nothing above it, and a width of 1
    // leaves every pixel without a left neighbour.
    const Case cases[] = {
        {"RGB, no filter", {.width = 17, .height = 9}},
        {"RGB, Sub", {.width = 17, .height = 9, .filters = {1}}},
        {"RGB, Up", {.width = 17, .height = 9, .filters = {2}}},
        {"RGB, Average", {.width = 17, .height = 9, .filters = {3}}},
        {"RGB, Paeth", {.width = 33, .height = 17, .filters = {4}}},
        {"RGBA, every filter row by row", {.width = 23, .height = 11, .alpha = true, .filters = {0, 1, 2, 3, 4, 4, 3, 2, 1}}},
        {"RGB, every filter, odd width above 16 bytes a row", {.width = 45, .height = 13, .filters = {4, 2, 3, 1, 0}}},
        {"one pixel", {.width = 1, .height = 1, .filters = {4}}},
        {"one column", {.width = 1, .height = 12, .alpha = true, .filters = {2, 3, 4, 1}}},
        {"one row", {.width = 31, .height = 1, .filters = {3}}},
        {"image data in many chunks, an empty one among them", {.width = 29, .height = 19, .filters = {2, 4}, .pieces = 9}},
        {"text and resolution chunks first",
         {.width = 8, .height = 8, .filters = {1, 4},
          .before = [] {
              Bytes b = chunk("tEXt", Bytes{'S', 'o', 'f', 't', 'w', 'a', 'r', 'e', 0, 'x'});
              const Bytes phys = chunk("pHYs", Bytes{0, 0, 0x0b, 0x13, 0, 0, 0x0b, 0x13, 1});
              b.insert(b.end(), phys.begin(), phys.end());
              return b;
          }()}},
    };
    std::uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes samples = samplesOf(c.writer.width, c.writer.height, c.writer.alpha, seed++);
        const Bytes png = write(c.writer, samples);
        PngFile file;
        // The portal decoder hands a file it finds unusual to Qt. Qt would then be compared with
        // itself and the case would always pass, so the file must be one that this reader takes.
        ASSERT_EQ(readPng(png, file), PngOutcome::Decoded) << "left to Qt: the case would test nothing";

        // The writer itself is checked against Qt: the samples come back as written.
        const QImage qt = qtReads(png);
        ASSERT_EQ(qt.size(), QSize(c.writer.width, c.writer.height));
        const int bpp = c.writer.alpha ? 4 : 3;
        for (int y = 0; y < qt.height(); ++y)
            for (int x = 0; x < qt.width(); ++x) {
                const std::uint8_t* s = samples.data() + (y * qt.width() + x) * bpp;
                // Without alpha in the file, Qt is expected to report the pixel as fully opaque.
                ASSERT_EQ(qt.pixel(x, y), qRgba(s[0], s[1], s[2], bpp == 4 ? s[3] : 255)) << x << "," << y;
            }
        // The decoder is compared with Qt only after Qt has been shown to read the samples as
        // written, so a difference here points to the decoder and not to the writer.
        expectQtsPixels(png, wholePicture(c.writer.width, c.writer.height));
    }
}

TEST(PortalPng, EachOutputGetsItsPartAndAWholeUpscaleIsAveragedAsQtsCutDoes) {
    // As the portal writes several outputs: side by side and stacked, at negative
    // origins, a scale-1 output beside a scale-2 one (its part upscaled twice, then
    // averaged back), and a layout the picture does not fill to the last pixel.
    struct Case {
        const char* name;
        QSize picture;
        bool alpha;
        std::vector<OutputPlacement> outputs;
    };
    // The picture's size over the layout's gives one common scale. In the second case the layout
    // is 33 x 11 and the picture 66 x 22, so the scale-1 output has 26 x 22 pixels averaged to 13
    // x 11. With the negative origin, the lower output starts at pixel (0, 40), twice its distance
    // from the layout's corner. In the 1.75 case the inner edge falls at 61.25 pixels and has to
    // be rounded.
    const Case cases[] = {
        {"two side by side", {40, 12}, false, {{1, QRect(0, 0, 25, 12), 1}, {2, QRect(25, 0, 15, 12), 1}}},
        {"2 beside 1", {66, 22}, true, {{1, QRect(0, 0, 20, 11), 2}, {2, QRect(20, 0, 13, 11), 1}}},
        {"2 beside 1 at a negative origin, below it",
         {42, 62},
         false,
         {{1, QRect(-21, -20, 21, 20), 2}, {2, QRect(-21, 0, 11, 11), 1}}},
        {"1.75 told as 2 beside 1, its edge rounded",
         {133, 35},
         true,
         {{1, QRect(0, 0, 35, 20), 2}, {2, QRect(35, 0, 41, 20), 1}}},
        {"three outputs, one taller", {90, 40}, false,
         {{1, QRect(0, 0, 30, 40), 1}, {2, QRect(30, 0, 30, 20), 1}, {3, QRect(60, 0, 30, 40), 1}}},
    };
    std::uint32_t seed = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Writer writer{.width = c.picture.width(), .height = c.picture.height(), .alpha = c.alpha,
                            .filters = {4, 2, 1, 3, 0}, .pieces = 3};
        const Bytes png = write(writer, samplesOf(writer.width, writer.height, c.alpha, seed++));
        expectQtsPixels(png, c.outputs);
        // Memory made ready for the picture the layout leads one to expect; where the
        // picture has another size (a fractional scale), it is not used.
        SCOPED_TRACE("into memory made ready");
        // The same file is decoded a second time, so memory supplied by the caller must not change
        // a pixel, whether or not it fits.
        expectQtsPixels(png, c.outputs, readyForPortalPicture(c.outputs));
    }
    // 30 x 30 against a layout of 40 x 20 would need a scale of 0.75 across and 1.5 down. The PNG
    // is sound, so the fault has to name the layout and not the picture.
    const Writer wrong{.width = 30, .height = 30};
    const Bytes png = write(wrong, samplesOf(30, 30, false, 3));
    EXPECT_EQ(decodePortalPicture(png, {{1, QRect(0, 0, 40, 20), 1}}).fault, PictureFault::NotTheLayout);
}

TEST(PortalPng, OtherKindsOfPngGoToQtWithTheSamePixels) {
    struct Case {
        const char* name;
        std::function<QImage()> picture;
    };
    const auto noise = [](QImage image) {
        std::uint32_t state = 9;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                state = state * 1664525u + 1013904223u;
                // For an indexed image setPixel takes a place in the colour table, hence the
                // remainder by 4 for the four colours set below. Other formats take a colour.
                image.setPixel(x, y, image.format() == QImage::Format_Indexed8 ? (state >> 24) % 4 : state >> 8);
            }
        return image;
    };
    const Case cases[] = {
        {"grey", [&] { return noise(QImage(13, 7, QImage::Format_Grayscale8)); }},
        {"palette",
         [&] {
             QImage i(13, 7, QImage::Format_Indexed8);
             i.setColorTable({qRgb(1, 2, 3), qRgb(200, 10, 60), qRgb(0, 255, 0), qRgb(90, 90, 250)});
             return noise(i);
         }},
        {"16 bits a sample", [&] { return noise(QImage(13, 7, QImage::Format_RGB32)).convertToFormat(QImage::Format_RGBX64); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = c.picture();
        QByteArray encoded;
        {
            // The inner block ends the buffer's life before the encoded bytes are copied out.
            QBuffer buffer(&encoded);
            buffer.open(QIODevice::WriteOnly);
            ASSERT_TRUE(image.save(&buffer, "PNG"));
        }
        const Bytes png(encoded.begin(), encoded.end());
        PngFile file;
        // Unusual is no failure: it means that this reader leaves the file to Qt. The line after
        // it checks that the portal's pictures still come out right that way.
        EXPECT_EQ(readPng(png, file), PngOutcome::Unusual);
        expectQtsPixels(png, wholePicture(13, 7));
    }
    // Kinds told by the header or a chunk alone.
    const Bytes samples = samplesOf(6, 4, false, 4);
    struct Marked {
        const char* name;
        Writer writer;
    };
    const Marked marked[] = {
        {"interlaced", {.width = 6, .height = 4, .interlace = 1}},
        {"16 bits told in the header", {.width = 6, .height = 4, .depth = 16}},
        {"gamma", {.width = 6, .height = 4, .before = chunk("gAMA", {0, 0, 0xb1, 0x8f})}},
        {"transparent colour", {.width = 6, .height = 4, .before = chunk("tRNS", {0, 1, 0, 2, 0, 3})}},
        {"image data in two runs",
         {.width = 6, .height = 4, .pieces = 2, .between = chunk("tEXt", {'a', 0, 'b'})}},
        {"a damaged ancillary chunk, which Qt skips",
         {.width = 6, .height = 4, .before = [] {
              Bytes b = chunk("tEXt", {'a', 0, 'b'});
              // The last byte of a chunk belongs to its checksum. The length and type stay right,
              // so the damage shows only when the checksum is compared.
              b.back() ^= 1;
              return b;
          }()}},
    };
    for (const Marked& m : marked) {
        SCOPED_TRACE(m.name);
        PngFile file;
        EXPECT_EQ(readPng(write(m.writer, samples), file), PngOutcome::Unusual);
    }
    PngFile other;
    EXPECT_EQ(readPng(Bytes{'G', 'I', 'F', '8', '9', 'a'}, other), PngOutcome::Unusual)
        << "not a PNG: perhaps another format Qt reads";
}

TEST(PortalPng, ADamagedPngGivesNoPicture) {
    // Two pieces, so that damage to the first IDAT chunk leaves another intact one behind it.
    const Writer writer{.width = 21, .height = 10, .filters = {2, 4}, .pieces = 2};
    const Bytes good = write(writer, samplesOf(21, 10, false, 8));
    // Where the IDAT chunks are: after the signature and IHDR (8 + 25 bytes).
    const std::size_t firstData = 33;
    // The first byte is widened to unsigned before the shift by 24, since a byte of 128 or more
    // would otherwise reach the sign bit of an int. The length is read from the file because it
    // depends on how well the data compressed.
    const std::uint32_t firstLength = std::uint32_t(good[firstData]) << 24 | good[firstData + 1] << 16 |
                                      good[firstData + 2] << 8 | good[firstData + 3];
    // Works on a copy, so each case has its own damage alone and the good file stays whole for the
    // check before the loop.
    const auto changed = [&](const std::function<void(Bytes&)>& change) {
        Bytes b = good;
        change(b);
        return b;
    };
    // A compressed byte changed, with the chunk's checksum made right again.
    const auto corrupt = [&](Bytes& b) {
        // Skips the chunk's four length and four type bytes and flips bits in the middle of the
        // compressed data.
        b[firstData + 8 + firstLength / 2] ^= 0x5a;
        // The checksum starts at the type, hence four bytes further on and four more than the
        // data. With it made right again, only the decompression can notice the change.
        const std::uint32_t crc = std::uint32_t(crc32(0, b.data() + firstData + 4, uInt(firstLength + 4)));
        for (int i = 0; i < 4; ++i) b[firstData + 8 + firstLength + std::size_t(i)] = std::uint8_t(crc >> (24 - 8 * i));
    };
    struct Case {
        const char* name;
        Bytes png;
    };
    // Positions follow from the chunk layout. IHDR's checksum begins at 8 + 4 + 4 + 13 = 29, the
    // last 12 bytes are the empty IEND chunk, and 0x7f as the highest length byte claims some two
    // billion bytes. With three rows short, 7 of the 10 rows are present.
    const Case cases[] = {
        {"cut in the image data", Bytes(good.begin(), good.begin() + std::ptrdiff_t(firstData + 20))},
        {"cut before IEND", Bytes(good.begin(), good.end() - 12)},
        {"only the header", Bytes(good.begin(), good.begin() + std::ptrdiff_t(firstData))},
        {"signature alone", Bytes(good.begin(), good.begin() + 8)},
        {"image data's checksum wrong", changed([&](Bytes& b) { b[firstData + 8 + firstLength] ^= 1; })},
        {"header's checksum wrong", changed([](Bytes& b) { b[29] ^= 0x80; })},
        {"a chunk longer than the file", changed([&](Bytes& b) { b[firstData] = 0x7f; })},
        {"compressed data corrupt", changed(corrupt)},
        {"rows missing from the data", write({.width = 21, .height = 10, .filters = {2}, .rowsShort = 3},
                                             samplesOf(21, 10, false, 8))},
        {"no image data", [] {
             // The checksums are right and the header is valid, so the missing IDAT is the only
             // thing wrong with the PNG.
             Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
             putChunk(b, "IHDR", {0, 0, 0, 4, 0, 0, 0, 4, 8, 2, 0, 0, 0});
             putChunk(b, "IEND", {});
             return b;
         }()},
        {"zero width", [] {
             Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
             putChunk(b, "IHDR", {0, 0, 0, 0, 0, 0, 0, 4, 8, 2, 0, 0, 0});
             putChunk(b, "IEND", {});
             return b;
         }()},
        {"a filter that does not exist", write({.width = 21, .height = 10, .filters = {2, 5}}, samplesOf(21, 10, false, 8))},
    };
    // The layout stays 21 x 10 for the small hand-made files too. They must still be reported as
    // no picture, not as a picture that does not fit the layout.
    const std::vector<OutputPlacement> outputs = wholePicture(21, 10);
    // Shows that the failures below come from the damage and not from the writer or the layout.
    ASSERT_FALSE(decodePortalPicture(good, outputs).fault) << "the undamaged file must decode";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PortalPictures got = decodePortalPicture(c.png, outputs);
        EXPECT_EQ(got.fault, PictureFault::NoPicture);
        // Even where the first rows could be decoded before the damage was met, no partly filled
        // picture may come out.
        EXPECT_TRUE(got.pictures.empty());
    }
}

}  // namespace
}  // namespace korvani
