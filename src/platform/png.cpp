#include <spng.h>
#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/png.h"

namespace korvani {
namespace {

struct CtxDeleter {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxDeleter>;

bool isOpaque(const Image& image) {
    if (image.format() == PixelFormat::Xrgb32) return true;
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        const std::uint8_t* p = image.row(y);
        // A whole row at a time, with no early exit inside: the loop vectorises.
        std::uint8_t all = 0xff;
        for (std::uint32_t x = 0; x < image.width(); ++x) all &= p[x * 4 + 3];
        if (all != 0xff) return false;
    }
    return true;
}

// One row of the image in the PNG's layout: RGB for opaque pictures, else straight RGBA.
void convertRow(const Image& image, std::uint32_t y, bool opaque, std::uint8_t* out) {
    const std::uint8_t* p = image.row(y);
    const std::uint32_t w = image.width();
    if (image.format() == PixelFormat::Xrgb32) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t v;
            std::memcpy(&v, p + x * 4, 4);
            out[x * 3 + 0] = std::uint8_t(v >> 16);
            out[x * 3 + 1] = std::uint8_t(v >> 8);
            out[x * 3 + 2] = std::uint8_t(v);
        }
        return;
    }
    if (opaque) {
        for (std::uint32_t x = 0; x < w; ++x) {
            out[x * 3 + 0] = p[x * 4 + 0];
            out[x * 3 + 1] = p[x * 4 + 1];
            out[x * 3 + 2] = p[x * 4 + 2];
        }
        return;
    }
    for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint8_t a = p[x * 4 + 3];
        for (int c = 0; c < 3; ++c)
            out[x * 4 + c] = a == 0 ? 0 : std::uint8_t((p[x * 4 + c] * 255 + a / 2) / a);
        out[x * 4 + 3] = a;
    }
}

// Row stripes are deflated in parallel, each a run of raw deflate blocks that ends
// on a byte boundary (a sync flush), so that their concatenation is one deflate
// stream. Each stripe starts from the previous stripe's last 32 KB as its
// dictionary, which keeps the file about as small as one stream would be.
constexpr std::size_t kWindow = 32768;
constexpr std::size_t kMaxChunk = std::size_t(1) << 30;
constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Below this many bytes of pixels a stripe costs more in thread start than it saves.
constexpr std::size_t kMinStripeBytes = std::size_t(1) << 20;
constexpr unsigned kMaxStripes = 8;

// Scratch memory of the stripes straight from mmap: pages never written cost
// nothing, and all of it goes back to the system when freed, where the allocator
// would keep it in the worker threads' arenas and the idle program would stay large.
class Pages {
public:
    Pages() = default;
    explicit Pages(std::size_t size) {
        void* p = size ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) : MAP_FAILED;
        if (p == MAP_FAILED) return;
        data_ = static_cast<std::uint8_t*>(p);
        size_ = size;
    }
    Pages(Pages&& other) noexcept { *this = std::move(other); }
    Pages& operator=(Pages&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }
    Pages(const Pages&) = delete;
    Pages& operator=(const Pages&) = delete;
    ~Pages() {
        if (data_) munmap(data_, size_);
    }

    [[nodiscard]] std::uint8_t* data() const { return data_; }
    [[nodiscard]] std::size_t size() const { return size_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// zlib's own state of a stripe (about half a megabyte) from the same source.
voidpf pagesAlloc(voidpf, uInt items, uInt size) {
    const std::size_t bytes = std::size_t(items) * size + 16;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return Z_NULL;
    std::memcpy(p, &bytes, sizeof bytes);
    return static_cast<std::uint8_t*>(p) + 16;
}

void pagesFree(voidpf, voidpf address) {
    std::uint8_t* start = static_cast<std::uint8_t*>(address) - 16;
    std::size_t bytes;
    std::memcpy(&bytes, start, sizeof bytes);
    munmap(start, bytes);
}

struct Stripe {
    std::uint32_t first = 0, last = 0;  // rows [first, last)
    Pages buffer;
    std::size_t used = 0;  // bytes of deflate data at the start of buffer
    std::uint32_t adler = 1;
    std::size_t filteredBytes = 0;
    bool ok = false;
    bool onCaller = false;
};

void putBigEndian(std::uint8_t* out, std::uint32_t v) {
    out[0] = std::uint8_t(v >> 24);
    out[1] = std::uint8_t(v >> 16);
    out[2] = std::uint8_t(v >> 8);
    out[3] = std::uint8_t(v);
}

struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
};

