/*
 * Keeps the menu, zoom and notice as plain values for a test to read back, and sends showing,
 * hiding and closing to the toolkit's event log under the pin's number. No setter here calls the
 * delegate; a test fetches it and calls it directly. Destroying the object is what closes the pin.
 */
#pragma once
// A pin window that records what the logic asks of it, for the logic tests; the
// tests play the user through its delegate.
#include <string>
#include <vector>

#include "platform/pin.h"

namespace korvani::fake {

class FakeToolkit;

class FakePinWindow final : public PinWindow {
public:
    FakePinWindow(FakeToolkit& toolkit, int number, const Image& picture, const Rect& frame);
    ~FakePinWindow() override;
    // The toolkit knows a pin by its address, and a copy would log a second close under the same
    // number.
    FakePinWindow(const FakePinWindow&) = delete;
    FakePinWindow& operator=(const FakePinWindow&) = delete;

    void setDelegate(PinWindowDelegate* delegate) override { delegate_ = delegate; }
    void setMenuTitles(std::vector<std::string> titles) override { menu_ = std::move(titles); }
    // These log "pin#<n>.<operation>".
    void show() override;
    void hide() override;
    [[nodiscard]] bool isVisible() const override { return visible_; }
    // Stored only: frame() keeps answering the rectangle given at construction.
    void setZoom(double zoom) override { zoom_ = zoom; }
    void setNotice(const std::string& text) override { notice_ = text; }
    [[nodiscard]] Rect frame() const override { return frame_; }

    [[nodiscard]] int number() const { return number_; }
    [[nodiscard]] PinWindowDelegate* delegate() const { return delegate_; }
    [[nodiscard]] const std::vector<std::string>& menuTitles() const { return menu_; }
    [[nodiscard]] const Image& picture() const { return picture_; }
    [[nodiscard]] double zoom() const { return zoom_; }
    [[nodiscard]] const std::string& notice() const { return notice_; }

private:
    void log(const char* operation);

    // Must outlive the pin, whose destructor still logs and signs off through it.
    FakeToolkit& toolkit_;
    int number_;
    Image picture_;
    Rect frame_;
    PinWindowDelegate* delegate_ = nullptr;
    std::vector<std::string> menu_;
    bool visible_ = false;
    double zoom_ = 1;
    std::string notice_;
};

}  // namespace korvani::fake
