#pragma once
// Pins: finished selections left on the screen in windows of their own, each with what
// it was made of, so that it can be copied, saved, zoomed and opened in an overlay again.
// They are no capture: the controller's capture goes on beside them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "annotate/mark.h"
#include "platform/displays.h"
#include "platform/pin.h"
#include "platform/platform.h"

namespace korvani {

using PinId = std::uint64_t;
using PNGData = std::vector<std::uint8_t>;

inline constexpr const char* kPinCopied = "已复制";
inline constexpr const char* kPinCopyFailed = "复制失败，可重试或选择保存";
inline constexpr const char* kPinNotAbove = "此桌面无法让钉图保持在最上层";
inline constexpr const char* kPinDisplayGone = "显示器已变化，无法再编辑此钉图";

// What a pin was made of, as the overlay had it.
struct PinSource {
    Screen screen;  // the display it was taken on, as it was then
    Image frozen;   // that display's frozen picture
    std::optional<Image> mosaic;
    std::vector<Mark> marks;  // copies of their own, strokes included
    Rect selection;           // in that overlay's view points
};

// A copy of `marks` that shares no stroke with them: the overlay keeps changing its own.
[[nodiscard]] std::vector<Mark> copyMarks(const std::vector<std::unique_ptr<Mark>>& marks);

// The zoom levels the wheel steps through; 1 is the picture's own pixels.
inline constexpr double kPinZooms[] = {0.25, 1.0 / 3, 0.5, 2.0 / 3, 0.75, 1, 1.25, 1.5, 2, 3, 4};

class PinBoard {
public:
    struct Hooks {
        // The save dialog for a pin's picture.
        std::function<void(const PNGData& png)> save;
        // "编辑": open the pin in an overlay.
        std::function<void(PinId id)> edit;
    };

    PinBoard(Platform& platform, Hooks hooks);
    ~PinBoard();
    PinBoard(const PinBoard&) = delete;
    PinBoard& operator=(const PinBoard&) = delete;

    // Shows `png` (the selection's export, whose pixels are `picture`) over `frame`
    // (coordinates of Screen::frame); none when the platform cannot make the window.
    std::optional<PinId> add(PinSource source, PNGData png, const Image& picture, const Rect& frame);
    void close(PinId id);
    void closeAll();
    // Hidden while it is edited; shown again as it was when the edit leaves it.
    void hide(PinId id);
    void show(PinId id);
    // Shows `text` on the pin for `duration`.
    void notify(PinId id, std::string text, Milliseconds duration);

    [[nodiscard]] std::size_t count() const { return pins_.size(); }
    [[nodiscard]] std::vector<PinId> ids() const;
    [[nodiscard]] const PinSource* source(PinId id) const;
    [[nodiscard]] PinWindow* window(PinId id) const;
    [[nodiscard]] std::optional<double> zoom(PinId id) const;

private:
    class Pin;
    void copy(PinId id);

    Platform& platform_;
    Hooks hooks_;
    PinId next_ = 1;
    std::map<PinId, std::unique_ptr<Pin>> pins_;
    // Timers that outlive the board find it gone through this.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvani
