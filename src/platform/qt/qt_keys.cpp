/*
 * Turns a Qt key event into a key code, a set of modifier flags and a lower-case string that does
 * not depend on the modifiers held. translateKeyEvent takes the event apart and passes the pieces
 * to three helpers that do not call one another. The key code comes from two lookup tables, the
 * keypad one first when the keypad modifier is set. Nothing is kept between events except those
 * tables, which are built once and then only read.
 */
#include "platform/qt/qt_keys.h"

#include <QHash>

namespace korvani::qt {
namespace {

// X11 keyboard state bit of Caps Lock; Qt keeps it only in the native modifiers.
constexpr quint32 kX11LockMask = 0x2;

// Mac virtual key codes by position on a US keyboard.
const QHash<int, std::uint16_t>& keyCodes() {
    // Built on the first call and shared by reference afterwards. Code 0 is a real key here (A),
    // so zero cannot mean "not found". Shift+Tab arrives from Qt as Key_Backtab, hence the second
    // entry with 48.
    static const QHash<int, std::uint16_t> codes = {
        {Qt::Key_A, 0},          {Qt::Key_S, 1},          {Qt::Key_D, 2},           {Qt::Key_F, 3},
        {Qt::Key_H, 4},          {Qt::Key_G, 5},          {Qt::Key_Z, 6},           {Qt::Key_X, 7},
        {Qt::Key_C, 8},          {Qt::Key_V, 9},          {Qt::Key_B, 11},          {Qt::Key_Q, 12},
        {Qt::Key_W, 13},         {Qt::Key_E, 14},         {Qt::Key_R, 15},          {Qt::Key_Y, 16},
        {Qt::Key_T, 17},         {Qt::Key_1, 18},         {Qt::Key_2, 19},          {Qt::Key_3, 20},
        {Qt::Key_4, 21},         {Qt::Key_6, 22},         {Qt::Key_5, 23},          {Qt::Key_Equal, 24},
        {Qt::Key_9, 25},         {Qt::Key_7, 26},         {Qt::Key_Minus, 27},      {Qt::Key_8, 28},
        {Qt::Key_0, 29},         {Qt::Key_BracketRight, 30}, {Qt::Key_O, 31},       {Qt::Key_U, 32},
        {Qt::Key_BracketLeft, 33}, {Qt::Key_I, 34},       {Qt::Key_P, 35},          {Qt::Key_Return, 36},
        {Qt::Key_L, 37},         {Qt::Key_J, 38},         {Qt::Key_Apostrophe, 39}, {Qt::Key_K, 40},
        {Qt::Key_Semicolon, 41}, {Qt::Key_Backslash, 42}, {Qt::Key_Comma, 43},      {Qt::Key_Slash, 44},
        {Qt::Key_N, 45},         {Qt::Key_M, 46},         {Qt::Key_Period, 47},     {Qt::Key_Tab, 48},
        {Qt::Key_Backtab, 48},   {Qt::Key_Space, 49},     {Qt::Key_QuoteLeft, 50},  {Qt::Key_Backspace, 51},
        {Qt::Key_Escape, 53},    {Qt::Key_Enter, 76},     {Qt::Key_Delete, 117},    {Qt::Key_Home, 115},
        {Qt::Key_End, 119},      {Qt::Key_PageUp, 116},   {Qt::Key_PageDown, 121},  {Qt::Key_Left, 123},
        {Qt::Key_Right, 124},    {Qt::Key_Down, 125},     {Qt::Key_Up, 126},        {Qt::Key_F1, 122},
        {Qt::Key_F2, 120},       {Qt::Key_F3, 99},        {Qt::Key_F4, 118},        {Qt::Key_F5, 96},
        {Qt::Key_F6, 97},        {Qt::Key_F7, 98},        {Qt::Key_F8, 100},        {Qt::Key_F9, 101},
        {Qt::Key_F10, 109},      {Qt::Key_F11, 103},      {Qt::Key_F12, 111},
    };
    return codes;
}

// The keypad's own codes; Qt reports the same keys as the main block plus a modifier.
const QHash<int, std::uint16_t>& keypadCodes() {
    // Holds just the keys whose keypad code is looked up by the modifier. Key_Enter is 76 in both
    // tables, so it resolves the same with or without the modifier.
    static const QHash<int, std::uint16_t> codes = {
        {Qt::Key_Period, 65}, {Qt::Key_Asterisk, 67}, {Qt::Key_Plus, 69}, {Qt::Key_Clear, 71},
        {Qt::Key_Slash, 75},  {Qt::Key_Enter, 76},    {Qt::Key_Minus, 78}, {Qt::Key_Equal, 81},
        {Qt::Key_0, 82},      {Qt::Key_1, 83},        {Qt::Key_2, 84},     {Qt::Key_3, 85},
        {Qt::Key_4, 86},      {Qt::Key_5, 87},        {Qt::Key_6, 88},     {Qt::Key_7, 89},
        {Qt::Key_8, 91},      {Qt::Key_9, 92},
    };
    return codes;
}

}  // namespace

// Each bit is tested on its own, so combinations add up: Ctrl+Shift gives Command and Shift
// together. Modifiers without a line here are dropped.
std::uint64_t modifierFlags(Qt::KeyboardModifiers modifiers, quint32 nativeModifiers) {
    std::uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier) flags |= kModifierShift;
    if (modifiers & Qt::ControlModifier) flags |= kModifierCommand;
    if (modifiers & Qt::MetaModifier) flags |= kModifierControl;
    if (modifiers & Qt::AltModifier) flags |= kModifierOption;
    if (modifiers & Qt::KeypadModifier) flags |= kModifierNumericPad;
    if (nativeModifiers & kX11LockMask) flags |= kModifierCapsLock;
    return flags;
}

