/*
 * Checks the login start entry from four sides: where its file lies, what text it holds, how
 * switching on and off changes the disk, and when an existing file counts as on. Path and text are
 * checked with tables of cases, the rest with real files in temporary folders. Switching on or off
 * answers with an error or with nothing, so nullopt means success. The disk tests compare the
 * written file with `autostartDesktopEntry`, so they rely on the text tests for the correctness of
 * that text. The last test changes the process environment and puts it back.
 */
#include "app/autostart.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace korvani {
namespace {

// Begins with a slash, so it is appended to a folder name that has none at its end.
constexpr const char* kFile = "/autostart/org.korvani.Korvani.desktop";

// A file that can't be opened reads as "", the same as an empty one. Where the difference matters,
// `exists` has to be asked as well.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the whole content and follows links, but makes no folders. The unnamed stream is closed
// before the function returns, so a reader can open the file at once.
void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Uses lstat so that a link counts by itself, even when its target is gone. The tests on removing
// links need this.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Follows links, unlike `exists`, and gives only the permission bits. A missing path gives 0,
// which can't be mistaken for the 0700 or 0755 expected below.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A folder that can't be opened gives an empty list, like an empty folder. The names come in the
// order of readdir, which is not sorted, so comparing more than one name would need sorting first.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(d);
    }
    return names;
}

// The value of `key` in the entry's text, as written (escapes included).
std::optional<std::string> line(const std::string& entry, const std::string& key) {
    std::istringstream in(entry);
    for (std::string l; std::getline(in, l);) {
        // The key must start the line and be followed directly by "=", so asking for "Exec" does
        // not find the "TryExec=" line. The first match wins, whatever group it is in.
        if (l.rfind(key + "=", 0) == 0) return l.substr(key.size() + 1);
    }
    return std::nullopt;
}

TEST(AutostartPath, FollowsTheXDGRules) {
    struct Case {
        // nullptr stands for an unset variable. The cases expect the same result for unset and for
        // empty.
        const char* configHome;
        const char* home;
        std::optional<std::string> path;
    };
    // Trailing slashes of the folder are dropped because the file part brings its own: "/x/cfg//"
    // gives "/x/cfg/autostart/…" and "/" gives "/autostart/…". A null path is expected only when
    // neither variable gives a usable folder.
    const Case cases[] = {
        {"/x/cfg", "/home/u", "/x/cfg" + std::string(kFile)},
        {"/x/cfg//", "/home/u", "/x/cfg" + std::string(kFile)},
        {"/", "/home/u", std::string(kFile)},
        {nullptr, "/home/u", "/home/u/.config" + std::string(kFile)},
        {"", "/home/u", "/home/u/.config" + std::string(kFile)},
        // Relative values are invalid and ignored.
        {"cfg", "/home/u", "/home/u/.config" + std::string(kFile)},
        {"/x/cfg", nullptr, "/x/cfg" + std::string(kFile)},
        {nullptr, nullptr, std::nullopt},
        {"", "", std::nullopt},
        {"cfg", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.configHome ? c.configHome : "(unset)") + " / " + (c.home ? c.home : "(unset)"));
        EXPECT_EQ(autostartPath(c.configHome, c.home), c.path);
    }
}