void appendChunk(std::vector<std::uint8_t>& png, const char (&type)[5], std::initializer_list<Bytes> parts) {
    std::size_t length = 0;
    for (const Bytes& b : parts) length += b.size;
    std::uint8_t head[8];
    putBigEndian(head, std::uint32_t(length));
    std::memcpy(head + 4, type, 4);
    png.insert(png.end(), head, head + 8);
    uLong crc = crc32(0, head + 4, 4);
    for (const Bytes& b : parts) {
        if (!b.size) continue;
        png.insert(png.end(), b.data, b.data + b.size);
        crc = crc32_z(crc, b.data, b.size);
    }
    std::uint8_t tail[4];
    putBigEndian(tail, std::uint32_t(crc));
    png.insert(png.end(), tail, tail + 4);
}

unsigned stripeCount(const Image& image) {
    const std::size_t bytes = std::size_t(image.width()) * image.height() * 4;
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t bySize = std::max<std::size_t>(1, bytes / kMinStripeBytes);
    return unsigned(std::min<std::size_t>({threads, kMaxStripes, bySize}));
}

// Writes the filtered rows [first, last) to `out`: each row is the filter type 2
// ("up") and its bytes minus the bytes of the row above (zeros above the top row).
// Up is cheap and, on screen pictures, close to the best filter per row; the row
// above a stripe's first row is converted again, so stripes need nothing of each
// other.
class RowFilter {
public:
    RowFilter(const Image& image, bool opaque, std::size_t rowBytes)
        : image_(image), opaque_(opaque), rowBytes_(rowBytes), above_(rowBytes), current_(rowBytes) {}

    void begin(std::uint32_t row) {
        if (row == 0) {
            std::fill(above_.begin(), above_.end(), 0);
        } else {
            convertRow(image_, row - 1, opaque_, above_.data());
        }
        next_ = row;
    }

    // Appends the next row's filtered bytes (rowBytes + 1) at `out`.
    void filterNext(std::uint8_t* out) {
        convertRow(image_, next_++, opaque_, current_.data());
        out[0] = 2;
        const std::uint8_t* a = above_.data();
        const std::uint8_t* c = current_.data();
        for (std::size_t i = 0; i < rowBytes_; ++i) out[1 + i] = std::uint8_t(c[i] - a[i]);
        above_.swap(current_);
    }

private:
    const Image& image_;
    bool opaque_;
    std::size_t rowBytes_;
    std::vector<std::uint8_t> above_, current_;
    std::uint32_t next_ = 0;
};

struct DeflateEnd {
    void operator()(z_stream* z) const { deflateEnd(z); }
};

