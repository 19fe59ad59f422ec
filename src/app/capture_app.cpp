#include "app/capture_app.h"

#include <cmath>
#include <utility>

#include "app/terminal_target.h"

namespace korvani {

namespace {

constexpr const char* kRetryCapture = "请重新截图。";

constexpr double kMinimumWindowSide = 8;

// The display in points as its picture covers it. Window systems give a monitor's size
// in whole points (1920 pixels at 1.75 as 1097 points, not 1097.14), while the pointer
// stands on its pixels divided by the scale: the overlay spans the picture's pixels
// divided by the scale, so that its points map back onto exactly those pixels. Where
// the reported scale is a fractional one rounded up (Qt 6.4 on Wayland says 2 for
// 1.75), the scale is the picture's pixels over the frame, on the compositor's grid of
// 1/120. A picture of another size than the display's own pixels keeps the frame.
Rect pictureExtent(const Screen& screen, const Image& image) {
    const Rect& frame = screen.frame;
    if (image.isNull() || !(screen.backingScaleFactor > 0) || isEmpty(frame)) return frame;
    const auto fits = [&](double scale) {
        return std::abs(image.width() / scale - frame.width) < 1 && std::abs(image.height() / scale - frame.height) < 1;
    };
    double scale = screen.backingScaleFactor;
    if (!fits(scale)) scale = std::round(image.width() / frame.width * 120) / 120;
    if (!(scale > 0) || !fits(scale)) return frame;
    return {frame.x, frame.y, image.width() / scale, image.height() / scale};
}

// A window's edges on the picture's pixels, rounded as the compositor rounds them when
// it places a window given in points; one already on the grid stays.
Rect onPictureGrid(const Rect& r, const Rect& extent, const Image& image) {
    if (image.isNull() || isEmpty(extent)) return r;
    const double sx = image.width() / extent.width, sy = image.height() / extent.height;
    const double x0 = std::round(r.minX() * sx) / sx, x1 = std::round(r.maxX() * sx) / sx;
    const double y0 = std::round(r.minY() * sy) / sy, y1 = std::round(r.maxY() * sy) / sy;
    return {x0, y0, x1 - x0, y1 - y0};
}

bool sharesPixels(const Image& a, const Image& b) {
    return !a.isNull() && !b.isNull() && a.row(0) == b.row(0) && a.width() == b.width() &&
           a.height() == b.height() && a.stride() == b.stride() && a.format() == b.format();
}

}  // namespace

WindowRectList windowRectsForDisplay(const std::vector<WindowInfo>& windows, const Rect& displayFrame) {
    const Rect viewBounds{0, 0, displayFrame.width, displayFrame.height};
    WindowRectList rects;
    for (const WindowInfo& window : windows) {
        if (window.layer != WindowLayer::Normal) continue;
        if (!(window.alpha > 0)) continue;
        if (!window.bounds) continue;
        const Rect local = offsetRect(*window.bounds, -displayFrame.x, -displayFrame.y);
        const Rect clipped = intersectionRect(local, viewBounds);
        if (clipped.width >= kMinimumWindowSide && clipped.height >= kMinimumWindowSide) rects.push_back(clipped);
    }
    return rects;
}

std::optional<std::size_t> displayUnderPointer(const std::vector<Rect>& frames, Point pointer) {
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (pointInRect(pointer, frames[i])) return i;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Rect& f = frames[i];
        if (!isEmpty(f) && pointer.y == f.maxY() && pointer.x >= f.minX() && pointer.x < f.maxX()) return i;
    }
    return std::nullopt;
}

CaptureApp::CaptureApp(Platform& platform) : platform_(platform) {}

CaptureApp::~CaptureApp() = default;

