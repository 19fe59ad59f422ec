// The capture history on disk: the file's format read back exactly or refused whole,
// and the folder kept under the image store's rules.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/capture_record.h"
#include "platform/fake/fake_platform.h"
#include "platform/png.h"
#include "store/history_store.h"
#include "store/image_store.h"
#include "support/temp_dir.h"

namespace korvani {
namespace {

namespace fs = std::filesystem;

// Builds one capture record that exercises each kind of mark, encodes it, and checks that decoding
// gives the same record back or refuses an altered copy. The edited files all start from that one
// good encoding, so each case differs from an accepted file by a known change. The folder tests
// treat entries as opaque bytes and work through a fixture that points the store at a temporary
// root. Listing is not a pure read there: it also deletes expired entries, so the order of reading
// and listing matters.
Mark markOf(std::int64_t tool, Point start, Point end, std::optional<Color> color = kAnnotationColors[0]) {
    Mark m;
    m.tool = tool;
    m.start = start;
    m.end = end;
    m.color = color;
    return m;
}

// Two displays, the second with a picture whose pixels all differ, a selection
// on it with one mark of each kind (a text holding bytes that look like the file's
// own words and a newline).
CaptureRecord sampleRecord() {
    CaptureRecord r;
    // 40 by 30 points at scale 2 need an 80 by 60 pixel picture. The two window frames are there
    // so that a list with contents is compared as well as the empty one of the second display.
    r.displays.push_back({{7, {0, 0, 40, 30}, 2}, fake::solidImage(80, 60, 0x102030), {{1, 2, 10, 12}, {0, 0, 40, 30}}});
    auto picture = Image::create(32, 24, PixelFormat::Xrgb32);
    // No channel overflows: red reaches 31 * 7 = 217, green 23 * 9 = 207 and blue at most 31. Red
    // alone gives x and green alone gives y, so a swapped row or column shows up in the
    // comparison.
    for (std::uint32_t y = 0; y < 24; ++y)
        for (std::uint32_t x = 0; x < 32; ++x)
            reinterpret_cast<std::uint32_t*>(picture->mutableRow(y))[x] = 0xff000000u | (x * 7) << 16 | (y * 9) << 8 | (x ^ y);
    // The origin is negative and fractional on purpose, so the frame survives only if sign and
    // fraction are both written.
    r.displays.push_back({{9, {40, -6.5, 32, 24}, 1}, *picture, {}});
    // An index into displays, counted from 0, not a display number: with two displays 1 is the
    // last valid value, which is why "selection 2" is refused further down.
    r.selected = 1;
    r.selection = {2.5, 3, 20, 15};
    r.marks.push_back(markOf(kToolRectangle, {3, 4}, {10, 11}));
    r.marks.push_back(markOf(kToolEllipse, {4, 4}, {9.25, 8}, Color::srgb(0.1, 0.2, 0.3, 0.4)));
    r.marks.push_back(markOf(kToolArrow, {12, 3}, {5, 14}));
    Mark pen = markOf(kToolPen, {5, 5}, {7, 9});
    // Only the pen mark gets a stroke. The others keep a null pointer, so both the present and the
    // absent form are written.
    pen.stroke = std::make_shared<Path>();
    pen.stroke->moveTo({5, 5});
    pen.stroke->lineTo({6, 7.125});
    pen.stroke->lineTo({7, 9});
    pen.stroke->lineWidth = 3;
    pen.stroke->lineCap = LineCap::Round;
    pen.stroke->lineJoin = LineJoin::Round;
    r.marks.push_back(pen);
    Mark text = markOf(kToolText, {6, 6}, {6, 6}, Color::white());
    // The text can only be read back by its byte count: a reader that stopped at a newline, or
    // looked for the next "mark", would end inside it.
    text.text = "标注 3\nmarks 1 mark\n";
    r.marks.push_back(text);
    // nullopt has to be passed explicitly, because leaving the argument out would give the mark
    // the first palette colour.
    r.marks.push_back(markOf(kToolMosaic, {2, 2}, {8, 8}, std::nullopt));
    r.colorIndex = 3;
    return r;
}

void expectSameRecord(const CaptureRecord& a, const CaptureRecord& b) {
    // The size assertions guard the indexing below them. A failed ASSERT leaves only this helper,
    // so the calling test carries on with its next check.
    ASSERT_EQ(a.displays.size(), b.displays.size());
    for (std::size_t i = 0; i < a.displays.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.displays[i].screen, b.displays[i].screen);
        EXPECT_EQ(a.displays[i].windows, b.displays[i].windows);
        EXPECT_EQ(a.displays[i].picture.width(), b.displays[i].picture.width());
        EXPECT_TRUE(a.displays[i].picture.samePixels(b.displays[i].picture)) << "the frozen pixels come back as they were";
    }
    EXPECT_EQ(a.selected, b.selected);
    EXPECT_EQ(a.selection, b.selection);
    EXPECT_EQ(a.colorIndex, b.colorIndex);
    ASSERT_EQ(a.marks.size(), b.marks.size());
    for (std::size_t i = 0; i < a.marks.size(); ++i) {
        SCOPED_TRACE(i);
        const Mark &x = a.marks[i], &y = b.marks[i];
        EXPECT_EQ(x.tool, y.tool);
        EXPECT_EQ(x.start, y.start);
        EXPECT_EQ(x.end, y.end);
        EXPECT_EQ(x.color, y.color);
        EXPECT_EQ(x.text, y.text);
        // Once both are known to be set or both null, testing x alone is enough before y's stroke
        // is dereferenced.
        ASSERT_EQ(bool(x.stroke), bool(y.stroke));
        if (!x.stroke) continue;
        EXPECT_EQ(x.stroke->lineWidth, y.stroke->lineWidth);
        EXPECT_EQ(x.stroke->lineCap, y.stroke->lineCap);
        EXPECT_EQ(x.stroke->lineJoin, y.stroke->lineJoin);
        ASSERT_EQ(x.stroke->elementCount(), y.stroke->elementCount());
        for (std::size_t e = 0; e < x.stroke->elementCount(); ++e) {
            EXPECT_EQ(x.stroke->elements()[e].op, y.stroke->elements()[e].op);
            EXPECT_EQ(x.stroke->elements()[e].p, y.stroke->elements()[e].p);
        }
    }
}

TEST(CaptureRecordFile, ReadsBackWhatWasWritten) {
    CaptureRecord none = sampleRecord();
    // The second case is the sparse record: displays but no chosen one, a zero selection and no
    // marks, so the optional parts are also read back when absent.
    none.selected.reset();
    none.selection = kZeroRect;
    none.marks.clear();
    none.colorIndex = 0;
    const CaptureRecord cases[] = {sampleRecord(), none};
    for (const CaptureRecord& record : cases) {
        const auto file = encodeCaptureRecord(record);
        ASSERT_TRUE(file);
        const auto back = decodeCaptureRecord(*file);
        ASSERT_TRUE(back);
        expectSameRecord(record, *back);
        EXPECT_EQ(describeSelection(record), describeSelection(*back));
    }
}

TEST(CaptureRecordFile, RefusesAnyFileThatIsNotAWholeOneOfThisVersion) {
    const auto good = encodeCaptureRecord(sampleRecord());
    ASSERT_TRUE(good);
    const std::string text(good->begin(), good->end());
    // The newline before "displays" ends the line that holds the description's length. The first
    // line takes 18 bytes, so the bytes from 18 up to head are that length, which a case below
    // replaces.
    const std::size_t head = text.find("\ndisplays");
    ASSERT_NE(head, std::string::npos);

    // Every file cut short, wherever the cut falls.
    for (std::size_t size = 0; size < good->size(); ++size) {
        // Sizes run from 0, the empty file, to one byte short of the whole; the whole file itself
        // is left out because it must decode.
        const std::vector<std::uint8_t> cut(good->begin(), good->begin() + std::ptrdiff_t(size));
        ASSERT_FALSE(decodeCaptureRecord(cut)) << "cut at " << size << " of " << good->size();
    }

    // Changes the first occurrence only. Wording that is not found fails the test by itself, so a
    // changed format cannot quietly turn a case into a no-op. EXPECT is needed here since ASSERT
    // cannot be used in a function that returns a value.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        const auto at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) t.replace(at, from.size(), to);
        return std::vector<std::uint8_t>(t.begin(), t.end());
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
    };
    // Counted in bytes, not characters: in UTF-8 the two Chinese characters take 3 bytes each,
    // giving 22 bytes for 18 characters. The literal must stay equal to the one in sampleRecord,
    // or the replacement finds nothing.
    const std::size_t textBytes = std::string("标注 3\nmarks 1 mark\n").size();
    std::vector<std::uint8_t> longer = *good;
    longer.push_back(0);
    std::vector<std::uint8_t> badPicture = *good;
    // Flipping all bits guarantees a different byte while the file keeps its length, so the
    // refusal has to come from the content.
    badPicture[badPicture.size() - 20] ^= 0xff;
    const Case cases[] = {
        {"another version", replaced("korvani-history 1\n", "korvani-history 2\n")},
        {"another program's file", replaced("korvani-history 1\n", "PNG-history 1\n")},
        {"a byte more at the end", longer},
        {"a damaged picture", badPicture},
        {"no displays", replaced("displays 2", "displays 0")},
        {"a display too many", replaced("displays 2", "displays 3")},
        {"a huge count of marks", replaced("marks 6", "marks 99999999999")},
        {"a mark too few", replaced("marks 6", "marks 5")},
        {"a selection on no display", replaced("selection 1", "selection 2")},
        {"a coordinate that is no number", replaced("selection 1 2.5", "selection 1 nan")},
        {"an infinite coordinate", replaced("selection 1 2.5", "selection 1 inf")},
        {"a negative width", replaced("selection 1 2.5 3 20", "selection 1 2.5 3 -20")},
        {"a tool that does not exist", replaced("mark 1 ", "mark 9 ")},
        {"the adjust tool as a mark", replaced("mark 1 ", "mark 0 ")},
        {"a zero scale", replaced(" 2 ", " 0 ")},
        {"a length of the description past the end", replaced("korvani-history 1\n" + text.substr(18, head - 18),
                                                             "korvani-history 1\n99999999")},
        {"a text longer than the file", replaced("text " + std::to_string(textBytes) + "\n", "text 4000000\n")},
        {"a word the format does not have", replaced("nostroke", "nostrok3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decodeCaptureRecord(c.file));
    }
}

TEST(CaptureRecordFile, FitsOnlyTheDisplaysItWasTakenOn) {
    // The record was taken on displays 7 and 9. Frames and scales match here by position, and only
    // the numbers differ.
    const std::vector<Screen> same{{3, {0, 0, 40, 30}, 2}, {4, {40, -6.5, 32, 24}, 1}};
    struct Case {
        const char* name;
        std::vector<Screen> screens;
        bool fits;
    };
    const Case cases[] = {
        {"the same layout, other numbers", same, true},
        {"one display fewer", {same[0]}, false},
        {"another scale", {{3, {0, 0, 40, 30}, 1}, same[1]}, false},
        {"moved", {same[0], {4, {40, 0, 32, 24}, 1}}, false},
        {"in the other order", {same[1], same[0]}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case, because a successful fit writes the current display
        // numbers into it.
        CaptureRecord record = sampleRecord();
        EXPECT_EQ(fitDisplays(record, c.screens), c.fits);
        if (c.fits) {
            EXPECT_EQ(record.displays[0].screen.displayNumber, 3u) << "today's numbers";
            EXPECT_EQ(record.displays[1].screen.displayNumber, 4u);
        }
    }
}

// ---- the folder ----------------------------------------------------------------

class HistoryFolderTest : public ::testing::Test {
protected:
    // The root must be in the defaults before directory() works out the folder from them. The
    // folder is not created here: the first test relies on its absence, and others build their own
    // in its place.
    void SetUp() override {
        fake.defaults().setString(kCLIImageRootKey, root.path());
        folder = directory(fake.defaults(), fake.files());
    }
    static std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
    // Backdates the file's times instead of waiting. With AT_SYMLINK_NOFOLLOW a link would have
    // its own times changed, not its target's.
    static void age(const std::string& path, double seconds) {
        const std::time_t then = std::time(nullptr) - std::time_t(seconds);
        timespec times[2] = {{then, 0}, {then, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    std::vector<std::string> names() {
        Error error;
        auto listed = listHistory(folder, error);
        EXPECT_TRUE(listed) << error.description;
        return listed.value_or(std::vector<std::string>{});
    }
    // A refusal comes back as text starting with "(refused", so a test can compare contents or
    // check that prefix; rfind with position 0 looks at the start only.
    std::string read(const std::string& name) {
        Error error;
        const auto data = readHistoryEntry(folder, name, error);
        return data ? std::string(data->begin(), data->end()) : "(refused: " + error.description + ")";
    }

    // Declared first, so it exists before the fake platform and is destroyed after it.
    test::TempDir root;
    fake::FakePlatform fake;
    std::string folder;
};

TEST_F(HistoryFolderTest, KeepsTheTenNewestInPrivateFilesNewestFirst) {
    EXPECT_TRUE(names().empty()) << "no folder yet is an empty history";
    for (int i = 0; i < 13; ++i) {
        ASSERT_EQ(addHistoryEntry(folder, bytes("entry " + std::to_string(i))), std::nullopt);
        // Names carry the time to the millisecond.
        ::usleep(2000);
    }
    const auto listed = names();
    ASSERT_EQ(listed.size(), kHistoryKept);
    // Thirteen writes leave entries 12 down to 3: listed[0] holds "entry 12" and listed[9] "entry
    // 3".
    for (std::size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(read(listed[i]), "entry " + std::to_string(12 - i));

    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        ++files;
        ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << entry.path();
        EXPECT_EQ(entry.path().filename().string().rfind(".kv-", 0), std::string::npos) << "no temporary file is left";
    }
    EXPECT_EQ(files, kHistoryKept) << "the older ones are gone from the disk, not only from the list";
}

TEST_F(HistoryFolderTest, ExpiresADayAfterTheWrite) {
    ASSERT_EQ(addHistoryEntry(folder, bytes("old")), std::nullopt);
    ::usleep(2000);
    ASSERT_EQ(addHistoryEntry(folder, bytes("young")), std::nullopt);
    auto listed = names();
    ASSERT_EQ(listed.size(), 2u);
    // The list is newest first, so index 1 is "old". The two ages lie on either side of the limit,
    // with 60 seconds to spare so that a slow run does not expire "young".
    age(folder + "/" + listed[1], kStoredFileLifetime + 1);
    age(folder + "/" + listed[0], kStoredFileLifetime - 60);
    const std::string oldName = listed[1];
    // This read must come before the next names() call, which deletes the file; afterwards a
    // refusal would only show that it is missing.
    EXPECT_EQ(read(oldName).rfind("(refused", 0), 0u) << "an expired entry is not read even before the clean";
    listed = names();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(read(listed[0]), "young");
    EXPECT_FALSE(fs::exists(folder + "/" + oldName)) << "listing removes what has expired";

    age(folder + "/" + listed[0], kStoredFileLifetime + 1);
    cleanHistory(folder);
    EXPECT_TRUE(fs::is_empty(folder)) << "the launch pass removes it too";
}

TEST_F(HistoryFolderTest, AnEntryThatIsALinkIsNeitherShownNorFollowed) {
    ASSERT_EQ(addHistoryEntry(folder, bytes("real")), std::nullopt);
    const std::string outside = root.join("outside");
    std::ofstream(outside) << "secret";
    // The name has the form of an entry's, so it is being a link that must keep it out.
    const std::string link = folder + "/kh-9999999999999999-00000000.kvh";
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
    const auto listed = names();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(read(listed[0]), "real");
    EXPECT_EQ(read("kh-9999999999999999-00000000.kvh").rfind("(refused", 0), 0u);
    EXPECT_TRUE(fs::is_symlink(link)) << "not ours to remove";
    EXPECT_EQ(read("../outside").rfind("(refused", 0), 0u) << "only names of entries are read";
}

TEST_F(HistoryFolderTest, AHostileFolderIsRefusedExactlyAsTheImageStoreRefusesIt) {
    const std::string privateElsewhere = root.join("elsewhere");
    struct Case {
        const char* name;
        // Builds the case at the folder's path, which the loop has just cleared.
        std::function<void(const std::string& folder)> make;
        bool needsRoot;
    };
    // mkdir's mode is reduced by the umask, so the open folders get a chmod too: under umask 022,
    // 0770 would otherwise become 0750.
    const Case cases[] = {
        {"a link to a private folder",
         [&](const std::string& f) {
             fs::create_directory(privateElsewhere);
             ::chmod(privateElsewhere.c_str(), 0700);
             ASSERT_EQ(::symlink(privateElsewhere.c_str(), f.c_str()), 0);
         },
         false},
        {"a dangling link", [&](const std::string& f) { ASSERT_EQ(::symlink(root.join("nowhere").c_str(), f.c_str()), 0); },
         false},
        {"open to others", [](const std::string& f) { ASSERT_EQ(::mkdir(f.c_str(), 0755), 0); ::chmod(f.c_str(), 0755); },
         false},
        {"open to the group", [](const std::string& f) { ASSERT_EQ(::mkdir(f.c_str(), 0770), 0); ::chmod(f.c_str(), 0770); },
         false},
        {"a regular file", [](const std::string& f) { std::ofstream(f) << "x"; }, false},
        {"another user's",
         [](const std::string& f) {
             // The mode is the one the store accepts, which leaves the owner as the only reason to
             // refuse.
             ASSERT_EQ(::mkdir(f.c_str(), 0700), 0);
             ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::getuid() != 0) continue;  // giving a folder away needs root
        std::error_code ignored;
        // For a link this removes the link and not its target, so the private folder is cleared
        // separately.
        fs::remove_all(folder, ignored);
        fs::remove_all(privateElsewhere, ignored);
        c.make(folder);

        Error storeError;
        // The image store goes first, and its error is the reference that the history's write and
        // list errors must equal.
        EXPECT_FALSE(writeCLIImage(fake.defaults(), fake.files(), bytes("png"), storeError));
        const auto historyError = addHistoryEntry(folder, bytes("capture"));
        ASSERT_TRUE(historyError);
        EXPECT_EQ(*historyError, storeError);
        Error listError;
        EXPECT_FALSE(listHistory(folder, listError));
        EXPECT_EQ(listError, storeError);
        EXPECT_NE(storeError.description.find("存储文件夹不安全"), std::string::npos) << storeError.description;
        if (fs::exists(privateElsewhere)) {
            EXPECT_TRUE(fs::is_empty(privateElsewhere)) << "nothing went through the link";
        }
        EXPECT_FALSE(fs::exists(root.join("nowhere")));
        cleanHistory(folder);  // silent, and changes nothing
        struct stat st {};
        // Only the two folders with open modes get past this test; links, the regular file and
        // another user's folder are skipped. Their group and other bits, 055 for 0755 and 070 for
        // 0770, must still be set.
        if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
            EXPECT_NE(st.st_mode & 077, 0u) << "the mode is not repaired";
        }
    }
}

}  // namespace
}  // namespace korvani
