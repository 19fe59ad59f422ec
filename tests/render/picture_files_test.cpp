// The memory file behind a picture's pixels is found from any address inside its
// mapping, for a span that stays inside it, and only while it is remembered; the
// descriptor handed out is the same file (what is written through the mapping reads
// back through it), so the compositor can be given the picture without a copy.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/descriptor.h"
#include "platform/wayland/picture_files.h"

namespace korvani {
namespace {

constexpr std::size_t kSize = 3 * 4096;

struct MappedFile {
    Descriptor file{::memfd_create("picture-files-test", MFD_CLOEXEC)};
    std::uint8_t* base = nullptr;

    MappedFile() {
        if (!file || ::ftruncate(file.get(), kSize) != 0) return;
        void* at = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
        if (at != MAP_FAILED) base = static_cast<std::uint8_t*>(at);
    }
    ~MappedFile() {
        if (base) ::munmap(base, kSize);
    }
};

// The file found for `bytes` bytes at `at`, checked to be `in`'s at offset `from`.
void expectFileOf(const MappedFile& in, std::size_t from, std::size_t bytes) {
    const std::optional<wayland::PictureFile> found = wayland::pictureFileOf(in.base + from, bytes);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size, kSize);
    EXPECT_EQ(found->offset, from);
    // The same file: a byte written through the mapping reads back through it.
    in.base[from] = std::uint8_t(0x5a + from % 7);
    std::uint8_t back = 0;
    ASSERT_EQ(::pread(found->file.get(), &back, 1, off_t(from)), 1);
    EXPECT_EQ(back, in.base[from]);
    EXPECT_NE(found->file.get(), in.file.get());
}

TEST(PictureFiles, AnySpanInsideARememberedMappingFindsItsFileAndOffset) {
    MappedFile a;
    ASSERT_TRUE(a.base);
    wayland::rememberPictureFile(a.base, kSize, a.file.get());
    struct Case {
        const char* name;
        std::size_t from, bytes;
        bool found;
    };
    const Case cases[] = {
        {"the whole mapping", 0, kSize, true},
        {"rows from inside to the end", 4096 + 16, kSize - 4096 - 16, true},
        {"the last byte", kSize - 1, 1, true},
        {"running one byte past the end", 4096, kSize - 4096 + 1, false},
        {"from the end on", kSize, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.found)
            expectFileOf(a, c.from, c.bytes);
        else
            EXPECT_FALSE(wayland::pictureFileOf(a.base + c.from, c.bytes));
    }
    wayland::forgetPictureFile(a.base);
    EXPECT_FALSE(wayland::pictureFileOf(a.base, 1)) << "a forgotten mapping is not found";
}

TEST(PictureFiles, EachOfSeveralMappingsFindsItsOwnFileUntilForgotten) {
    MappedFile a, b;
    ASSERT_TRUE(a.base && b.base);
    wayland::rememberPictureFile(a.base, kSize, a.file.get());
    wayland::rememberPictureFile(b.base, kSize, b.file.get());
    expectFileOf(a, 100, 200);
    expectFileOf(b, 100, 200);
    wayland::forgetPictureFile(a.base);
    EXPECT_FALSE(wayland::pictureFileOf(a.base + 100, 200));
    expectFileOf(b, 100, 200);
    wayland::forgetPictureFile(b.base);
    EXPECT_FALSE(wayland::pictureFileOf(b.base + 100, 200));
}

TEST(PictureFiles, PixelsOutsideEveryMappingHaveNoFile) {
    std::uint8_t onTheStack[64] = {};
    EXPECT_FALSE(wayland::pictureFileOf(onTheStack, sizeof onTheStack));
}

}  // namespace
}  // namespace korvani