void CaptureApp::startCapture() {
    // A dialog can outlive its capture (the displays changed while it was open); new
    // overlays would then cover it while it still takes the keys. The user who asked
    // for a capture is shown the dialog instead, which may be behind another window.
    if (showingDialog) {
        platform_.dialogs.orderFrontOpenDialog();
        return;
    }
    if (selecting) return;
    selecting = true;
    const std::uint64_t requestGeneration = ++generation;
    std::vector<Screen> screens = platform_.displays.screens();
    // Weak, like the overlays' callbacks: an answer that outlives the controller is dropped.
    auto completion = [weak = weak_from_this(), screens, requestGeneration](std::optional<SnapshotMap> images,
                                                                            std::optional<Error> error) {
        if (auto self = weak.lock()) self->snapshotTaken(screens, requestGeneration, std::move(images), std::move(error));
    };
    auto arrival = [weak = weak_from_this(), screens, requestGeneration](std::uint32_t displayNumber, Image picture) {
        if (auto self = weak.lock()) self->pictureArrived(screens, requestGeneration, displayNumber, picture);
    };
    // A synchronous capture shows its overlays before it returns: the application in
    // front is the user's only before it. An asynchronous one is asked first, so the
    // compositor takes the pictures while the front application (and, where pictures
    // come one by one, the window list) is read; what the capture answers meanwhile
    // waits, as a read may wait for its answer in a nested loop (KWin's).
    const bool async = platform_.capture.supportsAsyncCapture();
    if (!async) noteFrontApplication(requestGeneration);
    readingWindows_ = async;
    freezeScreens(platform_.capture, platform_.scheduler, screens, std::move(completion), std::move(arrival));
    if (async) noteFrontApplication(requestGeneration);
    // Read before any overlay covers a window. Pictures that come all at once come
    // quickly: the list then follows the overlays.
    if (async && platform_.capture.tellsArrivals() && generation == requestGeneration) {
        std::vector<WindowInfo> windows =
            platform_.displays.windowList({.onScreenOnly = true, .excludeDesktopElements = true});
        if (generation == requestGeneration) captureWindows_ = std::move(windows);
    }
    readingWindows_ = false;
    // Each in a turn of its own, in the order it came, as it would have run.
    for (auto& held : std::exchange(heldBack_, {})) {
        platform_.scheduler.postMain([weak = weak_from_this(), held = std::move(held)] {
            if (auto self = weak.lock()) held();
        });
    }
}

void CaptureApp::noteFrontApplication(std::uint64_t requestGeneration) {
    if (generation != requestGeneration) return;
    std::shared_ptr<RunningApplication> front = platform_.application.frontmostApplication();
    // The capture may have ended while the answer was awaited.
    if (generation != requestGeneration) return;
    if (front && front->processIdentifier() != platform_.application.processIdentifier()) previousApp = front;
    claudeTarget = frontIsClaude(front, platform_.displays);
}

void CaptureApp::pictureArrived(const std::vector<Screen>& screens, std::uint64_t requestGeneration,
                                std::uint32_t displayNumber, const Image& picture) {
    if (readingWindows_) {
        heldBack_.push_back([this, screens, requestGeneration, displayNumber, picture] {
            pictureArrived(screens, requestGeneration, displayNumber, picture);
        });
        return;
    }
    if (generation != requestGeneration || !selecting || panels || earlyOverlays_.count(displayNumber)) return;
    if (picture.isNull() || !captureWindows_) return;
    const Screen* screen = nullptr;
    for (const Screen& s : screens)
        if (s.displayNumber == displayNumber) screen = &s;
    if (!screen) return;
    std::unique_ptr<SelectionPanel> panel = makePanel(*screen, picture, windowRectsOnPicture(*screen, picture));
    if (!panel) return;  // presentScreens tries again with the answer
    earlyOverlays_.insert_or_assign(displayNumber, EarlyOverlay{picture, std::move(panel)});
}

void CaptureApp::snapshotTaken(const std::vector<Screen>& screens, std::uint64_t requestGeneration,
                               std::optional<SnapshotMap> images, std::optional<Error> error) {
    if (readingWindows_) {
        heldBack_.push_back([this, screens, requestGeneration, images = std::move(images), error = std::move(error)] {
            snapshotTaken(screens, requestGeneration, images, error);
        });
        return;
    }
    if (generation != requestGeneration) return;
    if (images && !images->empty()) {
        presentScreens(screens, std::move(*images));
        return;
    }
    endSelection();
    showError(error ? error->description : std::string(kRetryCapture));
}

