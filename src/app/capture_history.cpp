// The capture history: kept when a capture ends, opened again from the tray menu,
// gone through with "," and "." in an open capture.
#include "app/capture_history.h"

#include <cstdio>
#include <utility>

#include "app/capture_app.h"
#include "app/terminal_target.h"
#include "app/text_placeholders.h"
#include "store/history_store.h"
#include "store/image_store.h"

namespace korvani {

namespace {

// The entry `name` read and fitted to today's displays; none when it cannot be shown.
std::optional<CaptureRecord> loadFitting(const std::string& folder, const std::string& name,
                                         const std::vector<Screen>& screens, bool& otherDisplays) {
    // A failed read, a failed decoding and a wrong layout all come back as none, so the loops in
    // restoreLastCapture and stepHistory simply go on to the next name.
    Error error;
    const auto file = readHistoryEntry(folder, name, error);
    if (!file) return std::nullopt;
    auto record = decodeCaptureRecord(*file);
    if (!record) {
        std::fprintf(stderr, "korvani: the capture history entry %s is not readable; passed over\n", name.c_str());
        return std::nullopt;
    }
    // The flag is set here and never cleared, so after a whole loop it tells whether at least one
    // readable entry was refused for its layout. That decides which message the user gets when
    // nothing could be shown.
    if (!fitDisplays(*record, screens)) {
        otherDisplays = true;
        return std::nullopt;
    }
    return record;
}

}  // namespace

// Builds a record from the overlays as they stand. panelScreens runs parallel to panels, so index
// i must mean the same display in both; without equal sizes, or with a panel that has no view,
// there is no record at all rather than a partial one.
std::optional<CaptureRecord> CaptureApp::recordOfOpenCapture() const {
    if (!panels || panels->empty() || panelScreens.size() != panels->size()) return std::nullopt;
    CaptureRecord record;
    for (std::size_t i = 0; i < panels->size(); ++i) {
        const SelectionView* view = (*panels)[i]->overlayView();
        if (!view) return std::nullopt;
        record.displays.push_back({panelScreens[i], view->_frozen, view->_windows});
        // The first display with a selection wins. Without one, the marks and colour keep their
        // defaults and only the displays are recorded.
        if (!record.selected && !isEmpty(view->_selection)) {
            record.selected = i;
            record.selection = view->_selection;
            for (const auto& mark : view->_marks) record.marks.push_back(copyMark(*mark));
            record.colorIndex = view->_colorIndex;
        }
    }
    return record;
}

// At most two records, oldest first, the order keepInHistory needs. Say "," leads from a new
// capture to entry 0: if that entry is left unchanged, only the new capture is returned; if a mark
// is added to it, the new capture comes first and the changed entry second. An unchanged entry
// opened from the tray gives an empty list.
std::vector<CaptureRecord> CaptureApp::recordsToKeep() const {
    std::vector<CaptureRecord> records;
    auto shown = recordOfOpenCapture();
    if (!shown) return records;
    // The capture the user went back from was shown and ended too.
    if (browsing && browsing->shown && browsing->live) records.push_back(*browsing->live);
    // An entry of the history ended as it was read is there already.
    if (!browsing || !browsing->shown || describeSelection(*shown) != browsing->shownDescription)
        records.push_back(std::move(*shown));
    return records;
}

void CaptureApp::keepInHistory(std::vector<CaptureRecord> records) {
    if (records.empty()) return;
    // Counted before the work is posted, so a whenHistoryWritten called right after this already
    // waits.
    ++historyWrites;
    // Read here, on the main thread, as the settings are; the worker gets the path.
    const std::string folder = directory(platform_.defaults, platform_.files);
    // The worker holds the app weakly, so a pending write does not keep it alive. The scheduler is
    // held by reference and must outlive the work.
    platform_.scheduler.postBackground([weak = weak_from_this(), folder, records = std::move(records),
                                        &scheduler = platform_.scheduler]() mutable {
        // In order, on one worker: the newest is written last.
        for (CaptureRecord& record : records) {
            const auto file = encodeCaptureRecord(record);
            record = CaptureRecord{};  // the pictures go as soon as they are encoded
            // An encoding failure and a write failure end up in the same place; either is logged,
            // and the next record is still tried.
            const std::optional<Error> failed = file ? addHistoryEntry(folder, *file) : programError("无法编码截图");
            if (failed)
                std::fprintf(stderr, "korvani: the capture was not kept in the history: %s\n",
                             failed->description.c_str());
        }
        // The count and the waiting list are touched on the main thread only, so they need no
        // lock. This runs after failures too, or the count would never come back down. With two
        // writes pending it goes 2, 1, 0, and the waiting work runs at 0.
        scheduler.postMain([weak] {
            auto self = weak.lock();
            if (!self || --self->historyWrites > 0) return;
            // Taken out of the member first: a piece of work may itself call whenHistoryWritten
            // and append to the list, which would upset a loop running over it.
            auto waiting = std::move(self->afterHistoryWrites);
            self->afterHistoryWrites.clear();
            for (auto& work : waiting) work();
        });
    });
}

// With nothing pending the work runs inside this call; otherwise it runs later, in the order it
// was added. Work must therefore check the app's state again when it starts.
void CaptureApp::whenHistoryWritten(std::function<void()> work) {
    if (historyWrites > 0) {
        afterHistoryWrites.push_back(std::move(work));
        return;
    }
    work();
}

// Swaps the open overlays for the record's. On false the old panels are already out, so the
// callers must end the selection. The record's display numbers have to be today's, which
// fitDisplays sees to for entries of the history.
bool CaptureApp::showRecord(const CaptureRecord& record) {
    std::vector<std::unique_ptr<SelectionPanel>> old;
    if (panels) old = std::move(*panels);
    panels.reset();
    // The overlays going out answer this capture no more.
    ++generation;
    std::vector<Screen> screens;
    SnapshotMap images;
    std::vector<WindowRectList> windows;
    for (const RecordedDisplay& display : record.displays) {
        screens.push_back(display.screen);
        images[display.screen.displayNumber] = display.picture;
        windows.push_back(display.windows);
    }
    const bool shown = presentPanels(screens, images, std::move(windows));
    for (auto& panel : old) {
        panel->panel().orderOut();
        // Kept for a later release instead of destroyed here, because a step can run directly
        // inside a call made from one of these panels' views.
        retiredPanels_.push_back(std::move(panel));
    }
    // The pointers have been moved away but the vector keeps its size, so this still tells whether
    // there were old panels.
    if (!old.empty()) scheduleRetiredRelease();
    if (!shown) return false;
    if (record.selected) {
        for (std::size_t i = 0; i < panels->size(); ++i) {
            // Matched by display number, so the panels need not stand in the record's order.
            if (panelScreens[i].displayNumber != record.displays[*record.selected].screen.displayNumber) continue;
            if (SelectionView* view = (*panels)[i]->overlayView())
                view->showRecorded(record.selection, record.marks, record.colorIndex);
        }
    }
    return true;
}

// Waits for pending writes, so a capture that has just ended can be the one brought back, then
// opens the newest entry that can be read and fits the displays.
void CaptureApp::restoreLastCapture() {
    if (showingDialog) {
        platform_.dialogs.orderFrontOpenDialog();
        return;
    }
    if (selecting) return;
    whenHistoryWritten([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || self->selecting || self->showingDialog) return;
        const std::string folder = directory(self->platform_.defaults, self->platform_.files);
        Error error;
        const auto names = listHistory(folder, error);
        if (!names) {
            self->showError(fillPlaceholder(kHistoryUnreadable, "reason", error.description));
            return;
        }
        const std::vector<Screen> screens = self->platform_.displays.screens();
        bool otherDisplays = false;
        for (std::size_t i = 0; i < names->size(); ++i) {
            auto record = loadFitting(folder, (*names)[i], screens, otherDisplays);
            if (!record) continue;
            // Opened as a capture of its own, as the shortcut opens one.
            self->selecting = true;
            ++self->generation;
            // Asked before the overlays go up, since afterwards the front application could be
            // this one.
            std::shared_ptr<RunningApplication> front = self->platform_.application.frontmostApplication();
            if (front && front->processIdentifier() != self->platform_.application.processIdentifier())
                self->previousApp = front;
            self->claudeTarget = frontIsClaude(front, self->platform_.displays);
            if (!self->showRecord(*record)) {
                self->endSelection();
                return;
            }
            // `i` may be above 0 when newer entries were passed over. No live capture is set, so
            // stepping past the newest entry gives a notice.
            self->browsing = HistoryBrowsing{*names, i, std::nullopt, describeSelection(*record)};
            return;
        }
        self->showError(otherDisplays ? kOtherDisplays : kNothingToRestore);
    });
}

