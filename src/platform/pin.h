#pragma once
// A pinned picture (made by Toolkit::createPinWindow): a borderless window of its own that shows a finished selection
// where it was taken, one picture pixel per device pixel, and stays above other
// programs' windows where the desktop lets it. What its keys, clicks and menu do is
// the logic's; the window only reports them.
#include <memory>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/image.h"
#include "platform/widgets.h"

namespace korvani {

// How asking the desktop to keep a pin above every other window came out.
enum class StayAbove {
    Kept,
    // The desktop offers no way for a program to do it.
    NotSupported,
    // It offers one, and it refused or did not answer.
    Failed,
};

class PinWindowDelegate {
public:
    virtual ~PinWindowDelegate() = default;
    // A key while the pin has the keyboard; false leaves it unused.
    virtual bool pinKeyDown(const KeyEvent& event) = 0;
    virtual void pinDoubleClicked() = 0;
    // Wheel notches: positive away from the user.
    virtual void pinScrolled(double notches) = 0;
    // The entry at `index` of the menu given with setMenuTitles.
    virtual void pinMenuChosen(std::size_t index) = 0;
    // Once, after the pin was first shown.
    virtual void pinStaysAbove(StayAbove result) = 0;
};

class PinWindow {
public:
    virtual ~PinWindow() = default;
    // Not owned; none clears it.
    virtual void setDelegate(PinWindowDelegate* delegate) = 0;
    // The entries of its context menu, in order.
    virtual void setMenuTitles(std::vector<std::string> titles) = 0;
    // Shows it without taking the keyboard from the window that has it; the user's
    // click gives it the keys. Hiding keeps it to be shown again.
    virtual void show() = 0;
    virtual void hide() = 0;
    [[nodiscard]] virtual bool isVisible() const = 0;
    // Scales the picture and the window about the window's top-left corner; 1 is the
    // picture's own pixels.
    virtual void setZoom(double zoom) = 0;
    // A short text over the picture; empty for none.
    virtual void setNotice(const std::string& text) = 0;
    // In the coordinates of Screen::frame; the user may have moved it.
    [[nodiscard]] virtual Rect frame() const = 0;
};

}  // namespace korvani