std::unique_ptr<SelectionPanel> CaptureApp::makePanel(const Screen& screen, const Image& image,
                                                      WindowRectList windows) {
    const double width = screen.frame.width, height = screen.frame.height;
    const Rect viewFrame{0, 0, width, height};
    Toolkit& toolkit = platform_.toolkit;

    std::unique_ptr<Panel> window = toolkit.createPanel(screen.frame);
    if (!window) return nullptr;
    auto panel = std::make_unique<SelectionPanel>(std::move(window));
    panel->panel().setFrame(screen.frame);

    std::unique_ptr<View> content = toolkit.createView(viewFrame);
    if (!content) return nullptr;
    panel->setContentView(std::move(content));
    std::unique_ptr<ImageView> imageView = toolkit.createImageView(viewFrame);
    if (!imageView) return nullptr;
    imageView->setImage(image, Size{width, height});
    panel->addImageView(std::move(imageView));

    const Rect extent = pictureExtent(screen, image);
    std::unique_ptr<SelectionView> overlay =
        SelectionView::initWithFrame(platform_, {0, 0, extent.width, extent.height}, image, std::move(windows));
    if (!overlay) return nullptr;
    SelectionView& view = *overlay;
    panel->addOverlay(std::move(overlay));

    std::weak_ptr<CaptureApp> weak = weak_from_this();
    // An overlay outlives its capture for a moment (a key may still be queued for
    // it after a cancel hid it): finishing a capture that has ended does nothing.
    const std::uint64_t captureGeneration = generation;
    view.setFinish([weak, captureGeneration](int kind, std::optional<PNGData> png) {
        auto controller = weak.lock();
        if (!controller || controller->generation != captureGeneration || !controller->selecting) return;
        ++controller->overlayCallbacksRunning_;
        std::vector<CaptureRecord> records = controller->recordsToKeep();
        controller->finishCapture(kind, std::move(png));
        if (controller->generation != captureGeneration) controller->keepInHistory(std::move(records));
        if (--controller->overlayCallbacksRunning_ == 0 && !controller->retiredPanels_.empty())
            controller->scheduleRetiredRelease();
    });
    view.setPin([weak, captureGeneration, screen](SelectionView& pinned) {
        auto controller = weak.lock();
        if (!controller || controller->generation != captureGeneration || !controller->selecting) return;
        ++controller->overlayCallbacksRunning_;
        controller->pinSelection(pinned, screen);
        if (--controller->overlayCallbacksRunning_ == 0 && !controller->retiredPanels_.empty())
            controller->scheduleRetiredRelease();
    });
    view.setBeganSelection([weak, captureGeneration](SelectionView& pressed) {
        auto controller = weak.lock();
        if (!controller || controller->generation != captureGeneration || !controller->panels) return;
        for (auto& other : *controller->panels) {
            SelectionView* otherView = other->overlayView();
            if (otherView && otherView != &pressed) otherView->clearSelection();
        }
    });
    view.setPointerKeyElsewhere([weak, captureGeneration](const KeyEvent& key) {
        auto controller = weak.lock();
        if (!controller || controller->generation != captureGeneration || !controller->panels) return false;
        for (auto& other : *controller->panels) {
            SelectionView* otherView = other->overlayView();
            if (otherView && otherView->pointerIsOver()) return otherView->pointerKey(key);
        }
        return false;
    });
    view.setStillOpen([weak, captureGeneration] {
        auto controller = weak.lock();
        return controller && controller->generation == captureGeneration && controller->selecting;
    });
    view.setHistoryStep([weak, captureGeneration, &view](HistoryStep step) {
        auto controller = weak.lock();
        if (!controller || controller->generation != captureGeneration || !controller->panels) return;
        ++controller->overlayCallbacksRunning_;
        controller->stepHistory(step, &view);
        if (--controller->overlayCallbacksRunning_ == 0 && !controller->retiredPanels_.empty())
            controller->scheduleRetiredRelease();
    });
    panel->panel().makeFirstResponder(&view.view());
    return panel;
}

