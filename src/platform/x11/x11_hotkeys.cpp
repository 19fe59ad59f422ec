/*
 * Turns Mac-style key codes and modifier flags into X key grabs on the root window and reports
 * presses of them to installed handlers. Registration translates the key to a keysym, then to a
 * keycode of the current layout, and grabs it once per Lock and Num Lock state. Presses come back
 * through the native event filter, which strips those lock bits, looks for the matching
 * registration and runs the handlers. Keyboard change events pass through the same filter and
 * start a short timer, after which the registrations are grabbed anew from their stored keysyms.
 */
#include "platform/x11/x11_hotkeys.h"

#include <QCoreApplication>

#include <xcb/xcb_keysyms.h>

#include <array>

#include "platform/x11/x11_connection.h"

namespace korvani::qt {

namespace {

constexpr std::uint32_t kNoKeysym = 0;
constexpr int kBadAccess = 10;
constexpr std::uint16_t kCoreModifiers = 0xff;

// The logic's key codes are those of the ANSI keyboard layout of the Mac; the
// letters and digits map to their X keysyms (Latin-1 codes).
std::uint32_t keysymFor(std::uint32_t keyCode) {
    // Indexed by key code: 0 gives 'a', 11 gives 'b', 29 gives '0'. The bare 0 at index 10 is a
    // hole and falls through to the switch, while the character '0' is nonzero and passes.
    static constexpr std::array<char, 30> kAnsi = {'a', 's', 'd', 'f', 'h', 'g', 'z', 'x', 'c', 'v',
                                                   0,   'b', 'q', 'w', 'e', 'r', 'y', 't', '1', '2',
                                                   '3', '4', '6', '5', '=', '9', '7', '-', '8', '0'};
    if (keyCode < kAnsi.size() && kAnsi[keyCode]) return std::uint32_t(kAnsi[keyCode]);
    switch (keyCode) {
        case 31: return 'o';
        case 32: return 'u';
        case 34: return 'i';
        case 35: return 'p';
        case 37: return 'l';
        case 38: return 'j';
        case 40: return 'k';
        case 45: return 'n';
        case 46: return 'm';
        default: return kNoKeysym;
    }
}

// Ctrl plays Command, Super plays Control, Alt plays Option.
std::uint16_t xModifiersFor(std::uint32_t modifiers) {
    std::uint16_t m = 0;
    if (modifiers & kCmdKey) m |= XCB_MOD_MASK_CONTROL;
    if (modifiers & kShiftKey) m |= XCB_MOD_MASK_SHIFT;
    if (modifiers & kOptionKey) m |= XCB_MOD_MASK_1;
    if (modifiers & kControlKey) m |= XCB_MOD_MASK_4;
    return m;
}

std::uint8_t keycodeFor(xcb_connection_t* c, std::uint32_t keysym) {
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    if (!symbols) return 0;
    // The list can hold several keycodes for one keysym; only the first is used. A null list, when
    // no key carries the keysym, becomes 0, which callers treat as no key.
    x11::Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, keysym));
    xcb_key_symbols_free(symbols);
    return codes ? codes.get()[0] : 0;
}

// The modifier bit that Num Lock sets on this server, 0 when it has none.
std::uint16_t numLockMask(xcb_connection_t* c) {
    constexpr std::uint32_t kNumLock = 0xff7f;
    const std::uint8_t numLock = keycodeFor(c, kNumLock);
    if (!numLock) return 0;
    x11::Reply<xcb_get_modifier_mapping_reply_t> map(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (!map) return 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
    const int perModifier = map->keycodes_per_modifier;
    // The reply is eight rows of perModifier keycodes, one row per modifier bit. With 4 per row, a
    // match at index 18 lies in row 4 and gives 1 << 4 = 0x10.
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int k = 0; k < perModifier; ++k)
            if (codes[modifier * perModifier + k] == numLock) return std::uint16_t(1u << modifier);
    return 0;
}

}  // namespace

X11HotKeys::X11HotKeys() {
    QCoreApplication::instance()->installNativeEventFilter(this);
    regrab_.setSingleShot(true);
    regrab_.setInterval(50);
    // Starting a running timer restarts it, so this fires 50 ms after the last notification of a
    // burst.
    QObject::connect(&regrab_, &QTimer::timeout, [this] { followKeymap(); });
    // Qt selects XKB events on its connection, so a layout change arrives as one of
    // those rather than as a core MappingNotify.
    if (xcb_connection_t* c = x11::qtConnection()) {
        static constexpr char kXkb[] = "XKEYBOARD";
        x11::Reply<xcb_query_extension_reply_t> xkb(
            xcb_query_extension_reply(c, xcb_query_extension(c, sizeof kXkb - 1, kXkb), nullptr));
        if (xkb && xkb->present) xkbEventBase_ = xkb->first_event;
    }
}

X11HotKeys::~X11HotKeys() {
    // The application object may already be gone when this is destroyed.
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
    for (const auto& [ref, r] : registrations_) ungrab(r);
}

int X11HotKeys::installHandler(std::function<int(const HotKeyEvent&)> handler, HotKeyHandlerRef& handlerRef) {
    // Handlers and hot keys draw from the same counter, so their refs never coincide; it starts at
    // 1.
    handlerRef = next_++;
    handlers_.emplace(handlerRef, std::move(handler));
    return kNoErr;
}

void X11HotKeys::removeHandler(HotKeyHandlerRef handlerRef) { handlers_.erase(handlerRef); }