TEST(AutostartEntryText, NamesTheProgramSoALauncherRunsExactlyIt) {
    struct Case {
        const char* program;
        // One backslash in the path becomes two by the quoting and four by the string escaping,
        // hence eight in the C++ literal. A double quote becomes \" and then \\", so only its
        // backslash is doubled.
        const char* exec;     // as written in the file
        // A plain path and no command line, so it gets no quotes and no doubled percent signs,
        // only the string escaping: one backslash becomes two.
        const char* tryExec;  // as written in the file
    };
    // Exec arguments with reserved characters are quoted, and inside the quotes ", `,
    // $ and \ take a backslash; percent signs are doubled; then the string escaping
    // doubles every backslash once more.
    const Case cases[] = {
        {"/usr/bin/korvani", "/usr/bin/korvani", "/usr/bin/korvani"},
        {"/opt/my apps/korvani", "\"/opt/my apps/korvani\"", "/opt/my apps/korvani"},
        {"/opt/100%/korvani", "/opt/100%%/korvani", "/opt/100%/korvani"},
        {"/opt/a\"b/korvani", "\"/opt/a\\\\\"b/korvani\"", "/opt/a\"b/korvani"},
        {"/opt/$HOME/korvani", "\"/opt/\\\\$HOME/korvani\"", "/opt/$HOME/korvani"},
        {"/opt/a`b`/korvani", "\"/opt/a\\\\`b\\\\`/korvani\"", "/opt/a`b`/korvani"},
        {"/opt/back\\slash/korvani", "\"/opt/back\\\\\\\\slash/korvani\"", "/opt/back\\\\slash/korvani"},
        {"/opt/it's/korvani", "\"/opt/it's/korvani\"", "/opt/it's/korvani"},
        {"/opt/~me/korvani", "\"/opt/~me/korvani\"", "/opt/~me/korvani"},
        {"/opt/截图/korvani", "/opt/截图/korvani", "/opt/截图/korvani"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const auto entry = autostartDesktopEntry(c.program);
        ASSERT_TRUE(entry);
        // Searching backwards from position 0 can match only at the very start, so the group
        // header has to be the first line.
        EXPECT_EQ(entry->rfind("[Desktop Entry]\n", 0), 0u);
        EXPECT_EQ(line(*entry, "Type"), "Application");
        EXPECT_EQ(line(*entry, "Icon"), "org.korvani.Korvani");
        EXPECT_EQ(line(*entry, "Exec"), c.exec);
        EXPECT_EQ(line(*entry, "TryExec"), c.tryExec);
        EXPECT_EQ(line(*entry, "Hidden"), std::nullopt);
    }
}

TEST(AutostartEntryText, RefusesPathsNoEntryCanHold) {
    // Three kinds are refused: empty or relative paths; control characters, here newline, tab and
    // DEL; and bytes that are not valid UTF-8. The last kind has a byte that never occurs, an
    // overlong form, an encoded surrogate and a three-byte character cut short.
    for (const char* program : {"", "korvani", "bin/korvani", "/opt/a\nb/korvani", "/opt/a\tb/korvani",
                                "/opt/\x7f/korvani", "/opt/\xff/korvani", "/opt/\xc0\xaf/korvani",
                                "/opt/\xed\xa0\x80/korvani", "/opt/\xe6\x88/korvani"}) {
        SCOPED_TRACE(program);
        EXPECT_EQ(autostartDesktopEntry(program), std::nullopt);
    }
}

// The entries of odd paths as the desktop's own checker reads them.
TEST(AutostartEntryText, OddPathsPassDesktopFileValidate) {
    if (::access("/usr/bin/desktop-file-validate", X_OK) != 0) GTEST_SKIP() << "desktop-file-validate is not installed";
    test::TempDir dir;
    for (const char* program : {"/usr/bin/korvani", "/opt/my apps/korvani", "/opt/100%/korvani", "/opt/a\"b/korvani",
                                "/opt/$HOME/korvani", "/opt/back\\slash/korvani", "/opt/截图/korvani"}) {
        SCOPED_TRACE(program);
        // The checker also objects to a file name that doesn't end in .desktop. Each round
        // overwrites the same file.
        const std::string path = dir.join("org.korvani.Korvani.desktop");
        writeFile(path, *autostartDesktopEntry(program));
        // Only the temporary paths reach the shell. The odd program path stays inside the file, so
        // its quotes and dollar signs need no shell escaping here.
        const std::string command = "/usr/bin/desktop-file-validate '" + path + "' > '" + dir.join("out") + "' 2>&1";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(dir.join("out"));
        // The checker can print a warning and still exit with 0, so the exit status alone would
        // not show it.
        EXPECT_EQ(readFile(dir.join("out")), "") << "no warnings either";
    }
}

TEST(Autostart, OnMakesThePrivateFoldersAndWritesTheWholeEntry) {
    test::TempDir home;
    const AutostartEntry entry{home.join("config") + kFile, "/usr/bin/korvani"};

    ASSERT_EQ(enableAutostart(entry), std::nullopt);
    EXPECT_EQ(readFile(entry.path), autostartDesktopEntry(entry.program).value());
    // Neither folder existed, so both were made by the call and both must be closed to other
    // users.
    EXPECT_EQ(modeOf(home.join("config")), 0700u);
    EXPECT_EQ(modeOf(home.join("config/autostart")), 0700u);
    // Compares the whole listing, so a leftover of any name would show.
    EXPECT_EQ(namesIn(home.join("config/autostart")), std::vector<std::string>{"org.korvani.Korvani.desktop"})
        << "no temporary file is left beside it";
    EXPECT_TRUE(isAutostartEnabled(entry));
}

TEST(Autostart, OnLeavesExistingFoldersAndLinksToThemAlone) {
    test::TempDir home;
    ASSERT_EQ(::mkdir(home.join("real").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(home.join("real/autostart").c_str(), 0755), 0);
    // `config` becomes a link to `real`, as when a user keeps the configuration elsewhere. Writing
    // must go through the link, which the look into `real` below confirms.
    ASSERT_EQ(::symlink(home.join("real").c_str(), home.join("config").c_str()), 0);
    const AutostartEntry entry{home.join("config") + kFile, "/usr/bin/korvani"};

    ASSERT_EQ(enableAutostart(entry), std::nullopt);
    EXPECT_TRUE(exists(home.join("real") + kFile));
    EXPECT_EQ(modeOf(home.join("real/autostart")), 0755u);
}

TEST(Autostart, OnReplacesAnEntryThatSwitchedItselfOff) {
    test::TempDir home;
    const AutostartEntry entry{home.join("config") + kFile, "/usr/bin/korvani"};
    ASSERT_EQ(enableAutostart(entry), std::nullopt);
    // The file is valid and in the right place but counts as off. Switching on must therefore not
    // stop at finding a file there.
    writeFile(entry.path, "[Desktop Entry]\nType=Application\nExec=/usr/bin/korvani\nHidden=true\n");
    ASSERT_FALSE(isAutostartEnabled(entry));

    ASSERT_EQ(enableAutostart(entry), std::nullopt);
    EXPECT_TRUE(isAutostartEnabled(entry));
    // Comparing the whole text shows that the old file was replaced and not added to, so no Hidden
    // line is left.
    EXPECT_EQ(readFile(entry.path), autostartDesktopEntry(entry.program).value());
}

TEST(Autostart, FailuresLeaveNothingBehind) {
    test::TempDir home;
    writeFile(home.join("config"), "a file where the folder belongs");
    const AutostartEntry blocked{home.join("config") + kFile, "/usr/bin/korvani"};
    const auto failed = enableAutostart(blocked);
    ASSERT_TRUE(failed);
    // The code is the errno value of the step that failed, here making a folder below a regular
    // file.
    EXPECT_EQ(failed->code, ENOTDIR);
    EXPECT_EQ(readFile(home.join("config")), "a file where the folder belongs");

    // The folder could be made this time; it is the relative program path that no entry can hold.
    // That must be found out before anything is created, so `other` must not appear.
    const AutostartEntry unnamed{home.join("other") + kFile, "relative/korvani"};
    const auto refused = enableAutostart(unnamed);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->description.find("relative/korvani"), std::string::npos) << refused->description;
    EXPECT_FALSE(exists(home.join("other")));

    // The folder is there but not writable (root may write anyway, so only as a user).
    if (::geteuid() != 0) {
        const AutostartEntry locked{home.join("locked") + kFile, "/usr/bin/korvani"};
        ASSERT_EQ(::mkdir(home.join("locked").c_str(), 0700), 0);
        // Mode 0500 lets the owner enter and list the folder but not create a file in it, so the
        // failure comes at the writing and not at the folders.
        ASSERT_EQ(::mkdir(home.join("locked/autostart").c_str(), 0500), 0);
        const auto denied = enableAutostart(locked);
        ASSERT_TRUE(denied);
        EXPECT_EQ(denied->code, EACCES);
        // The owner may still list the folder, so an empty list here really means that no file was
        // left.
        EXPECT_TRUE(namesIn(home.join("locked/autostart")).empty());
        ::chmod(home.join("locked/autostart").c_str(), 0700);
    }
}

TEST(Autostart, OffRemovesTheEntryOrALinkButNeverWhatItPointsTo) {
    test::TempDir home;
    const AutostartEntry entry{home.join("config") + kFile, "/usr/bin/korvani"};
    // Not even the folder exists at this point.
    EXPECT_EQ(disableAutostart(entry), std::nullopt) << "off when there is nothing is no failure";

    ASSERT_EQ(enableAutostart(entry), std::nullopt);
    ASSERT_EQ(disableAutostart(entry), std::nullopt);
    EXPECT_FALSE(exists(entry.path));
    EXPECT_FALSE(isAutostartEnabled(entry));

    // A user may have linked the installed desktop file in by hand.
    writeFile(home.join("installed.desktop"), "[Desktop Entry]\nType=Application\nExec=/usr/bin/korvani\n");
    ASSERT_EQ(::symlink(home.join("installed.desktop").c_str(), entry.path.c_str()), 0);
    // Reading the state follows the link, so the target's content decides.
    EXPECT_TRUE(isAutostartEnabled(entry));
    ASSERT_EQ(disableAutostart(entry), std::nullopt);
    // lstat would still find the link if it were left, whatever became of its target.
    EXPECT_FALSE(exists(entry.path));
    EXPECT_TRUE(exists(home.join("installed.desktop")));
}

TEST(Autostart, ReadsTheStateAsTheSessionWould) {
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no file
        bool enabled;
    };
    // Only the switches in the [Desktop Entry] group decide, and spaces around "=" or a carriage
    // return at the line end don't hide them. The program plays no part: these files name
    // "korvani" while the entry asked about names "/usr/bin/korvani", and they still count as on.
    const Case cases[] = {
        {"no file", std::nullopt, false},
        {"plain", "[Desktop Entry]\nType=Application\nExec=korvani\n", true},
        {"hidden", "[Desktop Entry]\nExec=korvani\nHidden=true\n", false},
        {"hidden with spaces", "[Desktop Entry]\nExec=korvani\nHidden = true\n", false},
        {"hidden, CRLF", "[Desktop Entry]\r\nExec=korvani\r\nHidden=true\r\n", false},
        {"not hidden", "[Desktop Entry]\nExec=korvani\nHidden=false\n", true},
        {"GNOME's switch off", "[Desktop Entry]\nExec=korvani\nX-GNOME-Autostart-enabled=false\n", false},
        {"GNOME's switch on", "[Desktop Entry]\nExec=korvani\nX-GNOME-Autostart-enabled=true\n", true},
        {"hidden in another group", "[Desktop Entry]\nExec=korvani\n[Desktop Action a]\nHidden=true\n", true},
        {"commented out", "[Desktop Entry]\nExec=korvani\n# Hidden=true\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case; otherwise the file of one case would still be there for the
        // next.
        test::TempDir home;
        const AutostartEntry entry{home.join("org.korvani.Korvani.desktop"), "/usr/bin/korvani"};
        if (c.content) writeFile(entry.path, *c.content);
        EXPECT_EQ(isAutostartEnabled(entry), c.enabled);
    }
}

TEST(Autostart, TheCurrentEntryIsThisProgramUnderTheEnvironmentsFolder) {
    test::TempDir home;
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the pointer that getenv gave.
    const std::string saved = savedConfig ? savedConfig : "";
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    const auto entry = currentAutostartEntry();
    // Put back before the first ASSERT, which could leave the test early and let later tests in
    // this process see the temporary folder. A variable that was unset is unset again and not left
    // empty.
    if (savedConfig) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");

    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->path, home.path() + kFile);
    char self[4096] = {};
    // readlink writes no terminating zero. The zeroed buffer and the one byte held back supply it,
    // so `self` can be read as a string.
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(entry->program, self);
}

}  // namespace
}  // namespace korvani