WindowRectList CaptureApp::windowRectsOnPicture(const Screen& screen, const Image& image) const {
    const Rect extent = pictureExtent(screen, image);
    WindowRectList rects = windowRectsForDisplay(*captureWindows_, extent);
    for (Rect& r : rects) r = onPictureGrid(r, extent, image);
    return rects;
}

void CaptureApp::presentScreens(const std::vector<Screen>& screens, SnapshotMap images) {
    // Not one overlay could be made: a capture nobody can see or cancel must not stay open.
    if (!presentPanels(screens, images, std::nullopt)) endSelection();
}

bool CaptureApp::presentPanels(const std::vector<Screen>& screens, const SnapshotMap& images,
                               std::optional<std::vector<WindowRectList>> windows) {
    std::map<std::uint32_t, EarlyOverlay> early = std::exchange(earlyOverlays_, {});
    // Read while the pictures came, or given, the windows go with the overlays; else
    // the list follows them.
    const bool listed = windows || captureWindows_;
    panels.emplace();
    panelScreens.clear();
    std::vector<PictureArea> areas;
    std::optional<std::size_t> keyCandidate;
    std::vector<Rect> frames;
    for (const Screen& screen : screens) frames.push_back(screen.frame);
    const std::optional<std::size_t> pointerScreen = displayUnderPointer(frames, platform_.displays.mouseLocation());

    for (std::size_t i = 0; i < screens.size(); ++i) {
        const Screen& screen = screens[i];
        auto found = images.find(screen.displayNumber);
        const Image image = found != images.end() ? found->second : Image();
        std::unique_ptr<SelectionPanel> panel;
        // An overlay shown early stays when the answer's picture is the one it shows.
        if (auto shown = early.find(screen.displayNumber);
            shown != early.end() && sharesPixels(shown->second.picture, image))
            panel = std::move(shown->second.panel);
        if (!panel) {
            WindowRectList rects;
            if (windows && i < windows->size()) rects = std::move((*windows)[i]);
            else if (captureWindows_) rects = windowRectsOnPicture(screen, image);
            panel = makePanel(screen, image, std::move(rects));
        }
        if (!panel) continue;  // that display stays uncovered; the others still work
        panels->push_back(std::move(panel));
        panelScreens.push_back(screen);
        areas.push_back({pictureExtent(screen, image), image});
        if (i == pointerScreen) keyCandidate = panels->size() - 1;
    }
    captureWindows_.reset();

    for (auto& [number, unused] : early) retire(std::move(unused.panel));
    if (panels->empty()) return false;
    platform_.application.activateIgnoringOtherApps();
    for (auto& panel : *panels) panel->panel().orderFrontRegardless();
    SelectionPanel& key = *(*panels)[keyCandidate.value_or(0)];
    key.panel().makeKeyAndOrderFront();
    if (SelectionView* overlay = key.overlayView()) overlay->highlightUnderPointer();
    if (listed) return true;
    // Reading the window list takes long with thousands of windows: the overlays
    // are painted first, and the list follows them in the next turn.
    platform_.scheduler.postMain([weak = weak_from_this(), captureGeneration = generation, areas = std::move(areas)] {
        auto controller = weak.lock();
        if (controller && controller->generation == captureGeneration) controller->listWindows(areas);
    });
    return true;
}