void compressStripe(const Image& image, bool opaque, std::size_t rowBytes, bool lastStripe,
                    const std::atomic<bool>* cancelled, Stripe& stripe) {
    const std::size_t filteredRow = rowBytes + 1;
    RowFilter filter(image, opaque, rowBytes);
    z_stream z{};
    z.zalloc = pagesAlloc;
    z.zfree = pagesFree;
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return;
    std::unique_ptr<z_stream, DeflateEnd> guard(&z);

    // The previous stripe's last rows, filtered as that stripe filters them.
    if (stripe.first > 0) {
        const std::uint32_t back = std::uint32_t(std::min<std::size_t>(stripe.first, (kWindow + filteredRow - 1) / filteredRow));
        std::vector<std::uint8_t> tail(back * filteredRow);
        filter.begin(stripe.first - back);
        for (std::uint32_t r = 0; r < back; ++r) filter.filterNext(tail.data() + r * filteredRow);
        const std::size_t n = std::min(kWindow, tail.size());
        if (deflateSetDictionary(&z, tail.data() + tail.size() - n, uInt(n)) != Z_OK) return;
    } else {
        filter.begin(0);
    }

    const std::size_t inputBytes = std::size_t(stripe.last - stripe.first) * filteredRow;
    const std::size_t bound = deflateBound(&z, uLong(inputBytes)) + 64;
    if (bound > std::numeric_limits<uInt>::max() / 2) return;  // no screen picture is this large
    stripe.buffer = Pages(bound);
    if (!stripe.buffer.data()) return;
    z.next_out = stripe.buffer.data();
    z.avail_out = uInt(stripe.buffer.size());
    std::uint32_t adler = 1;

    // Rows go in by batches of about 256 KB.
    const std::uint32_t batch = std::uint32_t(std::max<std::size_t>(1, (std::size_t(1) << 18) / filteredRow));
    const Pages input(std::size_t(batch) * filteredRow);
    if (!input.data()) return;
    for (std::uint32_t row = stripe.first; row < stripe.last;) {
        if (cancelled && cancelled->load(std::memory_order_relaxed)) return;
        const std::uint32_t n = std::min(batch, stripe.last - row);
        for (std::uint32_t r = 0; r < n; ++r) filter.filterNext(input.data() + r * filteredRow);
        row += n;
        const std::size_t bytes = std::size_t(n) * filteredRow;
        adler = std::uint32_t(adler32_z(adler, input.data(), bytes));
        z.next_in = input.data();
        z.avail_in = uInt(bytes);
        const int flush = row < stripe.last ? Z_NO_FLUSH : lastStripe ? Z_FINISH : Z_SYNC_FLUSH;
        while (true) {
            if (z.avail_out == 0) {
                const std::size_t used = stripe.buffer.size();
                if (used > std::numeric_limits<uInt>::max() / 2) return;
                Pages larger(used * 2);
                if (!larger.data()) return;
                std::memcpy(larger.data(), stripe.buffer.data(), used);
                stripe.buffer = std::move(larger);
                z.next_out = stripe.buffer.data() + used;
                z.avail_out = uInt(stripe.buffer.size() - used);
            }
            const int rc = deflate(&z, flush);
            if (rc == Z_STREAM_ERROR) return;
            if (flush == Z_FINISH) {
                if (rc == Z_STREAM_END) break;
                if (rc == Z_BUF_ERROR && z.avail_out > 0) return;
                continue;
            }
            // Done with the batch once its input is in and deflate left room unused:
            // then a sync flush has put out everything too.
            if (z.avail_in == 0 && z.avail_out > 0) break;
            if (rc == Z_BUF_ERROR && z.avail_out > 0) return;
        }
    }
    stripe.used = stripe.buffer.size() - z.avail_out;
    stripe.adler = adler;
    stripe.filteredBytes = inputBytes;
    stripe.ok = true;
}

