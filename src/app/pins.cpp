/*
 * Keeps finished selections on the screen as pins, each an object in the board's map that owns its
 * window, its PNG bytes and the source needed to edit it again. Window events reach the pin as the
 * window's delegate, and it passes them to the board by id or to the save and edit hooks. Board
 * methods look the id up afresh and do nothing, or return an empty result, when the pin is gone.
 * Notices are cleared later by timers, which may fire after the pin or the board has been
 * destroyed.
 */
#include "app/pins.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <utility>

namespace korvani {

namespace {

constexpr Milliseconds kZoomShown{1000};
constexpr Milliseconds kNoticeShown{1500};
constexpr Milliseconds kWarningShown{5000};

constexpr const char* kMenuTitles[] = {"复制", "保存", "编辑", "关闭"};
// Positions in kMenuTitles: the window reports a choice by index, so both lists must keep the same
// order.
enum MenuEntry : std::size_t { kMenuCopy = 0, kMenuSave = 1, kMenuEdit = 2, kMenuClose = 3 };

// Where a new pin starts in kPinZooms; inserting a level below 1 without moving this index stops
// the build.
constexpr std::size_t kUnzoomed = 5;
static_assert(kPinZooms[kUnzoomed] == 1);

// Rounds to the nearest whole percent: 1.0 / 3 gives "33%" and 2.0 / 3 gives "67%".
std::string percent(double zoom) {
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", int(std::lround(zoom * 100)));
    return text;
}

}  // namespace

std::vector<Mark> copyMarks(const std::vector<std::unique_ptr<Mark>>& marks) {
    std::vector<Mark> out;
    for (const auto& mark : marks) {
        if (!mark) continue;
        Mark copy = *mark;
        // Copying a Mark copies only the pointer to its stroke, so the path itself is cloned here.
        // Null entries were skipped above, so the result can be shorter than the input.
        if (copy.stroke) copy.stroke = std::make_shared<Path>(*copy.stroke);
        out.push_back(std::move(copy));
    }
    return out;
}

class PinBoard::Pin final : public PinWindowDelegate {
public:
    Pin(PinBoard& board, PinId id, PinSource source, PNGData png, std::unique_ptr<PinWindow> window)
        : board_(board), id_(id), source_(std::move(source)), png_(std::move(png)), window_(std::move(window)) {
        // The window holds a plain pointer to this object, so the destructor takes it back before
        // the members, the window among them, are destroyed.
        window_->setDelegate(this);
        std::vector<std::string> titles(std::begin(kMenuTitles), std::end(kMenuTitles));
        window_->setMenuTitles(std::move(titles));
    }
    ~Pin() override { window_->setDelegate(nullptr); }

    // Each of these may close the pin, and with it this object: nothing is touched
    // after the board is called.
    bool pinKeyDown(const KeyEvent& event) override {
        // Modifiers outside kShortcutModifiers are dropped first, so they cannot keep a shortcut
        // from matching.
        const Modifiers modifiers = event.modifiers & kShortcutModifiers;
        if (modifiers == Modifiers::None && event.key == Key::Escape) {
            board_.close(id_);
            return true;
        }
        if (modifiers == Modifiers::Ctrl && event.key == Key::C) {
            board_.copy(id_);
            return true;
        }
        if (modifiers == Modifiers::Ctrl && event.key == Key::S) {
            save();
            return true;
        }
        return false;
    }
    void pinDoubleClicked() override { board_.close(id_); }
    void pinScrolled(double notches) override {
        // Touchpads send fractions of a notch: they add up to whole steps.
        wheel_ += notches;
        // Three scrolls of 0.4 from level 5 add up to 1.2: one step to level 6 (125%), with 0.2
        // kept. Steps past either end are used up too, so turning back takes effect at once.
        std::size_t level = zoomLevel_;
        while (wheel_ >= 1) {
            wheel_ -= 1;
            level = std::min(level + 1, std::size(kPinZooms) - 1);
        }
        while (wheel_ <= -1) {
            wheel_ += 1;
            level = level > 0 ? level - 1 : 0;
        }
        if (level == zoomLevel_) return;
        zoomLevel_ = level;
        window_->setZoom(kPinZooms[level]);
        board_.notify(id_, percent(kPinZooms[level]), kZoomShown);
    }
    void pinMenuChosen(std::size_t index) override {
        switch (index) {
        case kMenuCopy:
            board_.copy(id_);
            break;
        case kMenuSave:
            save();
            break;
        case kMenuEdit:
            if (board_.hooks_.edit) board_.hooks_.edit(id_);
            break;
        case kMenuClose:
            board_.close(id_);
            break;
        default:
            break;
        }
    }
    void pinStaysAbove(StayAbove result) override {
        if (result != StayAbove::Kept) board_.notify(id_, kPinNotAbove, kWarningShown);
    }

    [[nodiscard]] PinWindow& window() { return *window_; }
    [[nodiscard]] const PinSource& source() const { return source_; }
    [[nodiscard]] const PNGData& png() const { return png_; }
    [[nodiscard]] double zoom() const { return kPinZooms[zoomLevel_]; }
    std::uint64_t noticeSerial = 0;

private:
    void save() {
        // A copy: the dialog runs the main loop, and the pin may be closed meanwhile.
        if (board_.hooks_.save) {
            const auto hook = board_.hooks_.save;
            const PNGData png = png_;
            hook(png);
        }
    }

    PinBoard& board_;
    PinId id_;
    PinSource source_;
    PNGData png_;
    std::unique_ptr<PinWindow> window_;
    std::size_t zoomLevel_ = kUnzoomed;
    // Scrolling not yet turned into a step; between -1 and 1, both excluded, after each event.
    double wheel_ = 0;
};

PinBoard::PinBoard(Platform& platform, Hooks hooks) : platform_(platform), hooks_(std::move(hooks)) {}

PinBoard::~PinBoard() {
    *alive_ = false;
    closeAll();
}

std::optional<PinId> PinBoard::add(PinSource source, PNGData png, const Image& picture, const Rect& frame) {
    std::unique_ptr<PinWindow> window = platform_.toolkit.createPinWindow(picture, frame);
    if (!window) return std::nullopt;
    // Ids count up and are not reused, so a late timer cannot reach a newer pin.
    const PinId id = next_++;
    auto pin = std::make_unique<Pin>(*this, id, std::move(source), std::move(png), std::move(window));
    PinWindow& shown = pin->window();
    // Stored before it is shown, so that an event arriving during show() finds the pin by its id.
    pins_.emplace(id, std::move(pin));
    shown.show();
    return id;
}

void PinBoard::close(PinId id) { pins_.erase(id); }

void PinBoard::closeAll() { pins_.clear(); }

void PinBoard::hide(PinId id) {
    if (PinWindow* w = window(id)) w->hide();
}

void PinBoard::show(PinId id) {
    if (PinWindow* w = window(id)) w->show();
}

// A copy notice at 0 ms is due to clear at 1500 ms; if a zoom notice replaces it at 1000 ms, the
// first timer finds a newer serial and leaves the text until 2000 ms.
void PinBoard::notify(PinId id, std::string text, Milliseconds duration) {
    auto found = pins_.find(id);
    if (found == pins_.end()) return;
    Pin& pin = *found->second;
    pin.window().setNotice(text);
    // Only the latest notice clears the text, and only while its pin is still there.
    const std::uint64_t serial = ++pin.noticeSerial;
    platform_.scheduler.after(duration, [this, alive = std::weak_ptr<bool>(alive_), id, serial] {
        // Must come before any use of `this`, which dangles once the board is gone.
        if (alive.expired()) return;
        auto still = pins_.find(id);
        if (still != pins_.end() && still->second->noticeSerial == serial) still->second->window().setNotice({});
    });
}

void PinBoard::copy(PinId id) {
    auto found = pins_.find(id);
    if (found == pins_.end()) return;
    PasteboardItem item;
    // The PNG given to add() goes out whatever the zoom.
    item.setData(found->second->png(), PasteboardType::PNG);
    platform_.pasteboard.clearContents();
    const bool written = platform_.pasteboard.writeItem(std::move(item));
    notify(id, written ? kPinCopied : kPinCopyFailed, kNoticeShown);
}

// In ascending order, so the oldest pin comes first.
std::vector<PinId> PinBoard::ids() const {
    std::vector<PinId> out;
    for (const auto& [id, pin] : pins_) out.push_back(id);
    return out;
}

// The pointer is good only until the pin is closed.
const PinSource* PinBoard::source(PinId id) const {
    auto found = pins_.find(id);
    return found != pins_.end() ? &found->second->source() : nullptr;
}

PinWindow* PinBoard::window(PinId id) const {
    auto found = pins_.find(id);
    return found != pins_.end() ? &found->second->window() : nullptr;
}

std::optional<double> PinBoard::zoom(PinId id) const {
    auto found = pins_.find(id);
    if (found == pins_.end()) return std::nullopt;
    return found->second->zoom();
}

}  // namespace korvani
