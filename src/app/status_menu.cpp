// The tray item with its menu, the global shortcut and what launch and quit do with them.
#include <memory>
#include <string>

#include "app/capture_app.h"
#include "store/history_store.h"
#include "store/image_store.h"

namespace korvani {

namespace {

using namespace std::chrono_literals;

constexpr const char* kSymbolName = "viewfinder";
constexpr const char* kAccessibilityName = "Korvani";

constexpr const char* kCaptureTitle = "截取区域";
constexpr const char* kCaptureTitleWithShortcut = "截取区域　Ctrl+Shift+A";
constexpr const char* kShortcutUnavailable = "快捷键暂不可用，可点上方截图";
constexpr const char* kShortcutTaken = "Ctrl+Shift+A 已被占用，释放后将自动启用";
// Where no program may grab keys, the desktop runs korvani on the combination instead.
constexpr const char* kShortcutInDesktopSettings = "快捷键：请在桌面设置中绑定 Ctrl+Shift+A（运行 korvani）";
constexpr const char* kQuitTitle = "退出Korvani";
constexpr const char* kAutostartTitle = "登录时启动";
constexpr const char* kAutostartFailed = "无法更改登录时启动";

constexpr const char* kToolTipUnregistered = "Korvani · 点按截图";
constexpr const char* kToolTipRegistered = "Korvani · Ctrl+Shift+A 截取区域";

constexpr KeyCombination kCaptureHotKey{Key::A, Modifiers::Ctrl | Modifiers::Shift};

constexpr Milliseconds kRetryInterval = 2000ms;
constexpr Milliseconds kRetryTolerance = 400ms;
// Lets the menu close before the displays are frozen, so it is not in the picture.
constexpr Milliseconds kMenuCaptureDelay = 150ms;

}  // namespace

void CaptureApp::applicationDidFinishLaunching() {
    statusItem = platform_.statusBar.createStatusItem();
    if (statusItem) {
        // Without the symbol the tray keeps the backend's own icon; nothing else depends on it.
        (void)statusItem->setSymbolImage(kSymbolName, kAccessibilityName);
        statusItem->setAccessibilityLabel(kAccessibilityName);
    }

    // Weak: the platform keeps the handler, and it must not keep the controller.
    HotKeyHandlerRef handlerRef = 0;
    const bool installed = platform_.hotKeys.installHandler(
        [weak = weak_from_this()](const HotKeyEvent& event) {
            auto self = weak.lock();
            return self ? self->handleShortcut(event) : HotKeyHandling::NotHandled;
        },
        handlerRef);
    if (installed) handler = handlerRef;

    if (statusItem) {
        // The menu belongs to the status item, which the controller owns: weak again.
        captureItem = statusItem->addMenuItem(kCaptureTitle, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->captureFromMenu();
        });
        shortcutStatus = statusItem->addMenuItem(kShortcutUnavailable, nullptr);
        if (autostart) {
            autostartItem = statusItem->addCheckableMenuItem(kAutostartTitle, [weak = weak_from_this()] {
                if (auto self = weak.lock()) self->toggleAutostart();
            });
            syncAutostartItem();
            // The file may change outside the program (korvani --autostart, a settings tool).
            statusItem->setMenuWillOpen([weak = weak_from_this()] {
                if (auto self = weak.lock()) self->syncAutostartItem();
            });
        }
        addDelayMenuItems();
        statusItem->addSeparator();
        statusItem->addMenuItem(kQuitTitle, [&application = platform_.application] { application.terminate(); });
        statusItem->setToolTip(kToolTipUnregistered);
    }

    if (handler) reserveShortcut();

    // The settings are read here, on the main thread; the background pass gets the path only.
    platform_.scheduler.postBackground(
        [folder = directory(platform_.defaults, platform_.files)] {
            cleanCLIImages(folder);
            cleanHistory(folder);
        });
}

void CaptureApp::reserveShortcut() {
    if (hotKey) return;
    HotKeyRef ref = 0;
    const HotKeyStatus status = platform_.hotKeys.registerHotKey(kCaptureHotKey, HotKeyExclusivity::Exclusive, ref);

    if (status == HotKeyStatus::DesktopBindingNeeded) {
        // Asking again changes nothing here: the status line says where to bind it.
        if (shortcutStatus) shortcutStatus->setTitle(kShortcutInDesktopSettings);
        if (statusItem) statusItem->setToolTip(kShortcutInDesktopSettings);
        return;
    }
    if (status == HotKeyStatus::Taken) {
        if (retryTimer) return;
        if (shortcutStatus) shortcutStatus->setTitle(kShortcutTaken);
        if (statusItem) statusItem->setToolTip(shortcutStatus ? shortcutStatus->title() : kShortcutTaken);
        // Strong, so retries go on without an outside owner; applicationWillTerminate
        // destroys the timer and with it this reference.
        retryTimer = platform_.scheduler.repeating(kRetryInterval, kRetryTolerance, [self = shared_from_this()] {
            // A local copy: a successful retry destroys the timer, and this callback with it.
            const std::shared_ptr<CaptureApp> keep = self;
            keep->reserveShortcut();
        });
        return;
    }
    // Any other failure keeps the current presentation, and a running timer keeps retrying.
    if (status != HotKeyStatus::Registered) return;

    hotKey = ref;
    if (retryTimer) {
        retryTimer->invalidate();
        retryTimer.reset();
    }
    if (shortcutStatus) shortcutStatus->setHidden(true);
    if (captureItem) captureItem->setTitle(kCaptureTitleWithShortcut);
    if (statusItem) statusItem->setToolTip(kToolTipRegistered);
}

HotKeyHandling CaptureApp::handleShortcut(const HotKeyEvent& event) {
    // Not ours: other handlers may want it.
    if (event.combination != kCaptureHotKey) return HotKeyHandling::NotHandled;
    if (countdown) {
        cancelDelayedCapture();
        return HotKeyHandling::Handled;
    }
    startCapture();
    return HotKeyHandling::Handled;
}

void CaptureApp::captureFromMenu() {
    // Asked for now: the countdown is not waited for.
    cancelDelayedCapture();
    platform_.scheduler.after(kMenuCaptureDelay, [self = shared_from_this()] { self->startCapture(); });
}

void CaptureApp::syncAutostartItem() {
    if (autostartItem && autostart) autostartItem->setChecked(isAutostartEnabled(*autostart));
}

void CaptureApp::toggleAutostart() {
    if (!autostartItem || !autostart) return;
    const bool on = !autostartItem->isChecked();
    const auto failed = on ? enableAutostart(*autostart) : disableAutostart(*autostart);
    syncAutostartItem();
    if (!failed) return;
    platform_.application.activateIgnoringOtherApps();
    AlertSpec alert;
    alert.messageText = kAutostartFailed;
    alert.informativeText = autostart->path + "\n" + failed->description;
    alert.buttons = {"好"};
    (void)platform_.dialogs.runAlert(alert);  // one button: nothing to act on
}

void CaptureApp::applicationWillTerminate() {
    cancelDelayedCapture();
    if (retryTimer) {
        retryTimer->invalidate();
        retryTimer.reset();
    }
    if (selecting) endSelection();
    if (pins) pins->closeAll();
    if (hotKey) {
        platform_.hotKeys.unregisterHotKey(*hotKey);
        hotKey.reset();
    }
    if (handler) {
        platform_.hotKeys.removeHandler(*handler);
        handler.reset();
    }
}

}  // namespace korvani
