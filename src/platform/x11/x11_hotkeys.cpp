#include "platform/x11/x11_hotkeys.h"

#include <QCoreApplication>

#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>

#include <utility>

#include "platform/qt/qt_toolkit_internal.h"
#include "platform/x11/x11_connection.h"

namespace korvani::x11 {

namespace {

constexpr std::uint32_t kNoKeysym = 0;
constexpr int kBadAccess = 10;
constexpr std::uint16_t kCoreModifiers = 0xff;

// The X keysym of each key, or none; the logic's keys and the server's keysyms name
// letters and digits alike, by the character the key types.
std::uint32_t keysymFor(Key key) {
    static constexpr std::pair<Key, std::uint32_t> kKeysyms[] = {
        {Key::A, XK_a},           {Key::B, XK_b},          {Key::C, XK_c},          {Key::D, XK_d},
        {Key::E, XK_e},           {Key::F, XK_f},          {Key::G, XK_g},          {Key::H, XK_h},
        {Key::I, XK_i},           {Key::J, XK_j},          {Key::K, XK_k},          {Key::L, XK_l},
        {Key::M, XK_m},           {Key::N, XK_n},          {Key::O, XK_o},          {Key::P, XK_p},
        {Key::Q, XK_q},           {Key::R, XK_r},          {Key::S, XK_s},          {Key::T, XK_t},
        {Key::U, XK_u},           {Key::V, XK_v},          {Key::W, XK_w},          {Key::X, XK_x},
        {Key::Y, XK_y},           {Key::Z, XK_z},          {Key::Digit0, XK_0},     {Key::Digit1, XK_1},
        {Key::Digit2, XK_2},      {Key::Digit3, XK_3},     {Key::Digit4, XK_4},     {Key::Digit5, XK_5},
        {Key::Digit6, XK_6},      {Key::Digit7, XK_7},     {Key::Digit8, XK_8},     {Key::Digit9, XK_9},
        {Key::Return, XK_Return}, {Key::KeypadEnter, XK_KP_Enter}, {Key::Escape, XK_Escape},
        {Key::Tab, XK_Tab},       {Key::Backspace, XK_BackSpace},  {Key::Delete, XK_Delete},
        {Key::Space, XK_space},   {Key::Left, XK_Left},    {Key::Right, XK_Right},  {Key::Up, XK_Up},
        {Key::Down, XK_Down},     {Key::Home, XK_Home},    {Key::End, XK_End},      {Key::PageUp, XK_Page_Up},
        {Key::PageDown, XK_Page_Down}, {Key::F1, XK_F1},   {Key::F2, XK_F2},        {Key::F3, XK_F3},
        {Key::F4, XK_F4},         {Key::F5, XK_F5},        {Key::F6, XK_F6},        {Key::F7, XK_F7},
        {Key::F8, XK_F8},         {Key::F9, XK_F9},        {Key::F10, XK_F10},      {Key::F11, XK_F11},
        {Key::F12, XK_F12},
    };
    for (const auto& [k, keysym] : kKeysyms)
        if (k == key) return keysym;
    return kNoKeysym;
}

// Caps Lock and the keypad are no part of a grab: every lock variant is grabbed anyway.
std::uint16_t xModifiersFor(Modifiers modifiers) {
    std::uint16_t m = 0;
    if (contains(modifiers, Modifiers::Ctrl)) m |= XCB_MOD_MASK_CONTROL;
    if (contains(modifiers, Modifiers::Shift)) m |= XCB_MOD_MASK_SHIFT;
    if (contains(modifiers, Modifiers::Alt)) m |= XCB_MOD_MASK_1;
    if (contains(modifiers, Modifiers::Super)) m |= XCB_MOD_MASK_4;
    return m;
}

std::uint8_t keycodeFor(xcb_connection_t* c, std::uint32_t keysym) {
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    if (!symbols) return 0;
    Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, keysym));
    xcb_key_symbols_free(symbols);
    return codes ? codes.get()[0] : 0;
}