std::optional<std::vector<std::uint8_t>> encodeStripes(const Image& image, unsigned stripes,
                                                       const std::atomic<bool>* cancelled) {
    if (image.isNull() || image.width() == 0 || image.height() == 0) return std::nullopt;
    const bool opaque = isOpaque(image);
    const std::size_t rowBytes = std::size_t(image.width()) * (opaque ? 3 : 4);
    // zlib counts its input in 32 bits and a batch holds at least one row.
    if (rowBytes > (std::size_t(1) << 30)) return std::nullopt;
    const std::uint32_t rows = image.height();
    const std::uint32_t count = std::clamp<std::uint32_t>(stripes, 1, rows);

    std::vector<Stripe> parts(count);
    std::vector<std::thread> workers;
    for (std::uint32_t i = 0; i < count; ++i) {
        parts[i].first = std::uint32_t(std::uint64_t(rows) * i / count);
        parts[i].last = std::uint32_t(std::uint64_t(rows) * (i + 1) / count);
    }
    for (std::uint32_t i = 1; i < count; ++i) {
        try {
            workers.emplace_back(
                [&, i] { compressStripe(image, opaque, rowBytes, i + 1 == count, cancelled, parts[i]); });
        } catch (const std::system_error&) {
            // No thread to be had: this stripe is compressed below, on this thread.
            parts[i].onCaller = true;
        }
    }
    compressStripe(image, opaque, rowBytes, count == 1, cancelled, parts[0]);
    for (std::uint32_t i = 1; i < count; ++i)
        if (parts[i].onCaller) compressStripe(image, opaque, rowBytes, i + 1 == count, cancelled, parts[i]);
    for (std::thread& worker : workers) worker.join();
    if (!std::all_of(parts.begin(), parts.end(), [](const Stripe& s) { return s.ok; })) return std::nullopt;

    // One zlib stream over all stripes: its header, the stripes' raw deflate data in
    // order, the Adler-32 of the whole filtered image.
    std::uint32_t adler = parts[0].adler;
    for (std::uint32_t i = 1; i < count; ++i)
        adler = std::uint32_t(adler32_combine(adler, parts[i].adler, z_off_t(parts[i].filteredBytes)));
    const std::uint8_t zlibHeader[2] = {0x78, 0x01};  // 32 KB window, fastest level
    std::uint8_t zlibTrailer[4];
    putBigEndian(zlibTrailer, adler);

    std::vector<std::uint8_t> png;
    std::size_t total = sizeof kSignature + 25 + 12 + sizeof zlibHeader + sizeof zlibTrailer + 12;
    for (const Stripe& s : parts) total += s.used;
    png.reserve(total + 12 * (total / kMaxChunk + 1));
    png.insert(png.end(), std::begin(kSignature), std::end(kSignature));

    std::uint8_t ihdr[13];
    putBigEndian(ihdr, image.width());
    putBigEndian(ihdr + 4, image.height());
    ihdr[8] = 8;                // bits per channel
    ihdr[9] = opaque ? 2 : 6;  // truecolour, or truecolour with alpha
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    appendChunk(png, "IHDR", {{ihdr, sizeof ihdr}});

    // IDAT chunks: the header with the first stripe, the trailer with the last.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* data = parts[i].buffer.data();
        const std::size_t size = parts[i].used;
        std::size_t at = 0;
        do {
            const std::size_t n = std::min(kMaxChunk, size - at);
            const bool first = i == 0 && at == 0, last = i + 1 == count && at + n == size;
            appendChunk(png, "IDAT",
                        {{zlibHeader, first ? sizeof zlibHeader : 0}, {data + at, n},
                         {zlibTrailer, last ? sizeof zlibTrailer : 0}});
            at += n;
        } while (at < size);
        parts[i].buffer = Pages();  // the file grows as the stripes go: no second copy at the peak
    }
    appendChunk(png, "IEND", {});
    return png;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodePNG(const Image& image, unsigned stripes) {
    return encodeStripes(image, stripes, nullptr);
}

std::optional<std::vector<std::uint8_t>> encodePNG(const Image& image) {
    if (image.isNull()) return std::nullopt;
    return encodeStripes(image, stripeCount(image), nullptr);
}

std::optional<std::vector<std::uint8_t>> encodePNG(const Image& image, const std::atomic<bool>& cancelled) {
    if (image.isNull()) return std::nullopt;
    return encodeStripes(image, stripeCount(image), &cancelled);
}

std::optional<Image> decodePNG(const std::vector<std::uint8_t>& png) {
    Ctx ctx(spng_ctx_new(0));
    if (!ctx || spng_set_png_buffer(ctx.get(), png.data(), png.size())) return std::nullopt;
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx.get(), &ihdr)) return std::nullopt;
    std::size_t size = 0;
    if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return std::nullopt;
    auto image = Image::create(ihdr.width, ihdr.height, PixelFormat::Rgba8888Premultiplied);
    if (!image || size != image->stride() * image->height()) return std::nullopt;
    if (spng_decode_image(ctx.get(), image->mutableRow(0), size, SPNG_FMT_RGBA8, 0)) return std::nullopt;
    for (std::uint32_t y = 0; y < image->height(); ++y) {
        std::uint8_t* p = image->mutableRow(y);
        for (std::uint32_t x = 0; x < image->width(); ++x) {
            const unsigned a = p[x * 4 + 3];
            for (int c = 0; c < 3; ++c) p[x * 4 + c] = std::uint8_t((p[x * 4 + c] * a + 127) / 255);
        }
    }
    return image;
}

}  // namespace korvani
