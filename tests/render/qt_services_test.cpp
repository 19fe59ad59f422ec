// The desktop backend's settings, files and save dialog, on real files in folders of the
// test's own.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QSettings>
#include <QTimer>
#include <QTreeView>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/qt/qt_services.h"
#include "support/temp_dir.h"

namespace korvani::qt {
namespace {

// Each test gets its own temporary folder, and QSettings' user scope is pointed at it, so
// QtUserDefaults works on `file` there. writeConf and readConf go around Qt, which lets a test
// compare the exact bytes on disk.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // setPath is static and does not affect QSettings objects that already exist, so it must
        // run before a test makes its QtUserDefaults.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(config.path()));
        // An ofstream creates no folders, so without this writeConf would fail silently. A failed
        // assertion in SetUp keeps the test body from running.
        ASSERT_EQ(std::system(("mkdir -p '" + config.join("Korvani") + "'").c_str()), 0);
    }
    void writeConf(const std::string& text) const { std::ofstream(file, std::ios::binary) << text; }
    // Opens the file afresh on every call, so it sees what is on disk at that moment; a missing
    // file reads as an empty string.
    std::string readConf() const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Must stay above `file`, whose initializer calls config.join: members are built in the order
    // they are declared.
    test::TempDir config;
    std::string file = config.join("Korvani/Korvani.conf");
};

TEST_F(SettingsTest, ARootThatIsNotUTF8IsReadAndKeptByteForByte) {
    // Byte 0xE9 opens a three-byte UTF-8 sequence but a space follows it, and 0xFF never occurs in
    // UTF-8, so decoding this path as UTF-8 would lose bytes.
    const std::string root = "/srv/caf\xe9 \xff";
    writeConf("[General]\nCLIImageRoot=" + root + "\n");
    QtUserDefaults defaults;
    EXPECT_EQ(defaults.stringForKey("CLIImageRoot"), root);

    // Remembering a save folder rewrites the file; the root must come through it.
    defaults.setFileURL("SaveDirectory", "/home/user/Pictures");
    // `defaults` is still alive here, so setFileURL must have written the file before returning.
    // The newline in the searched text makes the value match to its end, not just as a prefix.
    EXPECT_NE(readConf().find("CLIImageRoot=" + root + "\n"), std::string::npos) << readConf();
    EXPECT_EQ(defaults.fileURLForKey("SaveDirectory"), "/home/user/Pictures");
    EXPECT_EQ(QtUserDefaults().stringForKey("CLIImageRoot"), root);
}

TEST_F(SettingsTest, UTF8AndQuotedValuesAreQtsToRead) {
    struct Case {
        const char* line;
        const char* value;
    };
    // The quotes are dropped from the value, and the escape stands in the file as a backslash, x,
    // e and 9. An empty value comes back as an empty string, not as a missing key.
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
    // A missing key gives nullopt, unlike the empty value above. The value here is not UTF-8, so
    // the byte-for-byte reading has to respect sections too.
    EXPECT_EQ(QtUserDefaults().stringForKey("CLIImageRoot"), std::nullopt);
}

