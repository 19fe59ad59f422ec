#pragma once
// The application object and other running applications, scripted by the test.
// run() does not loop: it reports the launch to the delegate and returns, and the
// test then plays the platform's part through the helpers below.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/fake/event_log.h"

namespace korvani::fake {

class FakePanel;

class FakeRunningApplication : public RunningApplication {
public:
    explicit FakeRunningApplication(std::int32_t pid, std::optional<std::string> bundleID = std::nullopt,
                                    EventLog* log = nullptr);

    [[nodiscard]] std::int32_t processIdentifier() const override { return pid_; }
    [[nodiscard]] std::optional<std::string> bundleIdentifier() const override { return bundleID_; }
    [[nodiscard]] bool isTerminated() const override { return terminated_; }
    // Logs "app#<pid>.activate".
    void activate() override;

    void setTerminated(bool terminated) { terminated_ = terminated; }
    void setBundleIdentifier(std::optional<std::string> bundleID) { bundleID_ = std::move(bundleID); }
    [[nodiscard]] int activationCount() const { return activations_; }

private:
    std::int32_t pid_;
    std::optional<std::string> bundleID_;
    bool terminated_ = false;
    int activations_ = 0;
    EventLog* log_;
};

class FakeApplication : public Application {
public:
    explicit FakeApplication(EventLog& log) : log_(log) {}

    void setDelegate(ApplicationDelegate* delegate) override { delegate_ = delegate; }
    // Calls applicationDidFinishLaunching and returns exitStatus() at once.
    int run() override;
    // The first call reports applicationWillTerminate and marks the application
    // terminated; later calls do nothing.
    void terminate() override;
    // Makes the application active.
    void activateIgnoringOtherApps() override;
    [[nodiscard]] bool isActive() const override { return active_; }
    [[nodiscard]] Panel* keyWindow() const override;
    [[nodiscard]] std::int32_t processIdentifier() const override { return pid_; }
    // Counts the calls; answers the application set with setFrontmost (or none).
    [[nodiscard]] std::shared_ptr<RunningApplication> frontmostApplication() override;
    // Recorded; answers openURLResult().
    bool openURL(const std::string& url) override;

    // ---- scripting ----
    [[nodiscard]] ApplicationDelegate* delegate() const { return delegate_; }
    void setActive(bool active) { active_ = active; }
    void setProcessIdentifier(std::int32_t pid) { pid_ = pid; }
    void setExitStatus(int status) { exitStatus_ = status; }
    void setOpenURLResult(bool result) { openURLResult_ = result; }
    // Makes a running application (wired to the shared log) the frontmost one.
    std::shared_ptr<FakeRunningApplication> setFrontmost(std::int32_t pid,
                                                         std::optional<std::string> bundleID = std::nullopt);
    void setFrontmost(std::shared_ptr<FakeRunningApplication> app) { frontmost_ = std::move(app); }
    void clearFrontmost() { frontmost_.reset(); }
    // Runs `work` inside the next frontmostApplication(), as a read that waits for its
    // answer in a nested loop runs what comes meanwhile.
    void duringNextFrontmost(std::function<void()> work) { duringNextFrontmost_ = std::move(work); }

    // ---- the platform's callbacks, fired by the test ----
    // Makes the application inactive, then tells the delegate.
    void resignActive();
    void changeScreenParameters();
    // The delegate's answer; true when there is no delegate.
    bool reopen();
    // A start again asking for a capture in `seconds`.
    void askForDelayedCapture(int seconds);

    // ---- observation ----
    [[nodiscard]] bool isRunning() const { return ran_ && !terminated_; }
    [[nodiscard]] bool isTerminated() const { return terminated_; }
    [[nodiscard]] int activationCount() const { return activations_; }
    [[nodiscard]] int frontmostQueries() const { return frontmostQueries_; }
    [[nodiscard]] const std::vector<std::string>& openedURLs() const { return openedURLs_; }
    [[nodiscard]] FakePanel* keyPanel() const { return keyPanel_; }

    // Kept by the panels: the one key panel of the program, or none.
    void panelBecameKey(FakePanel* panel) { keyPanel_ = panel; }
    void panelResignedKey(FakePanel* panel) {
        if (keyPanel_ == panel) keyPanel_ = nullptr;
    }

private:
    EventLog& log_;
    ApplicationDelegate* delegate_ = nullptr;
    bool active_ = false;
    bool ran_ = false;
    bool terminated_ = false;
    int exitStatus_ = 0;
    bool openURLResult_ = true;
    std::int32_t pid_ = 4242;
    int activations_ = 0;
    int frontmostQueries_ = 0;
    std::shared_ptr<FakeRunningApplication> frontmost_;
    std::function<void()> duringNextFrontmost_;
    std::vector<std::string> openedURLs_;
    FakePanel* keyPanel_ = nullptr;
};

}  // namespace korvani::fake
