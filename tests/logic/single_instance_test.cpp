// Where a start looks for the running instance: the display's name in the socket's
// file name, and the test that decides whether a folder is private enough to meet in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/posix/single_instance.h"
#include "platform/posix/single_instance_internal.h"
#include "support/temp_dir.h"

namespace korvani::posix {
namespace {

// The key becomes part of a file name, so equal displays must give equal keys and no path may get
// through. For X the folder part, the screen number and a local host name are dropped, while a
// remote host stays: "host:1.0" gives "x11-host-1". Characters that do not fit are replaced by
// "_", as in "::1:3". An empty variable counts as unset, and "xcb" rules out Wayland even when
// DISPLAY is empty.
TEST(SingleInstance, DisplayKeyNamesTheDisplayAndNothingElse) {
    struct Case {
        const char* x11;
        const char* wayland;
        const char* qpa;
        std::optional<std::string> key;
    };
    const Case cases[] = {
        {":0", nullptr, nullptr, "x11-0"},
        {":0.0", nullptr, nullptr, "x11-0"},  // screens of one server share one instance
        {":0.1", nullptr, nullptr, "x11-0"},
        {"unix:0", nullptr, nullptr, "x11-0"},
        {"localhost:10.0", nullptr, nullptr, "x11-10"},
        {":1", nullptr, nullptr, "x11-1"},
        {"host:1.0", nullptr, nullptr, "x11-host-1"},
        {"/private/tmp/launch-x/org.xquartz:0", nullptr, nullptr, "x11-0"},
        {"::1:3", nullptr, nullptr, "x11-__1-3"},
        {"../../etc/x:4", nullptr, nullptr, "x11-4"},
        {":0/../../x", nullptr, nullptr, "x11-_0_.._.._x"},
        {"weird", nullptr, nullptr, "x11-weird"},
        // A Wayland session is known by its compositor's socket, unless Qt is told to use X.
        {":1", "wayland-0", nullptr, "wl-wayland-0"},
        {":1", "/run/user/1000/wayland-1", "wayland", "wl-wayland-1"},
        {":1", "wayland-0", "xcb", "x11-1"},
        {nullptr, "wayland-0", nullptr, "wl-wayland-0"},
        {":1", "", nullptr, "x11-1"},
        {nullptr, nullptr, nullptr, std::nullopt},
        {"", "", nullptr, std::nullopt},
        {"", "wayland-0", "xcb", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("DISPLAY=") + (c.x11 ? c.x11 : "(unset)") +
                     " WAYLAND_DISPLAY=" + (c.wayland ? c.wayland : "(unset)"));
        const std::optional<std::string> key = displayKey(c.x11, c.wayland, c.qpa);
        EXPECT_EQ(key, c.key);
        // A slash would turn the name into a path and move the socket to another folder.
        if (key) {
            EXPECT_EQ(key->find('/'), std::string::npos);
        }
    }
}

// The request line carries the delay of korvani --capture --delay; the resident takes
// only what a start of ours sends.
TEST(SingleInstance, CaptureRequestCarriesTheDelayAndNothingElse) {
    using namespace handoff;
    EXPECT_EQ(captureRequest(std::nullopt), "capture\n");
    EXPECT_EQ(captureRequest(7), "capture-after 7\n");
    struct Case {
        const char* line;
        bool request;
        std::optional<int> delay;
    };
    // There are two kinds of nothing here: no request at all, and a request without a delay. The
    // match is exact, including case, spaces and the final newline, so a line that was cut off is
    // refused and not read as a shorter number. 0 is refused, 60 is accepted and 99999 is refused.
    const Case cases[] = {
        {"capture\n", true, std::nullopt},
        {"capture-after 7\n", true, 7},
        {"capture-after 60\n", true, 60},
        {"capture-after 0\n", false, std::nullopt},
        {"capture-after -1\n", false, std::nullopt},
        {"capture-after \n", false, std::nullopt},
        {"capture-after 7", false, std::nullopt},
        {"capture-after 7 \n", false, std::nullopt},
        {"capture-after 99999\n", false, std::nullopt},
        {"capture-after 1e3\n", false, std::nullopt},
        {"capture \n", false, std::nullopt},
        {"Capture\n", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto asked = parseCaptureRequest(c.line);
        ASSERT_EQ(asked.has_value(), c.request);
        if (asked) EXPECT_EQ(asked->delaySeconds, c.delay);
    }
    // Writer and reader are checked against each other as well, so the format cannot change on one
    // side only.
    for (const std::optional<int> delay : {std::optional<int>(), std::optional<int>(1), std::optional<int>(60)}) {
        const auto asked = parseCaptureRequest(captureRequest(delay));
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->delaySeconds, delay) << "what a start sends, the resident reads";
    }
}

// Each folder breaks one rule at a time, so the reason given shows which check refused it.
TEST(SingleInstance, OnlyAPrivateFolderOfOurOwnIsAPlaceToMeet) {
    test::TempDir dir;
    const std::string good = dir.join("good");
    const std::string open = dir.join("open");
    const std::string groupOnly = dir.join("group");
    const std::string file = dir.join("file");
    const std::string link = dir.join("link");
    ASSERT_EQ(::mkdir(good.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    // mkdir() reduces its mode by the process's umask, so 0777 could end up as 0755; chmod() sets
    // the bits exactly.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(groupOnly.c_str(), 0700), 0);
    // Search permission for the group alone is already enough for a refusal.
    ASSERT_EQ(::chmod(groupOnly.c_str(), 0710), 0);
    // If open() fails, close(-1) fails too, so one assertion covers both calls.
    ASSERT_EQ(::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    // The target is the accepted folder, so a refusal can only come from the link itself. A check
    // that followed links would accept it.
    ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);

    struct Case {
        std::string path;
        const char* reason;  // none: accepted
    };
    const Case cases[] = {
        {good, nullptr},
        {open, "mode 0777"},
        {groupOnly, "mode 0710"},
        {file, "not a directory"},
        {link, "symbolic link"},
        {dir.join("missing"), "cannot be examined"},
        {"relative/folder", "not an absolute path"},
        {"", "not an absolute path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<std::string> why = folderRefusal(c.path);
        if (!c.reason) {
            EXPECT_EQ(why, std::nullopt);
        } else {
            ASSERT_TRUE(why.has_value());
            // Only the telling part of the message is compared, so the words around it may change.
            EXPECT_NE(why->find(c.reason), std::string::npos) << *why;
        }
    }

    // The skip leaves the test here, so this part has to stay last; the checks above have already
    // run for every user.
    if (::getuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
    const std::string foreign = dir.join("foreign");
    // The mode is the accepted 0700, which leaves the owner as the only reason to refuse.
    ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    const std::optional<std::string> why = folderRefusal(foreign);
    ASSERT_TRUE(why.has_value());
    EXPECT_NE(why->find("belongs to uid 65534"), std::string::npos) << *why;
}

}  // namespace
}  // namespace korvani::posix
