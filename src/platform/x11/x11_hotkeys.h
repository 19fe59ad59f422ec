#pragma once
// Global hot keys as passive key grabs on the root window.
#include <QAbstractNativeEventFilter>
#include <QTimer>

#include <cstdint>
#include <map>
#include <vector>

#include "platform/services.h"

namespace korvani::x11 {

class X11HotKeys final : public HotKeys, public QAbstractNativeEventFilter {
public:
    X11HotKeys();
    ~X11HotKeys() override;

    bool installHandler(HotKeyHandler handler, HotKeyHandlerRef& handlerRef) override;
    void removeHandler(HotKeyHandlerRef handlerRef) override;
    HotKeyStatus registerHotKey(const KeyCombination& combination, HotKeyExclusivity exclusivity,
                                HotKeyRef& ref) override;
    void unregisterHotKey(HotKeyRef ref) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Registration {
        std::uint32_t keysym = 0;
        std::uint8_t keycode = 0;
        std::uint16_t modifiers = 0;
        KeyCombination combination;  // as registered, for the handlers
        std::vector<std::uint16_t> grabbed;  // every modifier set actually grabbed
    };
    void ungrab(const Registration& r);
    // Grabs every Lock and Num Lock variant; the status of the first that fails.
    HotKeyStatus grab(Registration& r);
    // A new keyboard layout moves the keysym to another key: grab that one.
    void followKeymap();
    // The first event number of the XKB extension, 0 without it.
    std::uint8_t xkbEventBase_ = 0;
    // Several notifications arrive for one change; the keys are grabbed again once.
    QTimer regrab_;

    std::map<HotKeyHandlerRef, HotKeyHandler> handlers_;
    std::map<HotKeyRef, Registration> registrations_;
    std::uint64_t next_ = 1;
};

}  // namespace korvani::x11
