#pragma once
// The application delegate and only controller: one capture at a time, from the
// frozen displays through the overlays to the end of the capture.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/autostart.h"
#include "app/pins.h"
#include "app/capture_history.h"
#include "app/delayed_capture.h"
#include "app/selection_panel.h"
#include "capture/snapshots.h"
#include "overlay/selection_view.h"
#include "platform/platform.h"

namespace korvani {

inline constexpr const char* kAlertTitle = "无法完成截图";

// Where the open capture stands; derived from the fields below.
enum class CaptureState {
    Idle,        // no capture
    Freezing,    // a capture is open, its snapshot is being taken
    Presenting,  // the overlays are shown
    Dialog,      // the overlays are ordered out while an alert or the save panel is open
};

// Always owned by a std::shared_ptr: the overlays' callbacks refer to it weakly.
class CaptureApp : public ApplicationDelegate, public std::enable_shared_from_this<CaptureApp> {
public:
    explicit CaptureApp(Platform& platform);
    ~CaptureApp() override;
    CaptureApp(const CaptureApp&) = delete;
    CaptureApp& operator=(const CaptureApp&) = delete;

    void startCapture();
    void presentScreens(const std::vector<Screen>& screens, SnapshotMap images);
    void endSelection();
    // The alert of a capture that cannot go on: `message` and the one button "好".
    void showError(const std::string& message);
    void finishCapture(int kind, std::optional<PNGData> png);

    [[nodiscard]] CaptureState state() const;

    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override;
    void applicationDidChangeScreenParameters() override;
    void applicationDidResignActive() override;
    bool applicationShouldHandleReopen() override;

    // The tray item and the global shortcut (status_menu.cpp).
    void reserveShortcut();
    // Handled when the event was our shortcut and a capture was asked for.
    HotKeyHandling handleShortcut(const HotKeyEvent& event);
    void captureFromMenu();
    // The login start entry of the tray menu: turns the autostart file round from
    // what the check mark shows, then shows the file's state.
    void toggleAutostart();
    void syncAutostartItem();

    // Pins (pin_capture.cpp). The selection of `view`, taken on `screen`, left on the
    // screen; the capture ends as after a copy.
    void pinSelection(SelectionView& view, const Screen& screen);
    // Opens pin `id` in an overlay of its display, with its marks, as a capture of its own.
    void editPin(PinId id);
    [[nodiscard]] PinBoard& pinBoard();

    // A capture after a countdown (delayed_capture.cpp): the tray shows the seconds
    // left; the shortcut, the menu's cancel entry or a plain start again cancel it.
    void startDelayedCapture(int seconds);
    void cancelDelayedCapture();
    void applicationDidAskForDelayedCapture(int seconds) override;
    void addDelayMenuItems();

    // The capture history (capture_history.cpp): every capture that was shown and
    // ended by the user's own choice is kept; the tray menu opens the latest again,
    // "," and "." in an open capture go back and forth.
    void restoreLastCapture();
    void stepHistory(HistoryStep step, SelectionView* asking);
    // What the open capture shows now, as the history keeps it.
    [[nodiscard]] std::optional<CaptureRecord> recordOfOpenCapture() const;
    // What the history is to keep of the open capture if it ends now, oldest first.
    [[nodiscard]] std::vector<CaptureRecord> recordsToKeep() const;
    // Written on the worker, in order.
    void keepInHistory(std::vector<CaptureRecord> records);