std::uint16_t virtualKeyCode(int qtKey, Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::KeypadModifier) {
        const auto it = keypadCodes().constFind(qtKey);
        // A keypad key missing from this table falls through to the main one: Key_5 with the
        // modifier gives 87 and without it 23, while Key_Left gives 123 either way.
        if (it != keypadCodes().constEnd()) return *it;
    }
    // 0xFFFF marks a key in neither table; no entry uses that value.
    return keyCodes().value(qtKey, 0xFFFF);
}

// The order of the tests matters: the named keys get fixed strings whatever text() holds, then
// letters, then other character keys, and text is the last resort. Ctrl+Shift+C gives "c", since
// Key_C is two past Key_A.
std::string charactersIgnoringModifiers(int qtKey, const QString& text, quint32 nativeVirtualKey) {
    switch (qtKey) {
    case Qt::Key_Return: return "\r";
    case Qt::Key_Enter: return "\x03";
    case Qt::Key_Escape: return "\x1b";
    case Qt::Key_Tab: return "\t";
    case Qt::Key_Backspace: return "\x7f";
    default: break;
    }
    // Letters by the key, not by text(): with Ctrl held the text is a control
    // character or nothing, and Shift or Caps Lock would make it upper case.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return std::string(1, char('a' + (qtKey - Qt::Key_A)));
    // Qt numbers its non-character keys, such as arrows and function keys, from 0x01000000 up;
    // below that the key value is a Unicode code point.
    if (qtKey >= Qt::Key_Space && qtKey < 0x01000000) {
        // Keys of other layouts: the X keysym names the unshifted Latin-1 or Unicode
        // character where there is one; Qt's key is the character itself otherwise.
        if (nativeVirtualKey >= 0x20 && nativeVirtualKey < 0x7f)
            return QString(QChar(char16_t(nativeVirtualKey))).toLower().toStdString();
        // A 32-bit character, because a code point above 0xFFFF does not fit one QChar. Key 0xC4
        // (Ä) comes out as "ä" in UTF-8.
        const auto character = char32_t(qtKey);
        return QString::fromUcs4(&character, 1).toLower().toStdString();
    }
    // The empty test must come first, as at(0) needs a character. Control characters yield an
    // empty string.
    const bool printable = !text.isEmpty() && text.at(0).isPrint();
    return printable ? text.toStdString() : std::string();
}

// translateKeyEvent does not filter these keys, so the panel asks here before translating; Shift
// alone would otherwise become an event with code 0xFFFF.
bool isModifierKey(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Meta: case Qt::Key_Alt: case Qt::Key_AltGr:
    case Qt::Key_CapsLock: case Qt::Key_NumLock: case Qt::Key_ScrollLock: case Qt::Key_Super_L:
    case Qt::Key_Super_R: case Qt::Key_Hyper_L: case Qt::Key_Hyper_R: case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

KeyEvent translateKeyEvent(const QKeyEvent& event) {
    KeyEvent k;
    k.keyCode = virtualKeyCode(event.key(), event.modifiers());
    k.modifierFlags = modifierFlags(event.modifiers(), event.nativeModifiers());
    k.charactersIgnoringModifiers = charactersIgnoringModifiers(event.key(), event.text(), event.nativeVirtualKey());
    return k;
}

}  // namespace korvani::qt
