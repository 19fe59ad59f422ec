#include <ctime>
#include <string>
#include <utility>

#include "app/capture_app.h"
#include "app/save_panel.h"
#include "app/text_placeholders.h"
#include "store/image_store.h"

namespace korvani {

namespace {

constexpr const char* kStoreFailed = "临时图片写入失败（{reason}）。可再次点复制来复制图片。";
constexpr const char* kClipboardFailed = "剪贴板写入失败，可重试或选择保存。";
constexpr const char* kNoImage = "无法生成图片，请缩小选区后重试。";

}  // namespace

void CaptureApp::finishCapture(int kind, std::optional<PNGData> png) {
    // While a dialog of this capture is open every further result is ignored.
    if (showingDialog) return;
    if (kind == kExportCancel) {
        endSelection();
        return;
    }
    // No command of the overlay sends anything else; an unknown kind must not end
    // the capture or open a dialog.
    if (kind != kExportCopy && kind != kExportSave && kind != kExportCopyPath) return;

    std::optional<Error> storeError;
    if ((kind == kExportCopy || kind == kExportCopyPath) && png) {
        PasteboardItem item;
        if (kind == kExportCopyPath || claudeTarget) {
            Error error;
            if (auto path = writeCLIImage(platform_.defaults, platform_.files, *png, error)) {
                item.setString(*path, PasteboardType::String);
            } else {
                storeError = std::move(error);
            }
            // The picture's bytes go over as they are; only whether there was one is
            // read below.
            if (kind == kExportCopy) item.setData(std::move(*png), PasteboardType::PNG);
        } else {
            item.setData(std::move(*png), PasteboardType::PNG);
        }
        // Cleared only right before the write, so a store error keeps what was there.
        if (!item.representations.empty() && !storeError) {
            platform_.pasteboard.clearContents();
            if (platform_.pasteboard.writeItem(std::move(item))) {
                endSelection();
                return;
            }
        }
    }

    showingDialog = true;
    const std::uint64_t dialogGeneration = generation;
    Panel* keyPanel = platform_.application.keyWindow();
    // A dialog beneath the overlays would be invisible yet take the keys.
    if (panels) {
        for (auto& panel : *panels) panel->panel().orderOut();
    }

    bool delivered = false;
    if (storeError) {
        // Later copies of this capture carry the picture alone.
        claudeTarget = false;
        showError(fillPlaceholder(kStoreFailed, "reason", storeError->description));
    } else if (kind == kExportSave && png) {
        const SaveResult saved =
            saveThroughPanel(platform_.dialogs, platform_.defaults, platform_.files, *png, std::time(nullptr));
        delivered = saved.outcome == SaveOutcome::Saved;
        if (saved.outcome == SaveOutcome::NotWritten && saved.error) showError(saved.error->description);
    } else {
        showError(png ? kClipboardFailed : kNoImage);
    }
    showingDialog = false;

    // The capture ended while the dialog was open; its panels may already be gone.
    if (generation != dialogGeneration) return;
    if (delivered) {
        endSelection();
        return;
    }

    platform_.application.activateIgnoringOtherApps();
    if (!panels || panels->empty()) return;
    Panel* key = &panels->front()->panel();
    for (auto& panel : *panels) {
        panel->panel().orderFrontRegardless();
        // Only one of our overlays may take the keys back: any other window sits
        // beneath them and would take the keys unseen.
        if (&panel->panel() == keyPanel) key = keyPanel;
    }
    key->makeKeyAndOrderFront();
}

}  // namespace korvani
