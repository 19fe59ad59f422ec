// The desktop backend's settings and files, on real files in a folder of the test's own.
#include <gtest/gtest.h>

#include <QSettings>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/qt/qt_services.h"
#include "support/temp_dir.h"

namespace korvani::qt {
namespace {

// The fixture sends QSettings' user scope to a temporary folder per test, while writeConf and
// readConf touch the same file without Qt in between.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Existing QSettings objects keep their old path, so this has to come before any
        // QtUserDefaults is made.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(config.path()));
        // writeConf cannot create the folder itself; the quotes keep a path with spaces in one
        // piece for the shell.
        ASSERT_EQ(std::system(("mkdir -p '" + config.join("Korvani") + "'").c_str()), 0);
    }
    void writeConf(const std::string& text) const { std::ofstream(file, std::ios::binary) << text; }
    std::string readConf() const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Declared before `file` because that member's initializer uses it.
    test::TempDir config;
    std::string file = config.join("Korvani/Korvani.conf");
};

TEST_F(SettingsTest, ARootThatIsNotUTF8IsReadAndKeptByteForByte) {
    // Neither 0xE9 before a space nor 0xFF is valid UTF-8, so the root survives only if it is
    // handled as bytes.
    const std::string root = "/srv/caf\xe9 \xff";
    writeConf("[General]\nCLIImageRoot=" + root + "\n");
    QtUserDefaults defaults;
    EXPECT_EQ(defaults.stringForKey("CLIImageRoot"), root);

    // Remembering a save folder rewrites the file; the root must come through it.
    defaults.setFileURL("SaveDirectory", "/home/user/Pictures");
    // Read from disk while `defaults` still exists, so the write cannot wait for its destructor.
    EXPECT_NE(readConf().find("CLIImageRoot=" + root + "\n"), std::string::npos) << readConf();
    EXPECT_EQ(defaults.fileURLForKey("SaveDirectory"), "/home/user/Pictures");
    EXPECT_EQ(QtUserDefaults().stringForKey("CLIImageRoot"), root);
}

TEST_F(SettingsTest, UTF8AndQuotedValuesAreQtsToRead) {
    struct Case {
        const char* line;
        const char* value;
    };
    // The cases cover plain UTF-8, quotes that are stripped, an escape spelled out in the file,
    // and a key that is present but empty.
    const Case cases[] = {
        {"CLIImageRoot=/srv/截图", "/srv/截图"},
        {"CLIImageRoot=\"/srv/a b\"", "/srv/a b"},
        {"CLIImageRoot=/srv/caf\\xe9", "/srv/caf\u00e9"},  // Qt's escape names a character, not a byte
        {"CLIImageRoot=", ""},
    };
    for (const Case& c : cases) {
        writeConf(std::string("[General]\n") + c.line + "\n");
        EXPECT_EQ(QtUserDefaults().stringForKey("CLIImageRoot"), c.value) << c.line;
    }
    // Another section's key of the same name is not the setting.
    writeConf("[Other]\nCLIImageRoot=/srv/caf\xe9\n");
    // nullopt means the key is absent from [General], which is not the same as the empty string of
    // the last case.
    EXPECT_EQ(QtUserDefaults().stringForKey("CLIImageRoot"), std::nullopt);
}

// The first absolute path wins, in the order TMPDIR, XDG_RUNTIME_DIR, /tmp; "relative" therefore
// gives way to /run/user/1000.
TEST(TemporaryDirectory, OnlyAbsoluteFoldersCount) {
    // A null pointer stands for an unset variable, as distinct from one set to "".
    struct Case {
        const char* tmpdir;
        const char* runtime;
        const char* expected;
    };
    const Case cases[] = {
        {"/var/tmp", "/run/user/1000", "/var/tmp"},
        {"relative", "/run/user/1000", "/run/user/1000"},
        {"", "/run/user/1000", "/run/user/1000"},
        {"./tmp", "run/user", "/tmp"},
        {nullptr, nullptr, "/tmp"},
    };
    const char* savedTmp = std::getenv("TMPDIR");
    const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
    // Copies are needed, as the setenv calls below may invalidate getenv's pointers.
    const std::string keepTmp = savedTmp ? savedTmp : "", keepRuntime = savedRuntime ? savedRuntime : "";
    auto set = [](const char* name, const char* value) {
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    };
    for (const Case& c : cases) {
        set("TMPDIR", c.tmpdir);
        set("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_EQ(QtFiles().temporaryDirectory(), c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");
    }
    set("TMPDIR", savedTmp ? keepTmp.c_str() : nullptr);
    set("XDG_RUNTIME_DIR", savedRuntime ? keepRuntime.c_str() : nullptr);
}

}  // namespace
}  // namespace korvani::qt
