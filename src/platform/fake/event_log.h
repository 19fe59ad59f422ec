#pragma once
// One ordered record of what the logic did to the fake platform, shared by every
// fake service, so a test can check the order of effects across services (the
// overlays ordered out before a dialog opens, the pasteboard cleared before the
// write). Thread-safe: background work may append too.
//
// Entry formats, by service:
//   application   "run", "terminate", "activate", "openURL:<url>",
//                 "app#<pid>.activate" (a running application given the focus),
//                 "delegate.didFinishLaunching", "delegate.willTerminate",
//                 "delegate.didResignActive", "delegate.didChangeScreenParameters",
//                 "delegate.shouldHandleReopen", "delegate.didAskForDelayedCapture:<seconds>"
//   displays      "windowList:" plus "onScreen" and/or "noDesktop", comma-separated
//   capture       "capture.freeze:<display numbers, comma-separated>", "capture.answerFreeze",
//                 "capture.arrival:<display number>"
//   pasteboard    "pasteboard.clear", "pasteboard.write" (every attempt, taken or refused)
//   dialogs       "alert:<informative text>" when an alert opens,
//                 "alert.closed:<button index>" when it returns,
//                 "savePanel" when a save panel opens,
//                 "savePanel.closed:<path>" or "savePanel.closed:cancel",
//                 "dialog.orderFront" (or "dialog.orderFront:none" with no dialog open)
//   defaults      "defaults.setFileURL:<key>=<path>"
//   scheduler     "after:<ms>", "repeating:<ms>"
//   hot keys      "hotKeys.installHandler:installed|failed", "hotKeys.removeHandler",
//                 "hotKeys.register:registered|taken|desktopBindingNeeded|failed", "hotKeys.unregister", "hotKeys.press"
//   status item   "statusItem.create", "menu.choose:<title>", "statusItem.badge:<text>"
//   recognition   "recognize:<width>x<height>@<pixels per point>"
//   panels        "panel#<n>.create", "panel#<n>.orderOut", "panel#<n>.orderFrontRegardless",
//                 "panel#<n>.makeKeyAndOrderFront", "panel#<n>.makeKeyWindow",
//                 "panel#<n>.destroy"  (n counts panels from 1 in creation order)
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvani::fake {

class EventLog {
public:
    void append(std::string entry);
    [[nodiscard]] std::vector<std::string> entries() const;
    void clear();

    // Position of the first entry equal to `entry` at or after `from`; none when absent.
    [[nodiscard]] std::optional<std::size_t> find(const std::string& entry, std::size_t from = 0) const;
    [[nodiscard]] std::size_t count(const std::string& entry) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

}  // namespace korvani::fake