void CaptureApp::stepHistory(HistoryStep step, SelectionView* asking) {
    if (showingDialog || !panels) return;
    // `asking` is a plain pointer. showRecord raises the generation whenever it replaces the
    // panels, so an unchanged value is what allows the pointer to be used later.
    const std::uint64_t askedIn = generation;
    whenHistoryWritten([weak = weak_from_this(), step, asking, askedIn] {
        auto self = weak.lock();
        // The capture ended, or another step was taken, while the history was written.
        if (!self || self->generation != askedIn || !self->panels || self->showingDialog) return;
        const std::string folder = directory(self->platform_.defaults, self->platform_.files);
        if (!self->browsing) {
            Error error;
            auto names = listHistory(folder, error);
            if (!names) {
                asking->showNotice(fillPlaceholder(kHistoryUnreadable, "reason", error.description), true);
                return;
            }
            // Listed once per browsing, so the places in `names` hold steady while the user steps.
            self->browsing = HistoryBrowsing{std::move(*names), std::nullopt, std::nullopt, {}};
        }
        // The open capture, while it is none of the history's, is kept to come back to.
        if (!self->browsing->shown) self->browsing->live = self->recordOfOpenCapture();

        // Puts `record` up as entry `index` (none: the capture browsing began from).
        const auto show = [&self](const CaptureRecord& record, std::optional<std::size_t> index) {
            // Held aside while showRecord swaps the panels, and put back with the new place only
            // once that has worked.
            HistoryBrowsing place = std::move(*self->browsing);
            if (!self->showRecord(record)) return self->endSelection();
            place.shown = index;
            place.shownDescription = index ? describeSelection(record) : std::string();
            self->browsing = std::move(place);
        };
        const HistoryBrowsing& place = *self->browsing;
        const std::vector<Screen> screens = self->platform_.displays.screens();
        bool otherDisplays = false;
        if (step == HistoryStep::Older) {
            // With entry 2 of 5 shown, this tries 3 and then 4; from the live capture it starts at
            // 0.
            for (std::size_t i = place.shown ? *place.shown + 1 : 0; i < place.names.size(); ++i)
                if (auto record = loadFitting(folder, place.names[i], screens, otherDisplays)) return show(*record, i);
            asking->showNotice(otherDisplays ? kOtherDisplays : kNoEarlierCapture, false);
            return;
        }
        if (place.shown) {
            // The test comes before the decrement, so from entry 2 the body sees 1 and then 0, and
            // the unsigned index never wraps.
            for (std::size_t i = *place.shown; i-- > 0;)
                if (auto record = loadFitting(folder, place.names[i], screens, otherDisplays)) return show(*record, i);
            if (place.live) {
                // Moved to a local first, because `show` moves the whole browsing state while
                // still reading its record. The next "," records the live capture afresh, with any
                // marks added since.
                const CaptureRecord live = std::move(*self->browsing->live);
                self->browsing->live.reset();
                return show(live, std::nullopt);
            }
        }
        asking->showNotice(kNoLaterCapture, false);
    });
}

}  // namespace korvani
