#pragma once
// Pasteboard, dialogs, user defaults and well-known folders, scripted by the test.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/fake/event_log.h"
#include "platform/services.h"

namespace korvani::fake {

class FakePasteboard : public Pasteboard {
public:
    explicit FakePasteboard(EventLog& log) : log_(log) {}

    void clearContents() override;
    // Replaces the contents with `item`; with refuseWrites set, the write fails and
    // leaves the pasteboard empty, as a refused write on the desktop does.
    bool writeItem(PasteboardItem item) override;

    void setRefuseWrites(bool refuse) { refuse_ = refuse; }
    // Puts contents there as another program would, without counting or logging.
    void setContents(std::optional<PasteboardItem> item) { item_ = std::move(item); }

    [[nodiscard]] const std::optional<PasteboardItem>& item() const { return item_; }
    // The first representation of that type in the current item.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> data(PasteboardType type) const;
    [[nodiscard]] std::optional<std::string> string() const;
    [[nodiscard]] int clearCount() const { return clears_; }
    [[nodiscard]] int writeCount() const { return writes_; }
    [[nodiscard]] int refusedWriteCount() const { return refused_; }

private:
    EventLog& log_;
    std::optional<PasteboardItem> item_;
    bool refuse_ = false;
    int clears_ = 0, writes_ = 0, refused_ = 0;
};

// Alerts and save panels answer from queues, oldest answer first. While a dialog is
// "open" the next queued hook runs, standing for events that the nested loop
// delivers (a display change, a loss of activation, a hot key, a finish call).
class FakeDialogs : public Dialogs {
public:
    explicit FakeDialogs(EventLog& log) : log_(log) {}

    // Logs "alert:<informative text>", runs the next hook, logs "alert.closed:<button>"
    // with the index of the button answered: the next queued answer, or the first
    // button when none is queued.
    std::size_t runAlert(const AlertSpec& spec) override;
    // Logs "savePanel", runs the next hook, logs "savePanel.closed:<path or cancel>".
    // Answers the next queued answer, or none (cancelled) when none is queued.
    std::optional<std::string> runSavePanel(const SavePanelSpec& spec) override;
    // Logs "dialog.orderFront" while a dialog is open, "dialog.orderFront:none" otherwise.
    void orderFrontOpenDialog() override;

    void answerAlertWithButton(std::size_t index) { alertAnswers_.push_back(index); }
    void answerSavePanel(std::string path) { saveAnswers_.emplace_back(std::move(path)); }
    void cancelSavePanel() { saveAnswers_.emplace_back(std::nullopt); }
    // Runs inside the next dialog that opens, of either kind, before it returns.
    void duringNextDialog(std::function<void()> hook) { hooks_.push_back(std::move(hook)); }

    [[nodiscard]] const std::vector<AlertSpec>& alerts() const { return alerts_; }
    [[nodiscard]] const std::vector<SavePanelSpec>& savePanels() const { return savePanels_; }
    [[nodiscard]] int openDialogs() const { return open_; }
    [[nodiscard]] std::size_t unusedAnswers() const { return alertAnswers_.size() + saveAnswers_.size(); }
    [[nodiscard]] std::size_t unusedHooks() const { return hooks_.size(); }

private:
    void runHook();

    EventLog& log_;
    std::deque<std::size_t> alertAnswers_;
    std::deque<std::optional<std::string>> saveAnswers_;
    std::deque<std::function<void()>> hooks_;
    std::vector<AlertSpec> alerts_;
    std::vector<SavePanelSpec> savePanels_;
    int open_ = 0;
};

// Thread-safe, since the store may read its root on a background queue.
class FakeUserDefaults : public UserDefaults {
public:
    explicit FakeUserDefaults(EventLog& log) : log_(log) {}

    [[nodiscard]] std::optional<std::string> stringForKey(const std::string& key) override;
    [[nodiscard]] std::optional<std::string> fileURLForKey(const std::string& key) override;
    // Logs "defaults.setFileURL:<key>=<path>".
    void setFileURL(const std::string& key, const std::string& path) override;

    void setString(const std::string& key, const std::string& value);
    // A value of another kind (a number, say): neither a string nor a file URL.
    void setOtherValue(const std::string& key);
    void remove(const std::string& key);
    [[nodiscard]] bool contains(const std::string& key) const;
    [[nodiscard]] int fileURLWrites() const;

private:
    struct FileURL {
        std::string path;
    };
    struct Other {};
    using Value = std::variant<std::string, FileURL, Other>;

    EventLog& log_;
    mutable std::mutex mutex_;
    std::map<std::string, Value> values_;
    int fileURLWrites_ = 0;
};

class FakeFiles : public Files {
public:
    [[nodiscard]] std::string temporaryDirectory() override;
    [[nodiscard]] std::optional<std::string> downloadsDirectory() override;

    void setTemporaryDirectory(std::string path);
    void setDownloadsDirectory(std::optional<std::string> path);

private:
    mutable std::mutex mutex_;
    std::string temporary_ = "/tmp";
    std::optional<std::string> downloads_ = "/tmp/Downloads";
};

}  // namespace korvani::fake
