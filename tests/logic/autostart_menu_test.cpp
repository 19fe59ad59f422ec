// The tray menu's login start entry against the fake tray, with real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "app/capture_app.h"
#include "platform/fake/fake_platform.h"
#include "support/temp_dir.h"

namespace korvani {
namespace {

constexpr const char* kTitle = "登录时启动";
// Positions count the separators too. The entries at 3 to 7 are not examined in these tests.
constexpr std::size_t kCaptureEntry = 0, kStatusEntry = 1, kAutostartEntry = 2, kSeparatorEntry = 8, kQuitEntry = 9;

// lstat does not follow links, so a symbolic link with a missing target still counts as existing.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

class AutostartMenuTest : public ::testing::Test {
protected:
    // The entry has to be set before launch(), because the menu gets its autostart item while the
    // application starts. The path lies inside the temporary folder, so the real login settings
    // stay untouched.
    void SetUp() override {
        app->autostart = AutostartEntry{home.join("config/autostart/org.korvani.Korvani.desktop"), "/usr/bin/korvani"};
        fake.app().setDelegate(app.get());
    }
    // app is declared after fake and so is destroyed before it; detaching first keeps the fake
    // from holding a pointer to a dead delegate.
    void TearDown() override { fake.app().setDelegate(nullptr); }

    void launch() {
        (void)fake.app().run();
        tray_ = fake.statusBar().item();
        ASSERT_NE(tray_, nullptr);
    }
    fake::FakeStatusItem& tray() { return *tray_; }
    // Looked up by position on each call, so it needs a completed launch().
    fake::FakeMenuItem& entry() { return *tray().menuItem(kAutostartEntry); }
    const std::string& file() const { return app->autostart->path; }

    test::TempDir home;
    fake::FakePlatform fake;
    std::shared_ptr<CaptureApp> app = std::make_shared<CaptureApp>(fake.platform());
    fake::FakeStatusItem* tray_ = nullptr;
};

TEST_F(AutostartMenuTest, SitsAfterTheCaptureEntriesAndBeforeQuitUncheckedAtFirst) {
    launch();
    const auto menu = tray().menuItems();
    ASSERT_EQ(menu.size(), 10u);
    EXPECT_EQ(app->captureItem, menu[kCaptureEntry]);
    EXPECT_EQ(app->shortcutStatus, menu[kStatusEntry]);
    EXPECT_EQ(app->autostartItem, menu[kAutostartEntry]);
    EXPECT_EQ(entry().title(), kTitle);
    EXPECT_TRUE(entry().isCheckable());
    EXPECT_TRUE(entry().isEnabled());
    EXPECT_FALSE(entry().isChecked());
    EXPECT_TRUE(menu[kSeparatorEntry]->isSeparator());
    EXPECT_EQ(menu[kQuitEntry]->title(), "退出Korvani");
    EXPECT_FALSE(exists(file())) << "launching writes nothing: the login start is opt-in";
}

TEST_F(AutostartMenuTest, ShowsAnEntryThatWasThereBeforeTheLaunch) {
    // std::nullopt means that no error came back. The file is written before the launch, so the
    // mark has to come from the disk.
    ASSERT_EQ(enableAutostart(*app->autostart), std::nullopt);
    launch();
    EXPECT_TRUE(entry().isChecked());
}

TEST_F(AutostartMenuTest, ChoosingItWritesThenRemovesTheEntryAndTheMarkFollows) {
    launch();
    ASSERT_TRUE(tray().choose(kAutostartEntry));
    EXPECT_TRUE(isAutostartEnabled(*app->autostart));
    EXPECT_TRUE(entry().isChecked());

    // The same entry works as a switch: the first choice created the file, and this one deletes
    // it.
    ASSERT_TRUE(tray().choose(kAutostartEntry));
    EXPECT_FALSE(exists(file()));
    EXPECT_FALSE(entry().isChecked());
    EXPECT_TRUE(fake.dialogs().alerts().empty());
    EXPECT_FALSE(app->selecting) << "the entry starts no capture";
}

TEST_F(AutostartMenuTest, OpeningTheMenuShowsChangesMadeOutsideTheProgram) {
    launch();
    ASSERT_EQ(enableAutostart(*app->autostart), std::nullopt);  // korvani --autostart on, meanwhile
    // The mark still shows the state from launch, since nothing has reread the file; opening the
    // menu does that.
    EXPECT_FALSE(entry().isChecked());
    tray().openMenu();
    EXPECT_TRUE(entry().isChecked());
    // What the user then sees checked, choosing turns off.
    ASSERT_TRUE(tray().choose(kAutostartEntry));
    EXPECT_FALSE(exists(file()));

    ASSERT_EQ(enableAutostart(*app->autostart), std::nullopt);
    tray().openMenu();
    ASSERT_TRUE(entry().isChecked());
    // A settings tool switched it off the GNOME way.
    std::ofstream(file()) << "[Desktop Entry]\nType=Application\nExec=/usr/bin/korvani\nHidden=true\n";
    tray().openMenu();
    EXPECT_FALSE(entry().isChecked());
    // The file exists but counts as off because of Hidden=true. Choosing the entry must therefore
    // enable it, where a test for mere existence would have deleted the file.
    ASSERT_TRUE(tray().choose(kAutostartEntry));
    EXPECT_TRUE(isAutostartEnabled(*app->autostart)) << "turned on again, over the switched-off entry";
}

TEST_F(AutostartMenuTest, AFailureIsExplainedAndTheMarkKeepsTheTruth) {
    // With a regular file named "config", the folder config/autostart cannot be created, and the
    // system reports "Not a directory". The temporary stream closes at the end of the statement,
    // so the file is in place before the launch.
    std::ofstream(home.join("config")) << "a file where the folder belongs";
    launch();
    ASSERT_TRUE(tray().choose(kAutostartEntry));

    // The choice asked for on, but nothing was written, so the mark must stay off.
    EXPECT_FALSE(entry().isChecked());
    ASSERT_EQ(fake.dialogs().alerts().size(), 1u);
    const AlertSpec& alert = fake.dialogs().alerts()[0];
    EXPECT_EQ(alert.messageText, "无法更改登录时启动");
    EXPECT_NE(alert.informativeText.find(file()), std::string::npos) << alert.informativeText;
    EXPECT_NE(alert.informativeText.find("Not a directory"), std::string::npos) << alert.informativeText;
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"好"});
    // The program comes to the front before its alert.
    const auto log = fake.log();
    const auto activated = std::find(log.begin(), log.end(), "activate");
    const auto shown = std::find_if(log.begin(), log.end(), [](const std::string& e) { return e.starts_with("alert:"); });
    // Compares positions in the log. If "activate" were missing, its iterator would be the end and
    // the check would fail; that an alert was shown is already established above.
    EXPECT_TRUE(activated < shown) << ::testing::PrintToString(log);
}

// Leaves the autostart member at its default, unlike the fixture, and calls the launch method
// directly without setting a delegate. The menu then has one entry fewer, 9 instead of 10.
TEST(AutostartMenuWithoutAFolder, HasNoSuchEntry) {
    fake::FakePlatform fake;
    auto app = std::make_shared<CaptureApp>(fake.platform());
    app->applicationDidFinishLaunching();
    const auto menu = fake.statusBar().item()->menuItems();
    ASSERT_EQ(menu.size(), 9u);
    // Going through every item catches an autostart entry at any position, not just at its usual
    // one.
    for (auto* item : menu) EXPECT_FALSE(item->isCheckable()) << item->title();
    EXPECT_EQ(app->autostartItem, nullptr);
}

}  // namespace
}  // namespace korvani