    // The state of the open capture; main thread only.
    bool selecting = false;
    bool claudeTarget = false;
    bool showingDialog = false;
    std::unique_ptr<StatusItem> statusItem;
    std::optional<std::vector<std::unique_ptr<SelectionPanel>>> panels;
    std::shared_ptr<RunningApplication> previousApp;
    // Raised at every start and every end; late answers compare against it.
    std::uint64_t generation = 0;
    std::optional<HotKeyRef> hotKey;
    std::optional<HotKeyHandlerRef> handler;
    MenuItem* captureItem = nullptr;     // owned by statusItem
    MenuItem* shortcutStatus = nullptr;  // owned by statusItem
    MenuItem* autostartItem = nullptr;   // owned by statusItem
    // Where the login start is written; without it the menu has no such entry.
    std::optional<AutostartEntry> autostart;
    std::unique_ptr<Timer> retryTimer;
    // The pins on the screen, made with the first one; they outlive every capture.
    std::unique_ptr<PinBoard> pins;
    // The pin whose overlay is open, hidden meanwhile: a new pin from that overlay
    // replaces it, any other end shows it again.
    std::optional<PinId> editedPin;
    // The countdown running, if one is.
    std::optional<Countdown> countdown;
    MenuItem* cancelDelayItem = nullptr;  // owned by statusItem
    // The screens of the open capture's panels, one for each panel, in their order.
    std::vector<Screen> panelScreens;
    // Where the open capture stands in the history; none for a capture not opened from it.
    std::optional<HistoryBrowsing> browsing;
    // History writes still under way on the worker; the history is read after them.
    int historyWrites = 0;
    std::vector<std::function<void()>> afterHistoryWrites;

private:
    // The application in front as the capture starts: the one to give the focus back to.
    void noteFrontApplication(std::uint64_t requestGeneration);
    // One display's picture, come before the snapshot's answer: its overlay is made
    // at once, while the other pictures come, and presentScreens shows it with the
    // others when the answer brings the same picture. Shown any earlier, the overlays
    // would come up output by output, and each would move the keyboard focus.
    void pictureArrived(const std::vector<Screen>& screens, std::uint64_t requestGeneration,
                        std::uint32_t displayNumber, const Image& picture);
    // The snapshot's answer for the start that raised the generation to `requestGeneration`.
    void snapshotTaken(const std::vector<Screen>& screens, std::uint64_t requestGeneration,
                       std::optional<SnapshotMap> images, std::optional<Error> error);
    // Orders `panel` out and keeps it until no overlay callback runs.
    void retire(std::unique_ptr<SelectionPanel> panel);
    void scheduleRetiredRelease();
    void releaseRetiredPanels();
    // The windows of this capture's list on `screen`, on its picture's pixel grid.
    [[nodiscard]] WindowRectList windowRectsOnPicture(const Screen& screen, const Image& image) const;
    // One display's overlay, or none when the platform cannot make its windows.
    std::unique_ptr<SelectionPanel> makePanel(const Screen& screen, const Image& image, WindowRectList windows);
    // The overlays of `screens`, one per picture of `images`, with the window
    // rectangles of each display (by its place in `screens`), or, without them, the
    // window list read once the overlays are up; false when not one could be made.
    bool presentPanels(const std::vector<Screen>& screens, const SnapshotMap& images,
                       std::optional<std::vector<WindowRectList>> windows);
    // Where each overlay's picture lies, in the order of `panels`.
    struct PictureArea {
        Rect extent;
        Image image;
    };
    // Hands each overlay of the open capture the windows on its display.
    void listWindows(const std::vector<PictureArea>& areas);
    // Puts a recorded capture up in place of what the open capture shows.
    bool showRecord(const CaptureRecord& record);
    void whenHistoryWritten(std::function<void()> work);

    Platform& platform_;
    // Overlays of ended captures wait here until no overlay callback is running: an
    // end is often asked for from inside an overlay's own event handling (and from
    // dialogs nested in it), and a widget must not go while its handler runs.
    std::vector<std::unique_ptr<SelectionPanel>> retiredPanels_;
    int overlayCallbacksRunning_ = 0;
    // Made while the snapshot is still taken, by display number, with the picture
    // each shows; presentScreens takes them over, endSelection retires them.
    struct EarlyOverlay {
        Image picture;
        std::unique_ptr<SelectionPanel> panel;
    };
    std::map<std::uint32_t, EarlyOverlay> earlyOverlays_;
    // The window list of this capture, read at its start while the pictures come.
    std::optional<std::vector<WindowInfo>> captureWindows_;
    // While the front application and that list are read (KWin's wait in a nested
    // loop), the pictures and the answer that come wait here, in order.
    bool readingWindows_ = false;
    std::vector<std::function<void()>> heldBack_;
};

// The window rectangles of the display at `displayFrame` in its view coordinates:
// normal, visible windows with readable bounds, clipped to the display, at least
// 8 x 8 points.
[[nodiscard]] WindowRectList windowRectsForDisplay(const std::vector<WindowInfo>& windows, const Rect& displayFrame);

// Which of the displays at `frames` the pointer is on, if any. A display holds its
// top and left edges, where its first row and column of pixels lie, so a pointer on
// the border of two displays is on the one below or to the right, as it looks. Its
// bottom edge, where no display lies below, is its own too: a pointer at the foot
// of the desktop is still on a display.
[[nodiscard]] std::optional<std::size_t> displayUnderPointer(const std::vector<Rect>& frames, Point pointer);

}  // namespace korvani
