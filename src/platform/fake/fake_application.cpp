/*
 * Plays the platform's part for the application logic: requests change plain state and go into the
 * shared event log, and the test-fired callbacks go out to the delegate. Entries are written
 * before the delegate is called, so whatever it logs in turn stands after its cause. The delegate
 * may be null, and each callback checks for that.
 */
#include "platform/fake/fake_application.h"

#include <utility>

#include "platform/fake/fake_toolkit.h"

namespace korvani::fake {

FakeRunningApplication::FakeRunningApplication(std::int32_t pid, std::optional<std::string> bundleID, EventLog* log)
    : pid_(pid), bundleID_(std::move(bundleID)), log_(log) {}

void FakeRunningApplication::activate() {
    ++activations_;
    if (log_) log_->append("app#" + std::to_string(pid_) + ".activate");
}

int FakeApplication::run() {
    log_.append("run");
    ran_ = true;
    if (delegate_) {
        log_.append("delegate.didFinishLaunching");
        delegate_->applicationDidFinishLaunching();
    }
    return exitStatus_;
}

void FakeApplication::terminate() {
    if (terminated_) return;
    // Set before the delegate is told: a delegate that calls terminate() again from its callback
    // returns at the check above instead of recursing.
    terminated_ = true;
    log_.append("terminate");
    if (delegate_) {
        log_.append("delegate.willTerminate");
        delegate_->applicationWillTerminate();
    }
}

void FakeApplication::activateIgnoringOtherApps() {
    active_ = true;
    ++activations_;
    log_.append("activate");
}

Panel* FakeApplication::keyWindow() const { return keyPanel_; }

std::shared_ptr<RunningApplication> FakeApplication::frontmostApplication() {
    ++frontmostQueries_;
    // Taken out before it runs, so a nested frontmostApplication() does not start it again. The
    // answer is read afterwards: work that changes the frontmost application changes this call's
    // answer too.
    if (auto work = std::exchange(duringNextFrontmost_, nullptr)) work();
    return frontmost_;
}

bool FakeApplication::openURL(const std::string& url) {
    openedURLs_.push_back(url);
    log_.append("openURL:" + url);
    return openURLResult_;
}

std::shared_ptr<FakeRunningApplication> FakeApplication::setFrontmost(std::int32_t pid,
                                                                      std::optional<std::string> bundleID) {
    // The object keeps a bare pointer to the log, which must outlive any use of activate() by a
    // holder.
    frontmost_ = std::make_shared<FakeRunningApplication>(pid, std::move(bundleID), &log_);
    return frontmost_;
}

void FakeApplication::resignActive() {
    active_ = false;
    if (delegate_) {
        log_.append("delegate.didResignActive");
        delegate_->applicationDidResignActive();
    }
}

void FakeApplication::changeScreenParameters() {
    if (delegate_) {
        log_.append("delegate.didChangeScreenParameters");
        delegate_->applicationDidChangeScreenParameters();
    }
}

bool FakeApplication::reopen() {
    if (!delegate_) return true;
    log_.append("delegate.shouldHandleReopen");
    return delegate_->applicationShouldHandleReopen();
}

void FakeApplication::askForDelayedCapture(int seconds) {
    log_.append("delegate.didAskForDelayedCapture:" + std::to_string(seconds));
    if (delegate_) delegate_->applicationDidAskForDelayedCapture(seconds);
}

}  // namespace korvani::fake
