/*
 * Checks the image store on the real file system: where its folder lies, when that folder counts
 * as private, how a picture is written and which old files a pass removes. Two small services
 * supply the root setting and the temporary directory; writeCLIImage and cleanCLIImages work out
 * the folder from them on each call, so a test changes a field and calls again. Refusal tests
 * record the state of paths before and after, to show that nothing was touched. Expiry tests set
 * file times relative to the current second. Tests that give files or folders to another user need
 * root and are skipped otherwise.
 */
#include "store/image_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace korvani {
namespace {

// Answers one key and reports the others as absent. No `root` means that the setting was never
// made, which differs from an empty one: the empty setting is ignored with a line on stderr.
class TestDefaults : public UserDefaults {
public:
    std::optional<std::string> root;
    std::optional<std::string> stringForKey(const std::string& key) override {
        return key == "CLIImageRoot" ? root : std::nullopt;
    }
    std::optional<std::string> fileURLForKey(const std::string&) override { return std::nullopt; }
    void setFileURL(const std::string&, const std::string&) override {}
};

class TestFiles : public Files {
public:
    // Where the store goes when the setting is absent or ignored; tests change it to see that
    // fallback.
    std::string temporary = "/tmp";
    std::string temporaryDirectory() override { return temporary; }
    std::optional<std::string> downloadsDirectory() override { return std::nullopt; }
};

// chown takes the bare number, so no account with this id has to exist.
constexpr uid_t kOtherUser = 12345;

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// A missing file gives an empty string, as an empty file does, so an empty result does not show
// that the file is there. The error_code form of file_size keeps a missing file from throwing.
std::string readFile(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return {};
    std::string content(size, '\0');
    std::ifstream(path, std::ios::binary).read(content.data(), std::streamsize(size));
    return content;
}

// Looks at the entry itself, so a link is there even when its target is not.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Sorted, because readdir promises no order and the tests compare whole lists. A folder that
// cannot be opened gives the same empty list as an empty one.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Sets both times of `path` itself (not a link's target) to `now - age`.
void setAge(const std::string& path, std::time_t now, long age) {
    // A negative age gives a time in the future, which one expiry case uses.
    const timespec when{now - age, 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::string storedName(const std::string& uuid) { return "kv-" + uuid + ".png"; }

// "kv-", an upper-case random UUID, ".png": H is an upper-case hex digit, V a variant digit.
bool matchesStoredName(const std::string& name) {
    const std::string pattern = "kv-HHHHHHHH-HHHH-4HHH-VHHH-HHHHHHHHHHHH.png";
    const std::string hex = "0123456789ABCDEF";
    // Equal lengths also make pattern[i] valid for each position of the name in the loop below.
    if (name.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char p = pattern[i];
        const bool ok = p == 'H'   ? hex.find(name[i]) != std::string::npos
                        : p == 'V' ? std::string("89AB").find(name[i]) != std::string::npos
                                   : name[i] == p;
        if (!ok) return false;
    }
    return true;
}

// Everything about one path that a refused write or pass must leave as it was.
struct DiskState {
    // For a path that is not there this stays false and the rest stays at its defaults, so
    // "missing before and after" compares as unchanged.
    bool present = false;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    long mtimeSec = 0;
    // Kept beside the seconds so that a rewrite within the same second, even with the same bytes,
    // can still show.
    long mtimeNsec = 0;
    std::string linkTarget;
    std::string content;
    std::vector<std::string> children;
    // Compares member by member, so a field added to the struct joins the check without further
    // code.
    friend bool operator==(const DiskState&, const DiskState&) = default;
};

// What is recorded depends on the kind of entry: a link's target, a file's bytes or the names in a
// folder. A folder's state does not cover the contents of its files, so tests that care about a
// file watch its path as well.
DiskState stateOf(const std::string& path) {
    DiskState s;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return s;
    s.present = true;
    s.mode = st.st_mode;
    s.uid = st.st_uid;
    s.gid = st.st_gid;
    s.mtimeSec = st.st_mtim.tv_sec;
    s.mtimeNsec = st.st_mtim.tv_nsec;
    if (S_ISLNK(st.st_mode)) {
        char buffer[4096];
        const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
        // readlink does not end its result with a zero byte, so the length must come from its
        // return value.
        if (n > 0) s.linkTarget.assign(buffer, std::size_t(n));
    } else if (S_ISREG(st.st_mode)) {
        s.content = readFile(path);
    } else if (S_ISDIR(st.st_mode)) {
        s.children = entries(path);
    }
    return s;
}

// 5008 bytes: eight fixed ones and 5000 of a pattern that wraps at 256 and so contains each byte
// value, zero included. The length matters to WriteFailingPartWayLeavesNoFile, which needs more
// than 1024 bytes.
const std::vector<std::uint8_t> kPNG = [] {
    std::vector<std::uint8_t> data = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (int i = 0; i < 5000; ++i) data.push_back(std::uint8_t(i * 7));
    return data;
}();

std::string asString(const std::vector<std::uint8_t>& data) { return {data.begin(), data.end()}; }

TEST(StoreDirectory, JoinsTheSettingOrTheTemporaryDirectoryWithOneSeparator) {
    struct Case {
        std::optional<std::string> root;
        std::string temporary;
        std::string expected;
    };
    const Case cases[] = {
        {"/srv/shots", "/tmp", "/srv/shots/.korvani-images"},
        {"/srv/shots/", "/tmp", "/srv/shots/.korvani-images"},
        {"/", "/tmp", "/.korvani-images"},
        {"/srv/caf\xe9 \xff", "/tmp", "/srv/caf\xe9 \xff/.korvani-images"},  // bytes, not UTF-8, kept as they are
        {std::nullopt, "/tmp", "/tmp/.korvani-images"},
        {std::nullopt, "/run/user/1000/", "/run/user/1000/.korvani-images"},
    };
    // One pair of services throughout: a changed setting must count from the next call.
    TestDefaults defaults;
    TestFiles files;
    for (const auto& c : cases) {
        defaults.root = c.root;
        files.temporary = c.temporary;
        // Catches stderr to show that a usable or absent setting is taken silently; the settings
        // in the next test must each cause one line.
        testing::internal::CaptureStderr();
        EXPECT_EQ(directory(defaults, files), c.expected) << c.root.value_or("(absent)") << " / " << c.temporary;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.root.value_or("(absent)");
    }
}

TEST(StoreDirectory, AnEmptyOrRelativeSettingIsIgnoredWithOneLine) {
    TestDefaults defaults;
    TestFiles files;
    files.temporary = "/run/user/1000";
    // A setting must begin with a slash to count. "~" is not expanded, and " /srv/shots" begins
    // with a space, which makes it relative.
    for (const char* root : {"", "~/shots", "relative/dir", "./shots", " /srv/shots"}) {
        defaults.root = root;
        testing::internal::CaptureStderr();
        EXPECT_EQ(directory(defaults, files), "/run/user/1000/.korvani-images") << root;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        // The setting is quoted exactly as given, so that the leading space of the last case can
        // be seen in the message.
        EXPECT_NE(said.find(std::string("CLIImageRoot \"") + root + "\""), std::string::npos) << said;
    }
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed mask that leaves read and search permission for others. The store folder's 0700
        // must therefore come from the store's own code and not from a strict mask of whoever runs
        // the tests.
        savedMask_ = ::umask(022);
        defaults.root = tmp.path();
        // Does not exist, so a write that falls back to it by mistake fails instead of leaving
        // files in a real temporary directory.
        files.temporary = "/nonexistent-temporary-directory";
    }
    // The mask belongs to the whole process, so it is put back for the tests that follow.
    void TearDown() override { ::umask(savedMask_); }

    void makeStore() const { ASSERT_EQ(::mkdir(store.c_str(), 0700), 0); }
    std::string storeJoin(const std::string& name) const { return store + "/" + name; }

    // A stored file that any pass over a private folder would remove.
    std::string placeExpired(const std::string& folder) const {
        const std::string path = folder + "/" + storedName("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
        writeFile(path, "old picture");
        // Set after the write, which itself would bring the time up to now. 100000 s is well past
        // the limit of 86400 s.
        setAge(path, std::time(nullptr), 100000);
        return path;
    }

    // The write fails with EACCES and a description that names the folder and `reason`,
    // the pass removes nothing, and every path in `watched` is exactly as it was.
    void expectRefused(const std::vector<std::string>& watched, const std::string& reason) {
        // Recorded before any call on the store, so a change made by the check, the write or the
        // pass would show.
        std::vector<DiskState> before;
        for (const auto& path : watched) before.push_back(stateOf(path));

        // This call and the expected message use `store`, while the write and the pass go through
        // `defaults`. A test that moves the root must therefore change both.
        EXPECT_FALSE(privateFolder(store));
        Error error;
        EXPECT_EQ(writeCLIImage(defaults, files, kPNG, error), std::nullopt);
        EXPECT_EQ(error.domain, ErrorDomain::Posix);
        EXPECT_EQ(error.code, EACCES);
        // Nothing denied a permission: the system's text for EACCES would mislead.
        EXPECT_EQ(error.description, "存储文件夹不安全：" + store + " " + reason);
        // In an accepted folder this pass would remove the expired file. A watched one that is
        // left unchanged shows that the pass stopped at the folder.
        cleanCLIImages(defaults, files);

        for (std::size_t i = 0; i < watched.size(); ++i)
            EXPECT_EQ(stateOf(watched[i]), before[i]) << "changed: " << watched[i];
    }

    // Declared before `store`, whose initial value is built from it.
    test::TempDir tmp;
    TestDefaults defaults;
    TestFiles files;
    std::string store = tmp.join(".korvani-images");

private:
    mode_t savedMask_ = 0;
};

TEST_F(StoreTest, WriteCreatesAPrivateFolderAndStoresTheDataUnderAFreshName) {
    // An error no failure of the store would give. A successful write must not touch it, so
    // callers have to judge by the returned path and not by the error.
    const Error untouched{ErrorDomain::Program, 7, "left alone"};
    Error error = untouched;
    const auto first = writeCLIImage(defaults, files, kPNG, error);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(error, untouched);

    struct stat st {};
    ASSERT_EQ(::lstat(store.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // 07777 covers the set-id and sticky bits as well as the permissions, so an extra one of those
    // would show too.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(privateFolder(store));

    const std::string name = first->substr(first->rfind('/') + 1);
    EXPECT_EQ(*first, store + "/" + name);
    // 3 for "kv-", 36 for the UUID with its hyphens and 4 for ".png".
    EXPECT_EQ(name.size(), 43u);
    EXPECT_TRUE(matchesStoredName(name)) << name;
    EXPECT_EQ(readFile(*first), asString(kPNG));
    ASSERT_EQ(::lstat(first->c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    // Nothing but the stored file: no temporary is left beside it.
    EXPECT_EQ(entries(store), std::vector<std::string>{name});

    // The folder exists now; the next write reuses it and picks another name.
    const auto second = writeCLIImage(defaults, files, kPNG, error);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*second, *first);
    EXPECT_EQ(entries(store).size(), 2u);
}

TEST_F(StoreTest, TemporaryDirectoryIsUsedWhenTheSettingIsAbsent) {
    defaults.root.reset();
    // With the slash at the end, the stored path must still have a single separator before the
    // store folder, as the comparison below requires.
    files.temporary = tmp.path() + "/";
    Error error;
    const auto path = writeCLIImage(defaults, files, kPNG, error);
    ASSERT_TRUE(path.has_value()) << error.description;
    EXPECT_EQ(path->substr(0, store.size() + 1), store + "/");
}

TEST_F(StoreTest, RootWhoseNameIsNotUTF8IsUsedByteForByte) {
    // Latin-1 and a stray byte: a name the file system accepts and no UTF-8 decoder keeps.
    const std::string root = tmp.join("caf\xe9-\xff");
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    defaults.root = root;
    Error error;
    const auto path = writeCLIImage(defaults, files, kPNG, error);
    ASSERT_TRUE(path.has_value()) << error.description;
    // 17 is the length of "/.korvani-images/", so this compares the root's bytes and the whole
    // folder part.
    EXPECT_EQ(path->substr(0, root.size() + 17), root + "/.korvani-images/");
    EXPECT_EQ(readFile(*path), asString(kPNG));
    // Still one entry with the same bytes: a root that had been decoded and encoded again would
    // have appeared beside it under another name.
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"caf\xe9-\xff"});
}

TEST_F(StoreTest, MissingRootFailsWithENOENTAndCreatesNothing) {
    defaults.root = tmp.join("missing");
    Error error;
    EXPECT_EQ(writeCLIImage(defaults, files, kPNG, error), std::nullopt);
    // The write creates the store folder but not its parent, so the root must already exist.
    EXPECT_EQ(error, posixError(ENOENT));
    cleanCLIImages(defaults, files);
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{});

    // A pass over a root without a store folder does not create one either.
    defaults.root = tmp.path();
    cleanCLIImages(defaults, files);
    EXPECT_FALSE(exists(store));
}

TEST_F(StoreTest, SymbolicLinkToAPrivateFolderIsRefused) {
    const std::string real = tmp.join("real");
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    // The target is acceptable by itself, so the refusal must be due to the link. The expired file
    // in it would vanish if the pass followed the link.
    ASSERT_TRUE(privateFolder(real));
    const std::string bait = placeExpired(real);
    ASSERT_EQ(::symlink(real.c_str(), store.c_str()), 0);
    expectRefused({store, real, bait}, "是符号链接");
}

TEST_F(StoreTest, DanglingSymbolicLinkIsRefusedAndItsTargetNotCreated) {
    const std::string target = tmp.join("nowhere");
    ASSERT_EQ(::symlink(target.c_str(), store.c_str()), 0);
    expectRefused({store}, "是符号链接");
    // Creating the folder through the link would have made this target.
    EXPECT_FALSE(exists(target));
}

TEST_F(StoreTest, FolderOpenToGroupOrOthersIsRefusedAndKeepsItsMode) {
    // One permission bit for group or others is enough to be refused: 0701 and 0710 grant search
    // alone, 0702 write alone.
    for (const mode_t mode : {0755, 0701, 0702, 0710, 0770}) {
        SCOPED_TRACE(mode);
        test::TempDir root;
        defaults.root = root.path();
        const std::string folder = root.join(".korvani-images");
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        // Set by chmod because mkdir applies the mask 022, which would turn 0702 into 0700, a
        // private folder.
        ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
        const std::string bait = placeExpired(folder);
        // expectRefused reads `store`, so it must follow this round's root just as defaults.root
        // does.
        store = folder;
        expectRefused({folder, bait}, "允许其他用户访问");
        struct stat st {};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
}

TEST_F(StoreTest, FolderOwnedByAnotherUserIsRefusedAndKeepsItsOwner) {
    if (::getuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    makeStore();
    const std::string bait = placeExpired(store);
    ASSERT_EQ(::chown(store.c_str(), kOtherUser, kOtherUser), 0);
    expectRefused({store, bait}, "不属于当前用户");
    struct stat st {};
    ASSERT_EQ(::lstat(store.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOtherUser);
    // The mode is still private, which leaves the owner as the reason for the refusal.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(StoreTest, RegularFileAtTheFolderPathIsRefused) {
    // The mode is narrowed to 0600 afterwards, so that access for others cannot be the reason and
    // the message must come from the kind of entry.
    writeFile(store, "not a folder");
    ::chmod(store.c_str(), 0600);
    expectRefused({store}, "不是文件夹");
}

// Builds a private store with one entry per case, runs one pass and reports which are left.
class ExpiryTest : public StoreTest {
protected:
    enum class Kind { File, Directory, Symlink };
    struct Entry {
        std::string name;
        Kind kind;
        long age;  // seconds before now; negative is in the future
        bool kept;
    };

    // The pass must see the same second as the set-up or the 86400/86401 boundary
    // shifts, so a run that straddles a tick of the clock is repeated.
    void runPass(const std::vector<Entry>& table) {
        // Made once for all attempts. It asserts that the folder is new, so a test can call
        // runPass only once and must not make the store itself.
        makeStore();
        const std::string outside = tmp.join("link-target");
        for (int attempt = 0; attempt < 5; ++attempt) {
            // Leftovers of an earlier attempt must go, since mkdir and symlink fail on a name that
            // is taken.
            for (const auto& name : entries(store)) std::filesystem::remove_all(storeJoin(name));
            writeFile(outside, "outside");
            const std::time_t now = std::time(nullptr);
            for (const auto& e : table) {
                const std::string path = storeJoin(e.name);
                switch (e.kind) {
                    case Kind::File: writeFile(path, "picture"); break;
                    case Kind::Directory: ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); break;
                    case Kind::Symlink:
                        // The target is made old as well as the link, so the link is kept because
                        // of what it is and not because either of them looks recent.
                        setAge(outside, now, 100000);
                        ASSERT_EQ(::symlink(outside.c_str(), path.c_str()), 0);
                        break;
                }
                // Comes after the entry is complete, as writing it sets its time to now. For a
                // link it changes the link's own time.
                setAge(path, now, e.age);
            }
            cleanCLIImages(defaults, files);
            // The same second before and after means that the pass saw `now` too. If the clock
            // ticked, the set-up is repeated; after the fifth attempt the result stands as it is.
            if (std::time(nullptr) == now) break;
        }
        for (const auto& e : table) EXPECT_EQ(exists(storeJoin(e.name)), e.kept) << e.name;
        // The file behind the link must survive with its content whatever became of the link.
        EXPECT_EQ(readFile(outside), "outside");
    }
};

TEST_F(ExpiryTest, RemovesOnlyOwnStoredFilesOlderThanADay) {
    const std::string u = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
    // The limit is strict: 86400 s old is kept, 86401 s is removed. Most kept rows are 90000 s old
    // and wrong in a single point of name or kind, so that point alone must save them. Hex digits
    // may have either case, but "kv-" and ".png" may not.
    runPass({
        {storedName("11111111-2222-4333-8444-555555555555"), Kind::File, 86400, true},
        {storedName("21111111-2222-4333-8444-555555555555"), Kind::File, 86401, false},
        {storedName("aabbccdd-eeff-4011-a233-445566778899"), Kind::File, 90000, false},  // lower case accepted
        {storedName("31111111-2222-4333-8444-555555555555"), Kind::File, -100000, true},  // in the future
        {storedName("41111111-2222-4333-8444-555555555555"), Kind::File, 0, true},
        {storedName("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FZ"), Kind::File, 90000, true},  // no hex digit
        {storedName("0F1E2D3C4-B5A-4978-8695-A4B3C2D1E0F9"), Kind::File, 90000, true},  // hyphen misplaced
        {storedName("{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F}"), Kind::File, 90000, true},
        {"kv-" + u + ".PNG", Kind::File, 90000, true},
        {"KV-" + u + ".png", Kind::File, 90000, true},
        {"kv-" + u + ".png.png", Kind::File, 90000, true},
        {"kv-" + u.substr(1) + ".png", Kind::File, 90000, true},
        {"kv-" + u + "0.png", Kind::File, 90000, true},
        {"xx-" + u + ".png", Kind::File, 90000, true},
        {storedName("51111111-2222-4333-8444-555555555555"), Kind::Directory, 90000, true},
        {storedName("61111111-2222-4333-8444-555555555555"), Kind::Symlink, 90000, true},
        // Temporaries left by a write that never finished age out like stored files.
        {".kv-" + u + ".tmp", Kind::File, 90000, false},
        {".kv-71111111-2222-4333-8444-555555555555.tmp", Kind::File, 10, true},
        {"kv-" + u + ".tmp", Kind::File, 90000, true},
    });
}

TEST_F(ExpiryTest, FileOfAnotherOwnerIsKept) {
    if (::getuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    makeStore();
    const std::string theirs = storeJoin(storedName("11111111-2222-4333-8444-555555555555"));
    writeFile(theirs, "their picture");
    ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
    setAge(theirs, std::time(nullptr), 100000);
    // A removable file beside theirs: its removal shows that the pass really ran, and that theirs
    // was not kept merely because the folder was refused.
    const std::string ours = placeExpired(store);
    cleanCLIImages(defaults, files);
    EXPECT_TRUE(exists(theirs));
    EXPECT_FALSE(exists(ours));
}

// A write makes a pass over the folder as well, so old pictures go even if no launch pass has run.
TEST_F(ExpiryTest, WriteRemovesExpiredFilesFirst) {
    makeStore();
    const std::string expired = placeExpired(store);
    Error error;
    const auto path = writeCLIImage(defaults, files, kPNG, error);
    ASSERT_TRUE(path.has_value()) << error.description;
    EXPECT_FALSE(exists(expired));
    EXPECT_TRUE(exists(*path));
}

TEST_F(StoreTest, WriteFailingPartWayLeavesNoFile) {
    makeStore();
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // A write beyond the size limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write call fail with EFBIG instead.
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    // Lowers the soft limit and leaves the hard one alone, so the saved value can be restored
    // without privileges.
    rlimit small = saved;
    small.rlim_cur = 1024;  // the first write call lands 1 KiB, the next one fails
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    Error error;
    const auto path = writeCLIImage(defaults, files, kPNG, error);

    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and signal handling belong to the whole process, so both are back before the checks,
    // whose output may itself go to a file.
    std::signal(SIGXFSZ, savedSignal);
    EXPECT_EQ(path, std::nullopt);
    EXPECT_EQ(error, posixError(EFBIG));
    // The 1 KiB already written must be gone, whether it lay under the final name or a temporary
    // one.
    EXPECT_EQ(entries(store), std::vector<std::string>{});
}

TEST_F(StoreTest, NewFileNeverReplacesAnExistingEntry) {
    makeStore();
    const std::string file = storedName("11111111-2222-4333-8444-555555555555");
    const std::string link = storedName("21111111-2222-4333-8444-555555555555");
    const std::string outside = tmp.join("outside");
    writeFile(storeJoin(file), "first");
    writeFile(outside, "outside");
    ASSERT_EQ(::symlink(outside.c_str(), storeJoin(link).c_str()), 0);

    // writeNewFileAt takes the folder as an open descriptor and a name within it; the descriptor
    // stays the test's to close.
    const int folder = ::open(store.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    EXPECT_EQ(writeNewFileAt(folder, file, kPNG), posixError(EEXIST));
    // The link's name is taken too. Opening through it would have overwritten the file outside the
    // store, which is checked below.
    EXPECT_EQ(writeNewFileAt(folder, link, kPNG), posixError(EEXIST));
    EXPECT_EQ(readFile(storeJoin(file)), "first");
    EXPECT_EQ(readFile(outside), "outside");
    EXPECT_EQ(stateOf(storeJoin(link)).linkTarget, outside);
    EXPECT_EQ(entries(store), (std::vector<std::string>{file, link}));

    // Here no value means success, the reverse of writeCLIImage, where it means failure. The name
    // is used as given and need not look like a stored one.
    EXPECT_EQ(writeNewFileAt(folder, "fresh", kPNG), std::nullopt);
    EXPECT_EQ(readFile(storeJoin("fresh")), asString(kPNG));
    EXPECT_EQ(entries(store).size(), 3u);
    ::close(folder);
}

TEST_F(StoreTest, LaunchPassAndWriteRunTogether) {
    makeStore();
    std::vector<std::string> kept;
    for (int i = 0; i < 3; ++i) {
        // F0000000 to F0000002 cannot meet the names made in the rounds, which begin with 00000000
        // to 0000012B.
        const std::string path = storeJoin(storedName("F000000" + std::to_string(i) + "-2222-4333-8444-555555555555"));
        writeFile(path, "recent");
        setAge(path, std::time(nullptr), 3600);
        kept.push_back(path);
    }
    // How far the two passes overlap depends on the scheduling of the threads, so one round could
    // easily miss a clash between them.
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> expired;
        const std::time_t now = std::time(nullptr);
        for (int i = 0; i < 20; ++i) {
            // 36 characters and the ending zero. Round 299 with i = 19 gives
            // 0000012B-2222-4333-8444-000000000013.
            char uuid[37];
            std::snprintf(uuid, sizeof uuid, "%08X-2222-4333-8444-%012X", unsigned(round), unsigned(i));
            const std::string path = storeJoin(storedName(uuid));
            writeFile(path, "old");
            // 86401 s is the youngest age that is removed. If the clock ticks during the round,
            // the files just get older, so no repeat is needed here.
            setAge(path, now, 86401 + i);
            expired.push_back(path);
        }

        // Holds the thread back until the write is about to begin, so that both go over the same
        // twenty expired files at about the same time.
        std::atomic<bool> go{false};
        std::thread launchPass([&] {
            while (!go.load()) std::this_thread::yield();
            cleanCLIImages(defaults, files);
        });
        go.store(true);
        Error error;
        const auto written = writeCLIImage(defaults, files, kPNG, error);
        launchPass.join();

        // Finding an expired file already removed by the other pass must not make the write fail.
        ASSERT_TRUE(written.has_value()) << "round " << round << ": " << error.description;
        kept.push_back(*written);
        for (const auto& path : expired) ASSERT_FALSE(exists(path)) << "round " << round << ": " << path;
        std::vector<std::string> expected;
        for (const auto& path : kept) expected.push_back(path.substr(store.size() + 1));
        std::sort(expected.begin(), expected.end());
        // The whole folder is compared, so a lost picture and a leftover temporary would both
        // show. It grows by one file per round: three recent ones and one written make four after
        // round 0.
        ASSERT_EQ(entries(store), expected) << "round " << round;
    }
    EXPECT_EQ(readFile(kept.back()), asString(kPNG));
}

}  // namespace
}  // namespace korvani
