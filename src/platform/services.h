#pragma once
// Pasteboard, dialogs, settings and files, queues and timers, hot keys, tray item.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/keys.h"

namespace korvani {

// ---- pasteboard -----------------------------------------------------------

enum class PasteboardType { String, PNG };  // text/plain;charset=utf-8 and image/png

struct PasteboardItem {
    std::vector<std::pair<PasteboardType, std::vector<std::uint8_t>>> representations;

    void setString(const std::string& s, PasteboardType type = PasteboardType::String) {
        representations.emplace_back(type, std::vector<std::uint8_t>(s.begin(), s.end()));
    }
    void setData(std::vector<std::uint8_t> data, PasteboardType type) {
        representations.emplace_back(type, std::move(data));
    }
    [[nodiscard]] std::vector<PasteboardType> types() const {
        std::vector<PasteboardType> t;
        for (auto& r : representations) t.push_back(r.first);
        return t;
    }
};

class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    virtual void clearContents() = 0;
    // Makes `item` the only item; true when the write took. By value, so that a
    // caller done with its bytes can hand them over without a copy.
    virtual bool writeItem(PasteboardItem item) = 0;
};

// ---- dialogs --------------------------------------------------------------

struct AlertSpec {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;  // first is the default
};

struct SavePanelSpec {
    std::string title;
    bool pngOnly = true;
    bool canCreateDirectories = true;
    std::string directory;
    std::string nameFieldStringValue;
};

// Both run modally in a nested event loop: timers, hot keys, activation and
// display changes are still delivered while they are open.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The index in `spec.buttons` of the button pressed. Escape, or closing the alert
    // by other means, presses the last button. Without buttons the alert shows one
    // "好", answered as 0.
    virtual std::size_t runAlert(const AlertSpec& spec) = 0;
    // The chosen file path, or none when the user cancelled.
    virtual std::optional<std::string> runSavePanel(const SavePanelSpec& spec) = 0;
    // Brings the open alert or save panel, if one is open, in front of every other
    // window and gives it the keyboard.
    virtual void orderFrontOpenDialog() = 0;
};

// ---- settings and files ---------------------------------------------------

class UserDefaults {
public:
    virtual ~UserDefaults() = default;
    // None when absent or not a string.
    [[nodiscard]] virtual std::optional<std::string> stringForKey(const std::string& key) = 0;
    // A value stored as a file URL, returned as its path; none when absent or no file URL.
    [[nodiscard]] virtual std::optional<std::string> fileURLForKey(const std::string& key) = 0;
    virtual void setFileURL(const std::string& key, const std::string& path) = 0;
};

class Files {
public:
    virtual ~Files() = default;
    // $TMPDIR, else $XDG_RUNTIME_DIR, else /tmp.
    [[nodiscard]] virtual std::string temporaryDirectory() = 0;
    // The user's Downloads folder; none when the platform knows none.
    [[nodiscard]] virtual std::optional<std::string> downloadsDirectory() = 0;
};

// Follows links, as the save panel's folder check does.
[[nodiscard]] bool isExistingDirectory(const std::string& path);

// Writes `data` to `path` so that readers see either the old file or the whole new
// one: a temporary file beside it, flushed, then renamed over. On failure nothing
// is left behind and the error is posixError(errno).
[[nodiscard]] std::optional<Error> writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& data);

// ---- queues and timers ----------------------------------------------------

using Milliseconds = std::chrono::milliseconds;

class Timer {
public:
    virtual ~Timer() = default;
    virtual void invalidate() = 0;
};

class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Thread-safe; runs `work` on the main thread in a later turn, in posting order.
    virtual void postMain(std::function<void()> work) = 0;
    // Runs `work` once on a background thread of utility priority.
    virtual void postBackground(std::function<void()> work) = 0;
    // Runs `work` once on the main thread after `delay`.
    virtual void after(Milliseconds delay, std::function<void()> work) = 0;
    // A repeating main-thread timer; firing may slip by up to `tolerance`.
    [[nodiscard]] virtual std::unique_ptr<Timer> repeating(Milliseconds interval, Milliseconds tolerance,
                                                           std::function<void()> fire) = 0;
};

// ---- hot keys -------------------------------------------------------------

// How a hot-key registration came out.
enum class HotKeyStatus {
    Registered,
    // Another program holds the combination; it may let go later.
    Taken,
    // This desktop lets no program grab keys: the user binds the combination to
    // the program in the desktop's own settings instead.
    DesktopBindingNeeded,
    // Any other failure.
    Failed,
};

// A handler's answer to a hot-key press: whether the press was its own.
enum class HotKeyHandling { Handled, NotHandled };

// Whether another program may hold the same combination beside us.
enum class HotKeyExclusivity { Shared, Exclusive };

struct HotKeyEvent {
    // The combination as it was registered, whatever lock keys were on.
    KeyCombination combination;
};

using HotKeyRef = std::uint64_t;
using HotKeyHandlerRef = std::uint64_t;
using HotKeyHandler = std::function<HotKeyHandling(const HotKeyEvent&)>;

class HotKeys {
public:
    virtual ~HotKeys() = default;
    // True with `handlerRef` set; false when presses cannot be delivered at all.
    virtual bool installHandler(HotKeyHandler handler, HotKeyHandlerRef& handlerRef) = 0;
    virtual void removeHandler(HotKeyHandlerRef handlerRef) = 0;
    // Registered with `ref` set, or why not.
    virtual HotKeyStatus registerHotKey(const KeyCombination& combination, HotKeyExclusivity exclusivity,
                                        HotKeyRef& ref) = 0;
    virtual void unregisterHotKey(HotKeyRef ref) = 0;
};

// ---- tray item and menu ---------------------------------------------------

class MenuItem {
public:
    virtual ~MenuItem() = default;
    virtual void setTitle(const std::string& title) = 0;
    [[nodiscard]] virtual std::string title() const = 0;
    virtual void setHidden(bool hidden) = 0;
    [[nodiscard]] virtual bool isHidden() const = 0;
    [[nodiscard]] virtual bool isEnabled() const = 0;
    // The check mark of an entry made checkable; other entries ignore it.
    virtual void setChecked(bool checked) = 0;
    [[nodiscard]] virtual bool isChecked() const = 0;
};

class StatusItem {
public:
    virtual ~StatusItem() = default;
    // The icon drawn for `symbolName`; false when there is none.
    virtual bool setSymbolImage(const std::string& symbolName, const std::string& accessibilityDescription) = 0;
    virtual void setAccessibilityLabel(const std::string& label) = 0;
    // A few characters (the seconds of a countdown) drawn over the icon; empty for the
    // icon alone.
    virtual void setBadge(const std::string& text) = 0;
    virtual void setToolTip(const std::string& tip) = 0;
    [[nodiscard]] virtual std::string toolTip() const = 0;
    // An item without an action shows disabled. Items live as long as the status item.
    virtual MenuItem* addMenuItem(const std::string& title, std::function<void()> action) = 0;
    // An entry with a check mark, unchecked at first. Choosing it runs `action` and
    // leaves the mark alone: the action sets it from what it finds.
    virtual MenuItem* addCheckableMenuItem(const std::string& title, std::function<void()> action) = 0;
    virtual void addSeparator() = 0;
    // Runs `refresh` each time the menu is about to open, so entries can show the
    // state of things that change outside the program.
    virtual void setMenuWillOpen(std::function<void()> refresh) = 0;
};

class StatusBar {
public:
    virtual ~StatusBar() = default;
    [[nodiscard]] virtual std::unique_ptr<StatusItem> createStatusItem() = 0;
};

}  // namespace korvani
