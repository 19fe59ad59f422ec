/*
 * Creates pins for the toolkit and logs what becomes of them. The caller owns each pin while the
 * toolkit lists bare pointers, so a pin's destructor takes it off that list.
 */
#include "platform/fake/fake_pin.h"

#include <algorithm>
#include <string>

#include "platform/fake/event_log.h"
#include "platform/fake/fake_toolkit.h"

namespace korvani::fake {

FakePinWindow::FakePinWindow(FakeToolkit& toolkit, int number, const Image& picture, const Rect& frame)
    : toolkit_(toolkit), number_(number), picture_(picture), frame_(frame) {}

FakePinWindow::~FakePinWindow() {
    log("close");
    toolkit_.pinGone(*this);
}

void FakePinWindow::show() {
    visible_ = true;
    log("show");
}

void FakePinWindow::hide() {
    visible_ = false;
    log("hide");
}

void FakePinWindow::log(const char* operation) {
    toolkit_.eventLog().append("pin#" + std::to_string(number_) + "." + operation);
}

std::unique_ptr<PinWindow> FakeToolkit::createPinWindow(const Image& picture, const Rect& frame) {
    // A refused pin uses up no number and logs nothing.
    if (failPins_) return nullptr;
    auto pin = std::make_unique<FakePinWindow>(*this, nextPin_++, picture, frame);
    pins_.push_back(pin.get());
    return pin;
}

void FakeToolkit::pinGone(FakePinWindow& pin) {
    // Matched by address, as the list holds the pins themselves, not their numbers.
    pins_.erase(std::remove(pins_.begin(), pins_.end(), &pin), pins_.end());
}

}  // namespace korvani::fake