void CaptureApp::listWindows(const std::vector<PictureArea>& areas) {
    if (!panels || panels->size() != areas.size()) return;
    const std::vector<WindowInfo> windows =
        platform_.displays.windowList({.onScreenOnly = true, .excludeDesktopElements = true});
    for (std::size_t i = 0; i < areas.size(); ++i) {
        SelectionView* overlay = (*panels)[i]->overlayView();
        if (!overlay) continue;
        WindowRectList rects = windowRectsForDisplay(windows, areas[i].extent);
        for (Rect& r : rects) r = onPictureGrid(r, areas[i].extent, areas[i].image);
        overlay->setWindows(std::move(rects));
    }
}

void CaptureApp::endSelection() {
    ++generation;
    selecting = false;
    // Decided before the overlays go: asking the window system after it has started
    // repainting what they covered would wait for that repaint, and a clipboard
    // reader asking for what was just copied would wait with it.
    const bool giveFocusBack =
        platform_.application.isActive() && previousApp && !previousApp->isTerminated();
    if (panels) {
        for (auto& panel : *panels) panel->panel().orderOut();
        for (auto& panel : *panels) retiredPanels_.push_back(std::move(panel));
        panels.reset();
        scheduleRetiredRelease();
    }
    panelScreens.clear();
    browsing.reset();
    for (auto& [number, early] : std::exchange(earlyOverlays_, {})) retire(std::move(early.panel));
    captureWindows_.reset();
    if (giveFocusBack) previousApp->activate();
    previousApp.reset();
    if (editedPin && pins) pins->show(*editedPin);
    editedPin.reset();
}

void CaptureApp::retire(std::unique_ptr<SelectionPanel> panel) {
    if (!panel) return;
    panel->panel().orderOut();
    retiredPanels_.push_back(std::move(panel));
    scheduleRetiredRelease();
}

void CaptureApp::scheduleRetiredRelease() {
    platform_.scheduler.postMain([weak = weak_from_this()] {
        if (auto controller = weak.lock()) controller->releaseRetiredPanels();
    });
}

void CaptureApp::releaseRetiredPanels() {
    // Still under an overlay's handler (a nested dialog loop runs the main queue):
    // the finish callback schedules the release again once it returns.
    if (overlayCallbacksRunning_ > 0) return;
    retiredPanels_.clear();
}

void CaptureApp::showError(const std::string& message) {
    AlertSpec alert;
    alert.messageText = kAlertTitle;
    alert.informativeText = message;
    alert.buttons = {"好"};
    platform_.application.activateIgnoringOtherApps();
    // One button: which way the alert closed changes nothing.
    (void)platform_.dialogs.runAlert(alert);
}

CaptureState CaptureApp::state() const {
    if (!selecting) return CaptureState::Idle;
    if (!panels) return CaptureState::Freezing;
    return showingDialog ? CaptureState::Dialog : CaptureState::Presenting;
}

void CaptureApp::applicationDidChangeScreenParameters() {
    if (selecting) endSelection();
}

void CaptureApp::applicationDidResignActive() {
    // Another program mapping a window or taking the focus is no answer of the user's:
    // the capture, marks and all, stays open and takes the front and the keys back.
    if (!panels || panels->empty() || showingDialog) return;
    for (auto& panel : *panels) panel->panel().orderFrontRegardless();
    // The display the user is working on: the one holding the selection, else the
    // one under the pointer, else the first.
    std::optional<std::size_t> key;
    std::vector<Rect> frames;
    for (std::size_t i = 0; i < panels->size(); ++i) {
        SelectionPanel& panel = *(*panels)[i];
        const SelectionView* overlay = panel.overlayView();
        if (!key && overlay && !isEmpty(overlay->_selection)) key = i;
        frames.push_back(panel.panel().frame());
    }
    if (!key) key = displayUnderPointer(frames, platform_.displays.mouseLocation());
    platform_.application.activateIgnoringOtherApps();
    (*panels)[key.value_or(0)]->panel().makeKeyAndOrderFront();
}

bool CaptureApp::applicationShouldHandleReopen() {
    // Where the shortcut is a desktop binding running korvani, this is the shortcut.
    if (countdown) {
        cancelDelayedCapture();
        return false;
    }
    startCapture();
    return false;
}

}  // namespace korvani
