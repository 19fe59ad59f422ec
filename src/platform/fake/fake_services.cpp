/*
 * Answers service calls from state and queues that the test fills beforehand. A dialog takes its
 * answer first, then runs one hook while open_ is raised, then logs its closing and returns.
 * Defaults and folders are guarded by a mutex and hand out copies; the pasteboard and dialogs have
 * no lock and belong to one thread.
 */
#include "platform/fake/fake_services.h"

namespace korvani::fake {

// ---- pasteboard ----

void FakePasteboard::clearContents() {
    ++clears_;
    item_.reset();
    log_.append("pasteboard.clear");
}

bool FakePasteboard::writeItem(PasteboardItem item) {
    // Counted before the refusal check, so writes_ includes refused attempts: one accepted and one
    // refused write give 2 writes and 1 refused.
    ++writes_;
    log_.append("pasteboard.write");
    if (refuse_) {
        ++refused_;
        item_.reset();
        return false;
    }
    item_ = std::move(item);
    return true;
}

std::optional<std::vector<std::uint8_t>> FakePasteboard::data(PasteboardType type) const {
    if (!item_) return std::nullopt;
    for (auto& [t, bytes] : item_->representations)
        if (t == type) return bytes;
    return std::nullopt;
}

std::optional<std::string> FakePasteboard::string() const {
    auto bytes = data(PasteboardType::String);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// ---- dialogs ----

void FakeDialogs::runHook() {
    if (hooks_.empty()) return;
    auto hook = std::move(hooks_.front());
    // Popped before it runs, so a dialog opened by the hook takes the next hook instead of running
    // this one again.
    hooks_.pop_front();
    if (hook) hook();
}

std::size_t FakeDialogs::runAlert(const AlertSpec& spec) {
    alerts_.push_back(spec);
    log_.append("alert:" + spec.informativeText);
    // Answers go to dialogs in the order they open, so one opened by a hook takes
    // the answer queued after this one's.
    std::size_t button = 0;
    if (!alertAnswers_.empty()) {
        button = alertAnswers_.front();
        alertAnswers_.pop_front();
    }
    // A count, not a flag: a dialog opened by the hook raises it from 1 to 2, and its closing
    // leaves 1 for the outer one.
    ++open_;
    runHook();
    --open_;
    log_.append("alert.closed:" + std::to_string(button));
    return button;
}

std::optional<std::string> FakeDialogs::runSavePanel(const SavePanelSpec& spec) {
    savePanels_.push_back(spec);
    log_.append("savePanel");
    std::optional<std::string> path;
    // A queued nullopt is a scripted cancel and uses up its turn, unlike an empty queue, which
    // cancels without consuming anything.
    if (!saveAnswers_.empty()) {
        path = std::move(saveAnswers_.front());
        saveAnswers_.pop_front();
    }
    ++open_;
    runHook();
    --open_;
    log_.append("savePanel.closed:" + path.value_or("cancel"));
    return path;
}

void FakeDialogs::orderFrontOpenDialog() { log_.append(open_ > 0 ? "dialog.orderFront" : "dialog.orderFront:none"); }

// ---- user defaults ----

std::optional<std::string> FakeUserDefaults::stringForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (auto* s = std::get_if<std::string>(&it->second)) return *s;
    return std::nullopt;
}

std::optional<std::string> FakeUserDefaults::fileURLForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // A key holding a plain string or another kind falls through to nullopt, just as a missing key
    // does.
    if (auto* u = std::get_if<FileURL>(&it->second)) return u->path;
    return std::nullopt;
}

void FakeUserDefaults::setFileURL(const std::string& key, const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        values_[key] = FileURL{path};
        ++fileURLWrites_;
    }
    log_.append("defaults.setFileURL:" + key + "=" + path);
}

// Neither logged nor counted, so values seeded by a test do not show up as writes of the logic.
void FakeUserDefaults::setString(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    values_[key] = value;
}

void FakeUserDefaults::setOtherValue(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_[key] = Other{};
}

void FakeUserDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
}

bool FakeUserDefaults::contains(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_.count(key) != 0;
}

int FakeUserDefaults::fileURLWrites() const {
    std::lock_guard lock(mutex_);
    return fileURLWrites_;
}

// ---- files ----

std::string FakeFiles::temporaryDirectory() {
    std::lock_guard lock(mutex_);
    return temporary_;
}

std::optional<std::string> FakeFiles::downloadsDirectory() {
    std::lock_guard lock(mutex_);
    return downloads_;
}

void FakeFiles::setTemporaryDirectory(std::string path) {
    std::lock_guard lock(mutex_);
    temporary_ = std::move(path);
}

// Passing nullopt makes downloadsDirectory() answer that there is none.
void FakeFiles::setDownloadsDirectory(std::optional<std::string> path) {
    std::lock_guard lock(mutex_);
    downloads_ = std::move(path);
}

}  // namespace korvani::fake
