/*
 * Checks where a capture's result goes: to the clipboard, to a file in the image store, or to a
 * file chosen in a save panel, and that a failure or a cancelled panel brings the overlays back. A
 * test opens a capture with startCapture(), sets up the fake platform's answers, then calls
 * finish(), which runs the delivery, dialogs included, before it returns. Answers, refusals and
 * duringNextDialog hooks must therefore be in place before finish(). Afterwards the test reads the
 * state kept by the fakes and the shared event log, where positions of entries show the order of
 * the steps.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/capture_app.h"
#include "app/save_panel.h"
#include "platform/fake/fake_platform.h"
#include "support/temp_dir.h"

namespace korvani {
namespace {

namespace fs = std::filesystem;

// Used both for the frontmost application and as the owner of the listed window, so that the two
// belong together in startCapture().
constexpr std::int32_t kFrontPID = 77;
// The PNG signature and four more bytes. It is not a decodable picture; the tests compare it byte
// for byte.
const PNGData kPNG{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3, 4};
// Alert text expected when an export arrives without PNG data.
const std::string kNoImage = "无法生成图片，请缩小选区后重试。";
// Alert text expected when the pasteboard refuses the write.
const std::string kClipboardFailed = "剪贴板写入失败，可重试或选择保存。";

// Builds the full alert text around the store's own reason. The closing words tell the user that
// copying again copies the picture, which the store failure test then does.
std::string storeFailed(const std::string& why) {
    return "临时图片写入失败（" + why + "）。可再次点复制来复制图片。";
}

// A missing file gives an empty string instead of an exception, so a comparison with the expected
// bytes fails as an ordinary test failure.
std::string readFile(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return {};
    std::string content(size, '\0');
    std::ifstream(path, std::ios::binary).read(content.data(), std::streamsize(size));
    return content;
}

// "截图 " + yyyy-MM-dd HH.mm.ss + ".png", digits where the pattern has letters.
bool isStampedName(const std::string& name) {
    // Lengths are in bytes: in UTF-8 the prefix takes 7, the pattern 19 and the suffix 4, so a
    // good name has 30. Checking the length first keeps the comparisons and the indexing below
    // within the string.
    const std::string prefix = "截图 ", suffix = ".png", pattern = "0000-00-00 00.00.00";
    if (name.size() != prefix.size() + pattern.size() + suffix.size()) return false;
    if (name.compare(0, prefix.size(), prefix) != 0 || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    // A '0' in the pattern accepts any digit and every other character must match exactly. This
    // tests the shape alone, so month 13 would pass; ProposedSaveName tests an exact value.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = name[prefix.size() + i];
        if (pattern[i] == '0' ? !(c >= '0' && c <= '9') : c != pattern[i]) return false;
    }
    return true;
}

// Gives PNG bytes the type readFile() returns, so the two can be compared directly.
std::string asString(const PNGData& data) { return {data.begin(), data.end()}; }

// A capture on two displays, with the pointer on the second, so the key overlay is
// not the one a fallback would pick.
class DeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With asynchronous capture off, the panels exist as soon as the app's startCapture()
        // returns, which the helper below asserts.
        fake.capture().setSupportsAsyncCapture(false);
        // The second display covers x 800 to 1440 and y 120 to 600, so the pointer at (900, 500)
        // lies on it. At scale 1 the pictures have the same sizes as the frames.
        fake.displays().setScreens({{1, {0, 0, 800, 600}, 1}, {2, {800, 120, 640, 480}, 1}});
        fake.capture().setDisplayImage(1, fake::solidImage(800, 600));
        fake.capture().setDisplayImage(2, fake::solidImage(640, 480));
        fake.displays().setMouseLocation({900, 500});
        // The root has to exist, as a missing one is the store failure tested below. The image
        // folder inside it is not created here, so tests can make it with their own permissions.
        storeRoot = temp.join("root");
        fs::create_directory(storeRoot);
        fake.defaults().setString("CLIImageRoot", storeRoot);
        downloads = temp.join("Downloads");
        fs::create_directory(downloads);
        fake.files().setDownloadsDirectory(downloads);
        app = std::make_shared<CaptureApp>(fake.platform());
        fake.app().setDelegate(app.get());
    }

    // The delegate is a raw pointer to the app, so it is cleared before the app is released.
    void TearDown() override {
        fake.app().setDelegate(nullptr);
        app.reset();
        // Ended captures free their overlays from the main queue; they must go
        // while the fake toolkit still exists.
        fake.scheduler().runMainQueue();
    }

    // Opens a capture, with a terminal in front when asked. A failed ASSERT here leaves only this
    // helper, not the test that called it.
    void startCapture(bool terminalTarget = false) {
        if (terminalTarget) {
            fake.app().setFrontmost(kFrontPID, "dev.warp.Warp");
            WindowInfo window;
            window.bounds = Rect{0, 0, 400, 300};
            window.ownerPID = kFrontPID;
            // Title and owner together make this window a terminal target; the claudeTarget check
            // below confirms that the app recognised it.
            window.name = "claude";
            fake.displays().setWindowList({window});
        } else {
            fake.app().setFrontmost(kFrontPID, "org.example.Editor");
        }
        app->startCapture();
        ASSERT_TRUE(app->panels);
        ASSERT_EQ(app->panels->size(), 2u);
        // Names are copied now because the panels are gone once the capture ends, while the log is
        // still searched for them. A later capture replaces them.
        names.clear();
        for (std::size_t i = 0; i < 2; ++i)
            names.push_back("panel#" + std::to_string(dynamic_cast<fake::FakePanel&>(panel(i)).number()));
        ASSERT_EQ(app->claudeTarget, terminalTarget);
        ASSERT_EQ(fake.app().keyWindow(), &panel(1));
    }

    // Valid only while a capture is open, since it goes through app->panels.
    Panel& panel(std::size_t index) { return (*app->panels)[index]->panel(); }
    // The event log's name of an overlay of the latest capture.
    std::string name(std::size_t index) const { return names.at(index); }

    // What the overlay's own finish callback delivers.
    void finish(int kind, std::optional<PNGData> png) {
        // Taken from the first overlay although the second has the keys, so delivery does not
        // depend on which overlay reports. The local keeps the callback alive while the call ends
        // the capture.
        auto callback = (*app->panels)[0]->overlayView()->finish();
        ASSERT_TRUE(callback);
        callback(kind, std::move(png));
    }

    // Position of the first match from `from` on. A missing entry records a failure and yields
    // SIZE_MAX, so the caller can go on and an "is before" check on that entry fails too.
    std::size_t at(const std::string& entry, std::size_t from = 0) {
        auto position = fake.eventLog().find(entry, from);
        EXPECT_TRUE(position) << "no " << entry;
        return position.value_or(SIZE_MAX);
    }

    // Both overlays hidden before the dialog at `dialogEntry`, then shown again after
    // it closed, in order, and the same overlay as before has the keys.
    void expectOverlaysBackAround(const std::string& dialogEntry) {
        const std::size_t dialog = at(dialogEntry);
        EXPECT_LT(at(name(0) + ".orderOut"), dialog);
        EXPECT_LT(at(name(1) + ".orderOut"), dialog);
        // These searches start at the dialog. Searched from the beginning, they could find the
        // entries from when the capture first opened.
        const std::size_t activate = at("activate", dialog);
        const std::size_t front0 = at(name(0) + ".orderFrontRegardless", dialog);
        const std::size_t front1 = at(name(1) + ".orderFrontRegardless", dialog);
        const std::size_t key = at(name(1) + ".makeKeyAndOrderFront", dialog);
        // The key overlay is ordered front last, after both have been shown, so neither of the
        // plain orderings comes after it.
        EXPECT_LT(activate, front0);
        EXPECT_LT(front0, front1);
        EXPECT_LT(front1, key);
        EXPECT_TRUE(panel(0).isVisible());
        EXPECT_TRUE(panel(1).isVisible());
        EXPECT_EQ(fake.app().keyWindow(), &panel(1));
        EXPECT_TRUE(app->selecting);
        EXPECT_FALSE(app->showingDialog);
    }

    // Counts the alerts since the fixture was set up, so it also fails if an earlier step of the
    // test raised one.
    void expectOneAlert(const std::string& text) {
        ASSERT_EQ(fake.dialogs().alerts().size(), 1u);
        const AlertSpec& alert = fake.dialogs().alerts()[0];
        EXPECT_EQ(alert.messageText, "无法完成截图");
        EXPECT_EQ(alert.informativeText, text);
        EXPECT_EQ(alert.buttons, std::vector<std::string>{"好"});
    }

    // Known contents that show whether a delivery touched the clipboard. They are placed directly
    // in the fake, and tests that expect a clear count of 0 rely on this not counting as one.
    void putOldClipboard() {
        PasteboardItem old;
        old.setString("old contents");
        fake.pasteboard().setContents(old);
    }

    std::string storeFolder() const { return storeRoot + "/.korvani-images"; }

    // Members are destroyed in reverse order: the app goes before the fake platform it runs on,
    // and the temporary folder goes last.
    test::TempDir temp;
    std::string storeRoot, downloads;
    std::vector<std::string> names;
    fake::FakePlatform fake;
    std::shared_ptr<CaptureApp> app;
};

// ---- immediate delivery ----

struct PasteboardCase {
    const char* name;
    int kind;
    bool terminalTarget;
    // The expected types in the order written. They are compared as a vector, so the path before
    // the PNG is part of the check.
    std::vector<PasteboardType> types;
};

// Makes GoogleTest print the row's name in place of its raw bytes.
void PrintTo(const PasteboardCase& c, std::ostream* os) { *os << c.name; }

class PasteboardDeliveryTest : public DeliveryTest, public ::testing::WithParamInterface<PasteboardCase> {};

TEST_P(PasteboardDeliveryTest, WritesOneItemAndEndsTheCapture) {
    const PasteboardCase& c = GetParam();
    startCapture(c.terminalTarget);
    putOldClipboard();
    // Taken with the capture already open, so the check for one more below counts the end of the
    // capture and not its start.
    const std::uint64_t before = app->generation;
    finish(c.kind, kPNG);

    ASSERT_TRUE(fake.pasteboard().item());
    EXPECT_EQ(fake.pasteboard().item()->types(), c.types);
    EXPECT_LT(at("pasteboard.clear"), at("pasteboard.write"));
    // The clipboard is ours before any overlay goes: a reader asking at once is
    // answered without waiting for the screens to be repainted.
    EXPECT_LT(at("pasteboard.write"), at(name(0) + ".orderOut"));
    EXPECT_LT(at("pasteboard.write"), at(name(1) + ".orderOut"));
    EXPECT_EQ(fake.pasteboard().writeCount(), 1);
    if (c.kind == kExportCopy) {
        EXPECT_EQ(fake.pasteboard().data(PasteboardType::PNG), kPNG);
    }
    // Runs for the rows that carry a path. The terminal copy goes through this and the PNG check
    // above, the plain copy through the PNG check alone.
    if (auto path = fake.pasteboard().string()) {
        EXPECT_EQ(fs::path(*path).parent_path(), fs::path(storeFolder()));
        EXPECT_EQ(readFile(*path), asString(kPNG));
    }
    EXPECT_FALSE(app->selecting);
    EXPECT_FALSE(app->panels);
    EXPECT_EQ(app->generation, before + 1);
    EXPECT_TRUE(fake.dialogs().alerts().empty());
}

// The terminal target matters only for a copy, where it puts the path before the picture. A copy
// of the path gives a string alone with either target.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PasteboardDeliveryTest,
    ::testing::Values(PasteboardCase{"CopyPngAlone", kExportCopy, false, {PasteboardType::PNG}},
                      PasteboardCase{"TerminalCopyPathThenPng", kExportCopy, true,
                                     {PasteboardType::String, PasteboardType::PNG}},
                      PasteboardCase{"CopyPathAlone", kExportCopyPath, false, {PasteboardType::String}},
                      PasteboardCase{"TerminalCopyPathAlone", kExportCopyPath, true, {PasteboardType::String}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DeliveryTest, CancelEndsTheCaptureWithoutTouchingThePasteboard) {
    startCapture();
    putOldClipboard();
    finish(kExportCancel, std::nullopt);
    EXPECT_FALSE(app->selecting);
    EXPECT_FALSE(app->panels);
    EXPECT_EQ(fake.pasteboard().string(), "old contents");
    // The count is checked besides the contents, because clearing and then restoring the same text
    // would leave the contents equal.
    EXPECT_EQ(fake.pasteboard().clearCount(), 0);
    EXPECT_TRUE(fake.dialogs().alerts().empty());
}

// A key already queued for an overlay reaches it after a cancel has hidden it:
// Escape then Return must not copy. Its finish callback outlives the capture, and
// calling it then does nothing, whether the next capture has begun or not.
TEST_F(DeliveryTest, FinishAfterTheCaptureEndedDeliversNothing) {
    struct Case {
        const char* name;
        int kind;
        std::optional<PNGData> png;
        bool nextCaptureOpen;
    };
    const Case cases[] = {
        {"copy", kExportCopy, kPNG, false},
        {"copy path", kExportCopyPath, kPNG, false},
        {"save", kExportSave, kPNG, false},
        {"copy without picture (would alert)", kExportCopy, std::nullopt, false},
        {"cancel again", kExportCancel, std::nullopt, false},
        {"copy into the next capture", kExportCopy, kPNG, true},
        {"save into the next capture", kExportSave, kPNG, true},
        {"cancel of the next capture", kExportCancel, std::nullopt, true},
    };
    // All rows share one fixture. Alerts and save panels are therefore compared with counts taken
    // just before the stale call, while clipboard counts stay at 0 because no row may write.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startCapture();
        putOldClipboard();
        // One callback is used twice: first for the cancel that ends its capture, then as the late
        // call under test.
        auto stale = (*app->panels)[1]->overlayView()->finish();
        ASSERT_TRUE(stale);
        stale(kExportCancel, std::nullopt);
        ASSERT_FALSE(app->selecting);
        if (c.nextCaptureOpen) startCapture();
        // Read after the next capture may have begun, so any change seen later comes from the
        // stale call.
        const std::uint64_t generation = app->generation;
        const std::size_t alerts = fake.dialogs().alerts().size();
        const std::size_t savePanels = fake.dialogs().savePanels().size();

        stale(c.kind, c.png);
        EXPECT_EQ(fake.pasteboard().string(), "old contents");
        EXPECT_EQ(fake.pasteboard().clearCount(), 0);
        EXPECT_EQ(fake.pasteboard().writeCount(), 0);
        EXPECT_EQ(fake.dialogs().alerts().size(), alerts);
        EXPECT_EQ(fake.dialogs().savePanels().size(), savePanels);
        // A store folder that is missing or empty passes; a file in it means the stale call stored
        // a picture.
        EXPECT_FALSE(fs::exists(storeFolder()) && !fs::is_empty(storeFolder()));
        EXPECT_EQ(app->generation, generation);
        EXPECT_EQ(app->selecting, c.nextCaptureOpen);
        EXPECT_EQ(bool(app->panels), c.nextCaptureOpen);
        // This finish() takes the new capture's own callback, so it does end it. Draining the
        // queue then frees the overlays before the next row.
        if (app->selecting) finish(kExportCancel, std::nullopt);
        fake.scheduler().runMainQueue();
    }
}

// ---- store failures ----

TEST_F(DeliveryTest, StoreFailureKeepsTheClipboardAndLaterCopiesCarryOnlyThePng) {
    // The app was already built with the valid root in SetUp, so the alert expected below appears
    // only if the root is read later than that.
    fake.defaults().setString("CLIImageRoot", temp.join("missing"));
    startCapture(true);
    putOldClipboard();
    finish(kExportCopy, kPNG);

    expectOneAlert(storeFailed(std::string("文件夹不存在：") + std::strerror(ENOENT)));
    EXPECT_EQ(fake.pasteboard().string(), "old contents");
    EXPECT_EQ(fake.pasteboard().clearCount(), 0);
    EXPECT_EQ(fake.pasteboard().writeCount(), 0);
    // The failure drops the terminal target for the rest of this capture, which is why the second
    // copy below carries the PNG alone and never needs the store.
    EXPECT_FALSE(app->claudeTarget);
    expectOverlaysBackAround("alert:" + storeFailed(std::string("文件夹不存在：") + std::strerror(ENOENT)));

    finish(kExportCopy, kPNG);
    ASSERT_TRUE(fake.pasteboard().item());
    EXPECT_EQ(fake.pasteboard().item()->types(), std::vector<PasteboardType>{PasteboardType::PNG});
    EXPECT_FALSE(app->selecting);
    // Still the one alert from the first attempt, so the second copy raised none.
    EXPECT_EQ(fake.dialogs().alerts().size(), 1u);
}

TEST_F(DeliveryTest, CopyPathAfterAStoreErrorStillTriesTheStore) {
    // A store folder others may read is refused.
    ASSERT_EQ(::mkdir(storeFolder().c_str(), 0755), 0);
    // mkdir applies the umask, chmod does not: with a umask of 077 the folder would come out as
    // 0700 and would not be refused.
    ASSERT_EQ(::chmod(storeFolder().c_str(), 0755), 0);
    startCapture(true);
    finish(kExportCopyPath, kPNG);
    expectOneAlert(storeFailed("存储文件夹不安全：" + storeFolder() + " 允许其他用户访问"));
    // The terminal target is dropped here too, yet a copy of the path has nothing but the path to
    // deliver, so the retry below must go to the store again.
    EXPECT_FALSE(app->claudeTarget);
    EXPECT_TRUE(app->selecting);

    // Removing the access of others is enough for the same open capture to succeed on the retry.
    ASSERT_EQ(::chmod(storeFolder().c_str(), 0700), 0);
    finish(kExportCopyPath, kPNG);
    ASSERT_TRUE(fake.pasteboard().item());
    EXPECT_EQ(fake.pasteboard().item()->types(), std::vector<PasteboardType>{PasteboardType::String});
    const std::string path = fake.pasteboard().string().value_or("");
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(storeFolder()));
    EXPECT_EQ(readFile(path), asString(kPNG));
    EXPECT_FALSE(app->selecting);
}

// ---- failures that bring the overlays back ----

struct FailureCase {
    const char* name;
    int kind;
    bool withPNG;
    bool refuseWrites;
    std::string alert;
    // Whether the old contents are lost. A refused write comes after the clear and leaves the
    // clipboard empty; a missing picture is noticed before the clipboard is touched.
    bool clipboardCleared;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class DeliveryFailureTest : public DeliveryTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DeliveryFailureTest, ShowsOneAlertAndBringsTheOverlaysBack) {
    const FailureCase& c = GetParam();
    startCapture();
    putOldClipboard();
    fake.pasteboard().setRefuseWrites(c.refuseWrites);
    finish(c.kind, c.withPNG ? std::optional<PNGData>(kPNG) : std::nullopt);

    expectOneAlert(c.alert);
    EXPECT_TRUE(fake.dialogs().savePanels().empty());
    expectOverlaysBackAround("alert:" + c.alert);
    if (c.clipboardCleared) {
        EXPECT_FALSE(fake.pasteboard().item());
        // The write attempt is logged even when it is refused, so its place before the alert can
        // be checked.
        EXPECT_LT(at("pasteboard.write"), at("alert:" + c.alert));
    } else {
        EXPECT_EQ(fake.pasteboard().string(), "old contents");
        EXPECT_EQ(fake.pasteboard().clearCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DeliveryFailureTest,
    ::testing::Values(FailureCase{"CopyWithoutImage", kExportCopy, false, false, kNoImage, false},
                      FailureCase{"CopyPathWithoutImage", kExportCopyPath, false, false, kNoImage, false},
                      FailureCase{"SaveWithoutImage", kExportSave, false, false, kNoImage, false},
                      FailureCase{"CopyRefused", kExportCopy, true, true, kClipboardFailed, true},
                      FailureCase{"CopyPathRefused", kExportCopyPath, true, true, kClipboardFailed, true}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- saving ----

TEST_F(DeliveryTest, SaveOpensTheNamedPanelAndWritesTheChosenFile) {
    startCapture();
    const std::string folder = temp.join("new folder");
    fs::create_directory(folder);
    const std::string file = folder + "/shot.png";
    // Queued before finish(), because the panel opens and closes inside that call.
    fake.dialogs().answerSavePanel(file);
    finish(kExportSave, kPNG);

    ASSERT_EQ(fake.dialogs().savePanels().size(), 1u);
    const SavePanelSpec& spec = fake.dialogs().savePanels()[0];
    EXPECT_EQ(spec.title, "保存截图");
    EXPECT_TRUE(spec.pngOnly);
    EXPECT_TRUE(spec.canCreateDirectories);
    EXPECT_EQ(spec.directory, downloads);
    // The name carries the time of the run, so only its shape can be checked here.
    EXPECT_TRUE(isStampedName(spec.nameFieldStringValue)) << spec.nameFieldStringValue;
    EXPECT_LT(at(name(0) + ".orderOut"), at("savePanel"));
    EXPECT_LT(at(name(1) + ".orderOut"), at("savePanel"));

    EXPECT_EQ(readFile(file), asString(kPNG));
    // What is remembered is the folder of the chosen file, not the file itself.
    EXPECT_EQ(fake.defaults().fileURLForKey("SaveDirectory"), folder);
    EXPECT_FALSE(app->selecting);
    EXPECT_FALSE(app->showingDialog);
    EXPECT_TRUE(fake.dialogs().alerts().empty());
}

TEST_F(DeliveryTest, CancelledPanelBringsBackTheSameKeyOverlayWithoutAnAlert) {
    startCapture();
    fake.dialogs().cancelSavePanel();
    finish(kExportSave, kPNG);
    EXPECT_EQ(fake.dialogs().savePanels().size(), 1u);
    EXPECT_TRUE(fake.dialogs().alerts().empty());
    // Cancelling must not record a folder, not even the one the panel proposed.
    EXPECT_EQ(fake.defaults().fileURLWrites(), 0);
    expectOverlaysBackAround("savePanel");
}

TEST_F(DeliveryTest, FailedWriteShowsItsErrorAndLeavesNothingBehind) {
    // Gives the setting a known value, so the check at the end shows that a failed save leaves it
    // alone.
    fake.defaults().setFileURL("SaveDirectory", downloads);
    startCapture();
    // A folder where the file should go cannot be replaced by it.
    const std::string folder = temp.join("target");
    fs::create_directories(folder + "/taken.png");
    fake.dialogs().answerSavePanel(folder + "/taken.png");
    finish(kExportSave, kPNG);

    expectOneAlert(std::string("已有同名的文件夹：") + std::strerror(EISDIR));
    expectOverlaysBackAround("savePanel");
    EXPECT_EQ(fake.defaults().fileURLForKey("SaveDirectory"), downloads);
    // Only the folder that was there before may remain; a partly written or temporary file would
    // show up as a second entry.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"taken.png"});
}

TEST_F(DeliveryTest, SaveDirectoryFollowsSavesAndFallsBackToDownloads) {
    const std::string first = temp.join("first");
    fs::create_directory(first);
    startCapture();
    fake.dialogs().answerSavePanel(first + "/a.png");
    finish(kExportSave, kPNG);
    ASSERT_FALSE(app->selecting);

    startCapture();
    fake.dialogs().cancelSavePanel();
    finish(kExportSave, kPNG);
    ASSERT_EQ(fake.dialogs().savePanels().size(), 2u);
    EXPECT_EQ(fake.dialogs().savePanels()[1].directory, first);

    // No new capture is needed from here on: a cancelled panel leaves this one open, so finish()
    // can be called again.
    fs::remove_all(first);
    fake.dialogs().cancelSavePanel();
    finish(kExportSave, kPNG);
    ASSERT_EQ(fake.dialogs().savePanels().size(), 3u);
    EXPECT_EQ(fake.dialogs().savePanels()[2].directory, downloads);

    // A file where the folder was is no folder either.
    std::ofstream(first) << "x";
    fake.dialogs().cancelSavePanel();
    finish(kExportSave, kPNG);
    ASSERT_EQ(fake.dialogs().savePanels().size(), 4u);
    EXPECT_EQ(fake.dialogs().savePanels()[3].directory, downloads);
    // Only the first save succeeded, so one write in all also shows that falling back to Downloads
    // does not overwrite the remembered folder.
    EXPECT_EQ(fake.defaults().fileURLWrites(), 1);
}

TEST_F(DeliveryTest, DisplayChangeDuringThePanelEndsTheCaptureButTheFileIsStillWritten) {
    startCapture();
    const std::string file = temp.join("late.png");
    fake.dialogs().answerSavePanel(file);
    std::uint64_t afterEnd = 0;
    std::size_t freezes = 0;
    // Runs while the save panel is open, inside the finish() call below.
    fake.dialogs().duringNextDialog([&] {
        // Ends the capture under the open panel. The generation is read right after, so the later
        // comparison shows that neither the refused start nor the closing panel changed it again.
        fake.app().changeScreenParameters();
        afterEnd = app->generation;
        // The nested loop also frees the ended capture's overlays meanwhile.
        fake.scheduler().runMainQueue();
        // A start while the orphaned panel is still open would cover it with overlays.
        freezes = fake.capture().freezeCalls().size();
        app->startCapture();
        // Now the number of freezes the refused start caused: the count after it less the count
        // before, expected to be 0.
        freezes = fake.capture().freezeCalls().size() - freezes;
    });
    finish(kExportSave, kPNG);
    EXPECT_EQ(freezes, 0u);

    EXPECT_EQ(app->generation, afterEnd);
    EXPECT_FALSE(app->selecting);
    EXPECT_FALSE(app->panels);
    EXPECT_EQ(readFile(file), asString(kPNG));
    EXPECT_EQ(fake.defaults().fileURLForKey("SaveDirectory"), temp.path());
    EXPECT_FALSE(app->showingDialog);
    // Searching from the panel's closing on leaves out the entries made when the capture opened.
    // The saved names are needed, as the overlays themselves are gone by then.
    const std::size_t closed = at("savePanel.closed:" + file);
    for (const std::string& overlay : names) {
        EXPECT_FALSE(fake.eventLog().find(overlay + ".orderFrontRegardless", closed)) << overlay;
        EXPECT_FALSE(fake.eventLog().find(overlay + ".makeKeyAndOrderFront", closed)) << overlay;
    }
    EXPECT_FALSE(fake.eventLog().find("activate", closed));
    EXPECT_TRUE(fake.dialogs().alerts().empty());
}

TEST_F(DeliveryTest, ResultsAndDeactivationAreIgnoredWhileADialogIsOpen) {
    startCapture();
    putOldClipboard();
    // The second overlay's callback, while the save itself goes through the first, so the results
    // must be ignored across overlays and not just for the one that opened the dialog.
    const auto callback = (*app->panels)[1]->overlayView()->finish();
    fake.dialogs().cancelSavePanel();
    fake.dialogs().duringNextDialog([&] {
        EXPECT_TRUE(app->showingDialog);
        callback(kExportCancel, std::nullopt);
        callback(kExportCopy, kPNG);
        callback(kExportCopyPath, kPNG);
        callback(kExportSave, kPNG);
        // Without a picture this would raise an alert if it were not ignored; the empty alert list
        // below covers it.
        callback(kExportCopy, std::nullopt);
        fake.app().resignActive();
        EXPECT_TRUE(app->selecting);
    });
    finish(kExportSave, kPNG);

    // The panel opened by the outer save is the only one, so the save sent from inside it opened
    // no second.
    EXPECT_EQ(fake.dialogs().savePanels().size(), 1u);
    EXPECT_TRUE(fake.dialogs().alerts().empty());
    EXPECT_EQ(fake.pasteboard().string(), "old contents");
    EXPECT_EQ(fake.pasteboard().clearCount(), 0);
    EXPECT_FALSE(fs::exists(storeFolder()));
    expectOverlaysBackAround("savePanel");
}

TEST_F(DeliveryTest, AStartWhileADialogIsOpenBringsTheDialogForwardInstead) {
    enum class Start { SecondStart, HotKey, Direct };
    struct Case {
        const char* name;
        int kind;  // the export that opens the dialog
        Start start;
    };
    const Case cases[] = {
        {"second start during the save panel", kExportSave, Start::SecondStart},
        {"hot key during the save panel", kExportSave, Start::HotKey},
        {"start from the menu's timer during the save panel", kExportSave, Start::Direct},
        {"second start during a store alert", kExportCopyPath, Start::SecondStart},
        {"hot key during a store alert", kExportCopyPath, Start::HotKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The store refuses a folder others may read, so a copy of the path ends in an alert.
        fs::create_directory(storeFolder());
        // For the path rows, 0755 makes the store refuse and opens an alert. The save rows get
        // 0700 and open the save panel instead.
        fs::permissions(storeFolder(), c.kind == kExportCopyPath ? fs::perms(0755) : fs::perms(0700));
        startCapture();
        fake.dialogs().cancelSavePanel();
        // Every start raises the generation; one that was refused leaves it.
        const std::uint64_t generation = app->generation;
        fake.dialogs().duringNextDialog([&] {
            switch (c.start) {
                case Start::SecondStart: EXPECT_FALSE(fake.app().reopen()); break;
                case Start::HotKey:
                    EXPECT_EQ(app->handleShortcut(HotKeyEvent{{Key::A, Modifiers::Ctrl | Modifiers::Shift}}),
                              HotKeyHandling::Handled);
                    break;
                case Start::Direct: app->startCapture(); break;
            }
        });
        // The log grows over all the rows, so the search for this row's dialog begins at its
        // current end.
        const std::size_t from = fake.eventLog().entries().size();
        finish(c.kind, kPNG);

        EXPECT_EQ(app->generation, generation);
        const bool save = c.kind == kExportSave;
        const std::string alert = storeFailed("存储文件夹不安全：" + storeFolder() + " 允许其他用户访问");
        const std::size_t dialog = at(save ? "savePanel" : "alert:" + alert, from);
        const std::size_t front = at("dialog.orderFront", dialog);
        // Coming forward must fall between the opening and the closing of the same dialog.
        EXPECT_LT(front, at(save ? "savePanel.closed:cancel" : "alert.closed:0", dialog));
        EXPECT_EQ(fake.eventLog().count("dialog.orderFront:none"), 0u);
        // The capture is still open, its overlays back.
        EXPECT_TRUE(app->selecting);
        EXPECT_TRUE(panel(0).isVisible());
        // The capture is still open here. Ending it, freeing its overlays and removing the store
        // folder lets the next row begin from the same state.
        app->endSelection();
        fake.scheduler().runMainQueue();
        fs::remove_all(storeFolder());
    }
}

TEST(ProposedSaveName, UsesTheLocalDateAndTime) {
    const char* saved = std::getenv("TZ");
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    // The empty optional keeps an unset variable apart from one set to an empty value.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
    // 2025-03-03 01:05:07 UTC, eight hours behind the zone above.
    EXPECT_EQ(proposedSaveName(1740963907), "截图 2025-03-03 09.05.07.png");
    // The zone belongs to the whole process, so it is put back for the tests that run after this
    // one.
    if (previous) {
        ::setenv("TZ", previous->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

}  // namespace
}  // namespace korvani
