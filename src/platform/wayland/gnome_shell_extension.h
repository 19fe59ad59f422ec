#pragma once
// The client of Korvani's own GNOME Shell extension (org.korvani.Shell on the session
// bus): the shell's window list, each monitor's pixels straight from the shell (no
// dialog, no file in Pictures), keeping one of our windows above the others, and
// Ctrl+Shift+A. The extension answers only the installed korvani binary; without it
// (not installed, disabled, a shell it does not declare) nothing here is used.
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/services.h"

namespace korvani::wayland {

struct ShellWindow {
    QRect frame;  // the stage's (global logical) coordinates
    int monitor = -1;
    QString appId;  // the GTK application id, else the Wayland app id / WM_CLASS
    QString title;
    std::int64_t pid = 0;
    bool focused = false;
};

// The extension's report: normal windows shown on the current workspace, front-most
// first. Empty when the report is not its JSON.
[[nodiscard]] std::vector<ShellWindow> parseShellWindows(const QByteArray& json);

// One monitor's picture as the extension wrote it: PNG pieces one after another,
// `pieceSizes` bytes each, top to bottom, all of one width; opaque. None when the
// bytes are not that. The pieces are decoded at once, each on a thread of its own.
[[nodiscard]] std::optional<QImage> pictureFromShellPieces(const QByteArray& file,
                                                           const std::vector<std::size_t>& pieceSizes);

// Whether the extension runs and serves this program: a window list comes back.
[[nodiscard]] bool gnomeShellExtensionServes();
enum class ShellExtension { Absent, Serves };

// The window list; none when the extension did not answer.
[[nodiscard]] std::optional<std::vector<ShellWindow>> shellWindows();

// Asks the shell to keep our own window titled `title` above the others; false when
// the extension does not answer or no window of ours has that title.
[[nodiscard]] bool keepAbove(const QString& title);

// Every area (global logical coordinates) painted at its monitor's scale, in the order
// asked; the pictures, or none, come once, on the main thread. Gone: the extension has
// left the bus (disabled, or the shell restarted without it), or it is of another version.
enum class ShellOutcome { Pictures, Gone, Failed };
using ShellPicturesHandler = std::function<void(ShellOutcome, std::vector<QImage>)>;
// Nothing comes once `context` is gone.
void captureWithShell(const std::vector<QRect>& areas, int timeoutMs, QObject* context, ShellPicturesHandler handler);

// Ctrl+Shift+A bound by the extension: the shell tells us of each press.
class ShellExtensionHotKeys final : public QObject, public HotKeys {
    Q_OBJECT
public:
    bool installHandler(HotKeyHandler handler, HotKeyHandlerRef& handlerRef) override;
    void removeHandler(HotKeyHandlerRef handlerRef) override;
    // Only Ctrl+Shift+A, the combination the extension's settings bind.
    HotKeyStatus registerHotKey(const KeyCombination& combination, HotKeyExclusivity exclusivity,
                                HotKeyRef& ref) override;
    void unregisterHotKey(HotKeyRef ref) override;

private Q_SLOTS:
    void pressed();

private:
    std::map<HotKeyHandlerRef, HotKeyHandler> handlers_;
    HotKeyHandlerRef nextHandler_ = 1;
    std::optional<KeyCombination> bound_;
};

}  // namespace korvani::wayland
