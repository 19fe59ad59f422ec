#pragma once
// Pasteboard, dialogs, settings, files and queues over Qt.
#include <QObject>
#include <QSettings>
#include <QThreadPool>

#include <memory>
#include <mutex>

#include "platform/services.h"

namespace korvani::qt {

class QtPasteboard final : public Pasteboard {
public:
    void clearContents() override;
    bool writeItem(PasteboardItem item) override;
};

class QtDialogs final : public Dialogs {
public:
    std::size_t runAlert(const AlertSpec& spec) override;
    std::optional<std::string> runSavePanel(const SavePanelSpec& spec) override;
    void orderFrontOpenDialog() override;
};

// The store reads its settings from a background thread, so every access goes
// through one lock.
class QtUserDefaults final : public UserDefaults {
public:
    QtUserDefaults();
    std::optional<std::string> stringForKey(const std::string& key) override;
    std::optional<std::string> fileURLForKey(const std::string& key) override;
    void setFileURL(const std::string& key, const std::string& path) override;

private:
    std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;
};

class QtFiles final : public Files {
public:
    std::string temporaryDirectory() override;
    std::optional<std::string> downloadsDirectory() override;
};

class QtScheduler final : public Scheduler {
public:
    // Call on the main thread: the queue's receiver lives there.
    QtScheduler();
    ~QtScheduler() override;
    void postMain(std::function<void()> work) override;
    void postBackground(std::function<void()> work) override;
    void after(Milliseconds delay, std::function<void()> work) override;
    std::unique_ptr<Timer> repeating(Milliseconds interval, Milliseconds tolerance, std::function<void()> fire) override;

private:
    std::unique_ptr<QObject> receiver_;
    QThreadPool background_;
};

}  // namespace korvani::qt