// The modifier bit that Num Lock sets on this server, 0 when it has none.
std::uint16_t numLockMask(xcb_connection_t* c) {
    const std::uint8_t numLock = keycodeFor(c, XK_Num_Lock);
    if (!numLock) return 0;
    Reply<xcb_get_modifier_mapping_reply_t> map(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (!map) return 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
    const int perModifier = map->keycodes_per_modifier;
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
    QObject::connect(&regrab_, &QTimer::timeout, [this] { followKeymap(); });
    // Qt selects XKB events on its connection, so a layout change arrives as one of
    // those rather than as a core MappingNotify.
    if (xcb_connection_t* c = qtConnection()) {
        static constexpr char kXkb[] = "XKEYBOARD";
        Reply<xcb_query_extension_reply_t> xkb(
            xcb_query_extension_reply(c, xcb_query_extension(c, sizeof kXkb - 1, kXkb), nullptr));
        if (xkb && xkb->present) xkbEventBase_ = xkb->first_event;
    }
}

X11HotKeys::~X11HotKeys() {
    // The application object may already be gone when this is destroyed.
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
    for (const auto& [ref, r] : registrations_) ungrab(r);
}

bool X11HotKeys::installHandler(HotKeyHandler handler, HotKeyHandlerRef& handlerRef) {
    handlerRef = next_++;
    handlers_.emplace(handlerRef, std::move(handler));
    return true;
}

void X11HotKeys::removeHandler(HotKeyHandlerRef handlerRef) { handlers_.erase(handlerRef); }

HotKeyStatus X11HotKeys::registerHotKey(const KeyCombination& combination, HotKeyExclusivity /*exclusivity*/,
                                        HotKeyRef& ref) {
    // X grabs are always exclusive: a second client's grab fails with BadAccess.
    xcb_connection_t* c = qtConnection();
    if (!c) return HotKeyStatus::Failed;
    const std::uint32_t keysym = keysymFor(combination.key);
    const std::uint8_t keycode = keysym == kNoKeysym ? 0 : keycodeFor(c, keysym);
    if (!keycode) return HotKeyStatus::Failed;

    Registration r{keysym, keycode, xModifiersFor(combination.modifiers), combination, {}};
    if (const HotKeyStatus status = grab(r); status != HotKeyStatus::Registered) {
        ungrab(r);
        return status;
    }
    ref = next_++;
    registrations_.emplace(ref, std::move(r));
    return HotKeyStatus::Registered;
}

HotKeyStatus X11HotKeys::grab(Registration& r) {
    xcb_connection_t* c = qtConnection();
    if (!c) return HotKeyStatus::Failed;
    const std::uint16_t numLock = numLockMask(c);
    std::vector<std::uint16_t> variants = {0, XCB_MOD_MASK_LOCK};
    if (numLock) variants.insert(variants.end(), {numLock, std::uint16_t(numLock | XCB_MOD_MASK_LOCK)});

    const xcb_window_t root = rootWindow(c);
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint16_t v : variants)
        cookies.push_back(xcb_grab_key_checked(c, 1, root, std::uint16_t(r.modifiers | v), r.keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    HotKeyStatus status = HotKeyStatus::Registered;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        ErrorPtr error(xcb_request_check(c, cookies[i]));
        if (!error) {
            r.grabbed.push_back(std::uint16_t(r.modifiers | variants[i]));
        } else if (status == HotKeyStatus::Registered) {
            status = error->error_code == kBadAccess ? HotKeyStatus::Taken : HotKeyStatus::Failed;
        }
    }
    return status;
}

void X11HotKeys::followKeymap() {
    xcb_connection_t* c = qtConnection();
    if (!c) return;
    for (auto& [ref, r] : registrations_) {
        const std::uint8_t keycode = keycodeFor(c, r.keysym);
        if (!keycode) continue;  // the layout has no such key: keep what we hold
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
    xcb_connection_t* c = qtConnection();
    if (!c || r.grabbed.empty()) return;
    const xcb_window_t root = rootWindow(c);
    for (std::uint16_t m : r.grabbed) xcb_ungrab_key(c, r.keycode, root, m);
    xcb_flush(c);
}

bool X11HotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) {
    if (eventType != "xcb_generic_event_t" || registrations_.empty()) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    // XKB's new-keyboard (0) and map (1) notifications, or a core mapping change.
    constexpr std::uint8_t kXkbNewKeyboardNotify = 0, kXkbMapNotify = 1;
    const std::uint8_t xkbType = reinterpret_cast<const std::uint8_t*>(event)[1];
    if (type == XCB_MAPPING_NOTIFY ||
        (xkbEventBase_ && type == xkbEventBase_ && (xkbType == kXkbNewKeyboardNotify || xkbType == kXkbMapNotify))) {
        regrab_.start();
        return false;
    }
    if (type != XCB_KEY_PRESS) return false;
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    xcb_connection_t* c = qtConnection();
    // While an overlay holds the keyboard the grab on the root cannot take the key:
    // it comes to the overlay instead, and is the hot key all the same.
    if (!c || (press->event != rootWindow(c) && !qt::isPanelNativeWindow(press->event))) return false;
    const std::uint16_t ignored = std::uint16_t(XCB_MOD_MASK_LOCK | numLockMask(c));
    const std::uint16_t state = std::uint16_t(press->state & kCoreModifiers & ~ignored);
    for (const auto& [ref, r] : registrations_) {
        if (r.keycode != press->detail || r.modifiers != state) continue;
        const HotKeyEvent hotKeyEvent{r.combination};
        // Handlers in the order installed, until one takes the event.
        const auto handlers = handlers_;  // a handler may remove itself
        for (const auto& [handlerRef, handler] : handlers)
            if (handler(hotKeyEvent) == HotKeyHandling::Handled) break;
        return true;
    }
    return false;
}

}  // namespace korvani::x11