// TMPDIR is tried first, then XDG_RUNTIME_DIR, then /tmp, and a relative or empty value is passed
// over. With "./tmp" and "run/user" both are relative, which leaves /tmp.
TEST(TemporaryDirectory, OnlyAbsoluteFoldersCount) {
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
    // The values are copied because setenv may invalidate what getenv returned. After the loop the
    // old pointers only tell whether a variable was set at all.
    const std::string keepTmp = savedTmp ? savedTmp : "", keepRuntime = savedRuntime ? savedRuntime : "";
    auto set = [](const char* name, const char* value) {
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    };
    for (const Case& c : cases) {
        set("TMPDIR", c.tmpdir);
        set("XDG_RUNTIME_DIR", c.runtime);
        // EXPECT rather than ASSERT: a failed case must not leave the function before the
        // variables are put back.
        EXPECT_EQ(QtFiles().temporaryDirectory(), c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");
    }
    set("TMPDIR", savedTmp ? keepTmp.c_str() : nullptr);
    set("XDG_RUNTIME_DIR", savedRuntime ? keepRuntime.c_str() : nullptr);
}

// runSavePanel blocks until the dialog closes, so a timer started beforehand inspects the dialog
// from inside, copies its findings into `seen` and rejects it. The checks on those findings run
// afterwards.
TEST(SaveDialog, ShowsChineseDatesAndColumnsWideEnoughForWhatTheyShow) {
    test::TempDir folder;
    const std::string small = folder.join("a.png");
    const std::string named = folder.join("截图 2026-12-21 14.20.11 的一张副本.png");
    // 78000 / 1024 = 76.17, the size expected below in KiB.
    std::ofstream(small, std::ios::binary) << std::string(78000, 'x');
    std::ofstream(named, std::ios::binary) << std::string(1500000, 'x');
    ASSERT_EQ(::mkdir(folder.join("子文件夹").c_str(), 0700), 0);
    // Months count from 0, so 11 is December. The one-digit day shows that days are not padded
    // while the hour is, and isdst -1 lets mktime work out daylight saving.
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 1;
    local.tm_hour = 9;
    local.tm_min = 30;
    local.tm_isdst = -1;
    const timespec when{std::mktime(&local), 0};
    const timespec times[2] = {when, when};
    // Has to follow the writing of the file, which would set the modification time again.
    ASSERT_EQ(::utimensat(AT_FDCWD, small.c_str(), times, 0), 0);

    struct Seen {
        bool loaded = false;
        std::string size, date, folderType;
        std::vector<std::pair<int, int>> widths;  // shown, needed, per visible column
        int used = 0, room = 0;
    } seen;
    // Looks at the open dialog from its own loop, once the folder's entries are shown.
    QTimer poll;
    // At 50 ms a tick, about five seconds pass before the dialog is rejected, so a folder that
    // never loads ends in a failed assertion instead of a hang.
    int tries = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* tree = dialog ? dialog->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
        if (++tries > 100) {
            if (dialog) dialog->reject();
            return;
        }
        if (!tree || !tree->model()) return;
        auto row = [tree](const QString& name) {
            return tree->model()->match(tree->model()->index(0, 0, tree->rootIndex()), Qt::DisplayRole, name, 1,
                                        Qt::MatchExactly);
        };
        const QModelIndexList rows = row(QStringLiteral("a.png"));
        const QModelIndexList folders = row(QStringLiteral("子文件夹"));
        // All three entries must be there, since the long file name counts towards the column
        // widths.
        if (rows.isEmpty() || folders.isEmpty() || tree->model()->rowCount(tree->rootIndex()) < 3) return;
        QCoreApplication::processEvents();  // the columns are fitted when the folder is read
        seen.loaded = true;
        seen.size = rows.front().siblingAtColumn(1).data().toString().toStdString();
        seen.date = rows.front().siblingAtColumn(3).data().toString().toStdString();
        seen.folderType = folders.front().siblingAtColumn(2).data().toString().toStdString();
        for (int column = 0; column < tree->header()->count(); ++column) {
            if (tree->isColumnHidden(column)) continue;
            // QTreeView makes sizeHintForColumn protected, while the base class has it public; the
            // virtual call still reaches the tree's own version.
            const int needed = std::max(static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(column),
                                        tree->header()->sectionSizeHint(column));
            seen.widths.emplace_back(tree->header()->sectionSize(column), needed);
            seen.used += tree->header()->sectionSize(column);
        }
        seen.room = tree->viewport()->width();
        dialog->reject();
    });
    poll.start(50);

    QtDialogs dialogs;
    SavePanelSpec spec;
    spec.title = "保存截图";
    spec.directory = folder.path();
    spec.nameFieldStringValue = "截图 2026-12-21 14.20.11.png";
    EXPECT_EQ(dialogs.runSavePanel(spec), std::nullopt);
    poll.stop();

    // Asserted first, because without a loaded folder the other fields hold only their defaults.
    ASSERT_TRUE(seen.loaded) << "the folder's files never showed";
    EXPECT_EQ(seen.date, "2026/12/1 09:30");
    EXPECT_EQ(seen.size, "76.17 KiB");
    EXPECT_EQ(seen.folderType, "文件夹");
    ASSERT_EQ(seen.widths.size(), 4u);
    for (std::size_t column = 0; column < seen.widths.size(); ++column)
        EXPECT_GE(seen.widths[column].first, seen.widths[column].second) << "column " << column << " is cut off";
    EXPECT_LE(seen.used, seen.room) << "the columns do not fit side by side";
}

}  // namespace
}  // namespace korvani::qt
