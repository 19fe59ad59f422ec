#pragma once
// Global hot keys on Wayland: a client may not grab keys there. The desktop binds
// the combination to `korvani` instead, and the re-launch starts the capture.
#include "platform/services.h"

namespace korvani::wayland {

class WaylandHotKeys final : public HotKeys {
public:
    bool installHandler(HotKeyHandler /*handler*/, HotKeyHandlerRef& handlerRef) override {
        handlerRef = 1;
        return true;
    }
    void removeHandler(HotKeyHandlerRef /*handlerRef*/) override {}
    HotKeyStatus registerHotKey(const KeyCombination& /*combination*/, HotKeyExclusivity /*exclusivity*/,
                                HotKeyRef& /*ref*/) override {
        return HotKeyStatus::DesktopBindingNeeded;
    }
    void unregisterHotKey(HotKeyRef /*ref*/) override {}
};

}  // namespace korvani::wayland
