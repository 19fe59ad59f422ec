// The capture after a countdown: started from the tray menu or korvani --capture
// --delay, shown on the tray icon, cancelled by the shortcut or the menu.
#include "app/delayed_capture.h"

#include <algorithm>
#include <string>

#include "app/capture_app.h"

namespace korvani {

namespace {

using namespace std::chrono_literals;

constexpr const char* kDelayThreeTitle = "3 秒后截图";
constexpr const char* kDelayTenTitle = "10 秒后截图";
constexpr const char* kCancelDelayTitle = "取消延时截图";
constexpr const char* kRestoreTitle = "恢复上次截图";

constexpr Milliseconds kTick = 1000ms;

}  // namespace

void CaptureApp::addDelayMenuItems() {
    if (!statusItem) return;
    statusItem->addSeparator();
    statusItem->addMenuItem(kDelayThreeTitle, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->startDelayedCapture(3);
    });
    statusItem->addMenuItem(kDelayTenTitle, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->startDelayedCapture(10);
    });
    cancelDelayItem = statusItem->addMenuItem(kCancelDelayTitle, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->cancelDelayedCapture();
    });
    cancelDelayItem->setHidden(true);
    statusItem->addMenuItem(kRestoreTitle, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->restoreLastCapture();
    });
}

void CaptureApp::startDelayedCapture(int seconds) {
    seconds = std::clamp(seconds, kMinimumDelaySeconds, kMaximumDelaySeconds);
    // A new request replaces the countdown running: the latest asked for is what the user wants.
    cancelDelayedCapture();
    countdown.emplace();
    countdown->secondsLeft = seconds;
    countdown->ticks = platform_.scheduler.repeating(kTick, 0ms, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->countdown) return;
        self->countdown->secondsLeft = std::max(self->countdown->secondsLeft - 1, 1);
        if (self->statusItem) self->statusItem->setBadge(std::to_string(self->countdown->secondsLeft));
    });
    // A repeating timer stopped at its first firing: with no tolerance it is a precise
    // one, which a one-shot delay is not (it may come 5 % early).
    countdown->freeze = platform_.scheduler.repeating(Milliseconds(seconds * 1000), 0ms, [weak = weak_from_this()] {
        // A local copy: the cancel below destroys this timer, and the callback with it.
        const std::shared_ptr<CaptureApp> self = weak.lock();
        if (!self) return;
        self->cancelDelayedCapture();
        // A capture or a dialog already open stays as it is: startCapture sees to that.
        self->startCapture();
    });
    if (statusItem) statusItem->setBadge(std::to_string(seconds));
    if (cancelDelayItem) cancelDelayItem->setHidden(false);
}

void CaptureApp::cancelDelayedCapture() {
    if (!countdown) return;
    if (countdown->ticks) countdown->ticks->invalidate();
    if (countdown->freeze) countdown->freeze->invalidate();
    countdown.reset();
    if (statusItem) statusItem->setBadge({});
    if (cancelDelayItem) cancelDelayItem->setHidden(true);
}

void CaptureApp::applicationDidAskForDelayedCapture(int seconds) { startDelayedCapture(seconds); }

}  // namespace korvani