int X11HotKeys::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyID id, std::uint32_t /*options*/,
                              HotKeyRef& ref) {
    // X grabs are always exclusive: a second client's grab fails with BadAccess.
    xcb_connection_t* c = x11::qtConnection();
    if (!c) return kEventInternalErr;
    const std::uint32_t keysym = keysymFor(keyCode);
    const std::uint8_t keycode = keysym == kNoKeysym ? 0 : keycodeFor(c, keysym);
    if (!keycode) return kEventInternalErr;

    Registration r{keysym, keycode, xModifiersFor(modifiers), id, {}};
    if (const int status = grab(r); status != kNoErr) {
        // Some variants may have been granted before one failed; grab() recorded just those, so
        // they are released here.
        ungrab(r);
        return status;
    }
    ref = next_++;
    registrations_.emplace(ref, std::move(r));
    return kNoErr;
}

int X11HotKeys::grab(Registration& r) {
    xcb_connection_t* c = x11::qtConnection();
    if (!c) return kEventInternalErr;
    const std::uint16_t numLock = numLockMask(c);
    // A passive grab matches the modifier state exactly, so each lock combination needs its own.
    // For Ctrl (0x4) with Num Lock on 0x10 the grabs are 0x4, 0x6, 0x14 and 0x16.
    std::vector<std::uint16_t> variants = {0, XCB_MOD_MASK_LOCK};
    if (numLock) variants.insert(variants.end(), {numLock, std::uint16_t(numLock | XCB_MOD_MASK_LOCK)});

    const xcb_window_t root = x11::rootWindow(c);
    std::vector<xcb_void_cookie_t> cookies;
    // All requests go out before the first check, so the client does not wait for the server
    // between grabs.
    for (std::uint16_t v : variants)
        cookies.push_back(xcb_grab_key_checked(c, 1, root, std::uint16_t(r.modifiers | v), r.keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    int status = kNoErr;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        x11::ErrorPtr error(xcb_request_check(c, cookies[i]));
        if (!error) {
            r.grabbed.push_back(std::uint16_t(r.modifiers | variants[i]));
        } else if (status == kNoErr) {
            status = error->error_code == kBadAccess ? kEventHotKeyExistsErr : kEventInternalErr;
        }
    }
    return status;
}

void X11HotKeys::followKeymap() {
    xcb_connection_t* c = x11::qtConnection();
    if (!c) return;
    for (auto& [ref, r] : registrations_) {
        const std::uint8_t keycode = keycodeFor(c, r.keysym);
        if (!keycode) continue;  // the layout has no such key: keep what we hold
        // Must come before the keycode changes, because ungrab() releases by r.keycode. The list
        // is then cleared since grab() appends to it.
        ungrab(r);
        r.grabbed.clear();
        r.keycode = keycode;
        // Deliberately ignored: a combination another client took meanwhile stays
        // theirs, and the variants we could grab still work.
        (void)grab(r);
    }
}

void X11HotKeys::unregisterHotKey(HotKeyRef ref) {
    const auto it = registrations_.find(ref);
    if (it == registrations_.end()) return;
    ungrab(it->second);
    registrations_.erase(it);
}

void X11HotKeys::ungrab(const Registration& r) {
    xcb_connection_t* c = x11::qtConnection();
    if (!c || r.grabbed.empty()) return;
    const xcb_window_t root = x11::rootWindow(c);
    for (std::uint16_t m : r.grabbed) xcb_ungrab_key(c, r.keycode, root, m);
    // Ungrab requests have no reply to wait for, so without a flush they could linger in the
    // output buffer.
    xcb_flush(c);
}

bool X11HotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) {
    if (eventType != "xcb_generic_event_t" || registrations_.empty()) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client with SendEvent.
    const std::uint8_t type = event->response_type & 0x7f;
    // XKB's new-keyboard (0) and map (1) notifications, or a core mapping change.
    constexpr std::uint8_t kXkbNewKeyboardNotify = 0, kXkbMapNotify = 1;
    const std::uint8_t xkbType = reinterpret_cast<const std::uint8_t*>(event)[1];
    // All XKB events share one event number and differ in their second byte. The nonzero test
    // matters without XKB: errors have type 0, and one with code 1 would otherwise pass for a map
    // notification.
    if (type == XCB_MAPPING_NOTIFY ||
        (xkbEventBase_ && type == xkbEventBase_ && (xkbType == kXkbNewKeyboardNotify || xkbType == kXkbMapNotify))) {
        regrab_.start();
        return false;
    }
    if (type != XCB_KEY_PRESS) return false;
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    xcb_connection_t* c = x11::qtConnection();
    if (!c || press->event != x11::rootWindow(c)) return false;
    const std::uint16_t ignored = std::uint16_t(XCB_MOD_MASK_LOCK | numLockMask(c));
    // Leaves the state in the form registrations store: Ctrl with Num Lock on, 0x14, becomes 0x4.
    // The mask also drops the mouse button bits above the low eight.
    const std::uint16_t state = std::uint16_t(press->state & kCoreModifiers & ~ignored);
    for (const auto& [ref, r] : registrations_) {
        if (r.keycode != press->detail || r.modifiers != state) continue;
        // Copied before any handler runs, as a handler may unregister this hot key and so destroy
        // r. Returning after the first match also keeps the loop from advancing an erased
        // iterator.
        const HotKeyEvent hotKeyEvent{r.id};
        // Handlers in the order installed, until one takes the event.
        const auto handlers = handlers_;  // a handler may remove itself
        for (const auto& [handlerRef, handler] : handlers)
            if (handler(hotKeyEvent) != kEventNotHandledErr) break;
        // The press is consumed even when no handler took it.
        return true;
    }
    return false;
}

}  // namespace korvani::qt
