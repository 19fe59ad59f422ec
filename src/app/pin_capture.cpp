// The controller's side of pins: a selection becomes one, and one is opened in an
// overlay again to change its marks.
#include <ctime>
#include <utility>

#include "annotate/export.h"
#include "app/capture_app.h"
#include "app/save_panel.h"
#include "app/terminal_target.h"
#include "platform/png.h"

namespace korvani {

namespace {

constexpr Milliseconds kDisplayGoneShown{4000};

}  // namespace

PinBoard& CaptureApp::pinBoard() {
    if (pins) return *pins;
    std::weak_ptr<CaptureApp> weak = weak_from_this();
    PinBoard::Hooks hooks;
    hooks.save = [weak](const PNGData& png) {
        auto self = weak.lock();
        // The save dialog of an open capture would sit beneath its overlays.
        if (!self || self->selecting || self->showingDialog) return;
        self->showingDialog = true;
        const SaveResult saved = saveThroughPanel(self->platform_.dialogs, self->platform_.defaults,
                                                  self->platform_.files, png, std::time(nullptr));
        if (saved.outcome == SaveOutcome::NotWritten && saved.error) self->showError(saved.error->description);
        self->showingDialog = false;
    };
    hooks.edit = [weak](PinId id) {
        if (auto self = weak.lock()) self->editPin(id);
    };
    pins = std::make_unique<PinBoard>(platform_, std::move(hooks));
    return *pins;
}

void CaptureApp::pinSelection(SelectionView& view, const Screen& screen) {
    if (showingDialog) return;
    std::optional<Image> picture = renderSelectionImage(platform_.graphics, view._frozen, view._marks, view._mosaic,
                                                        view.pixelRect(view._selection), view.view().bounds());
    std::optional<PNGData> png = picture ? encodePNG(*picture) : std::nullopt;
    std::optional<PinId> id;
    if (png) {
        PinSource source{screen, view._frozen, view._mosaic, copyMarks(view._marks), view._selection};
        const Rect frame = offsetRect(view._selection, screen.frame.x, screen.frame.y);
        id = pinBoard().add(std::move(source), std::move(*png), *picture, frame);
    }
    if (!id) {
        // As a copy with no picture: the alert, then the overlays back as they were.
        finishCapture(kExportCopy, std::nullopt);
        return;
    }
    if (editedPin) pins->close(*editedPin);
    editedPin.reset();
    endSelection();
}

void CaptureApp::editPin(PinId id) {
    // One capture at a time, and none while a dialog of ours is open.
    if (selecting || showingDialog) return;
    const PinSource* source = pinBoard().source(id);
    if (!source) return;
    // Its frozen picture fits only the display it was taken on, as it was then.
    std::optional<Screen> display;
    for (const Screen& screen : platform_.displays.screens())
        if (screen == source->screen) display = screen;
    if (!display) {
        pins->notify(id, kPinDisplayGone, kDisplayGoneShown);
        return;
    }

    selecting = true;
    ++generation;
    std::shared_ptr<RunningApplication> front = platform_.application.frontmostApplication();
    if (front && front->processIdentifier() != platform_.application.processIdentifier()) previousApp = front;
    claudeTarget = frontIsClaude(front, platform_.displays);

    presentScreens({*display}, SnapshotMap{{display->displayNumber, source->frozen}});
    if (!panels || panels->empty()) return;  // no overlay could be made: the capture has ended
    if (SelectionView* overlay = panels->front()->overlayView())
        overlay->restoreSelection(source->selection, source->marks, source->mosaic);
    editedPin = id;
    pins->hide(id);
}

}  // namespace korvani
