/*
 * Turns a Qt key event into the program's KeyEvent in two independent halves: the key code goes
 * through a lookup table, and the modifier flags are copied bit by bit. The translation filters
 * nothing, so the panel and the pin window first ask isModifierKey about the raw Qt code and
 * translate only what passes. Apart from the constant table, no state is kept between events.
 */
#include "platform/qt/qt_keys.h"

#include <QHash>

namespace korvani::qt {
namespace {

// X11 keyboard state bit of Caps Lock; Qt keeps it only in the native modifiers.
constexpr quint32 kX11LockMask = 0x2;

// Qt names a letter by the key that types it on the current layout, in whichever case
// Shift or Caps Lock give it. The keypad's keys are those of the main block with
// Qt's keypad modifier; only its Enter is a key of its own.
Key keyFor(int qtKey) {
    // Built on the first call and reused by later ones. Qt reports Shift+Tab as Key_Backtab, so
    // both codes map to Key::Tab and the Shift flag alone tells them apart.
    static const QHash<int, Key> keys = {
        {Qt::Key_A, Key::A},         {Qt::Key_B, Key::B},           {Qt::Key_C, Key::C},
        {Qt::Key_D, Key::D},         {Qt::Key_E, Key::E},           {Qt::Key_F, Key::F},
        {Qt::Key_G, Key::G},         {Qt::Key_H, Key::H},           {Qt::Key_I, Key::I},
        {Qt::Key_J, Key::J},         {Qt::Key_K, Key::K},           {Qt::Key_L, Key::L},
        {Qt::Key_M, Key::M},         {Qt::Key_N, Key::N},           {Qt::Key_O, Key::O},
        {Qt::Key_P, Key::P},         {Qt::Key_Q, Key::Q},           {Qt::Key_R, Key::R},
        {Qt::Key_S, Key::S},         {Qt::Key_T, Key::T},           {Qt::Key_U, Key::U},
        {Qt::Key_V, Key::V},         {Qt::Key_W, Key::W},           {Qt::Key_X, Key::X},
        {Qt::Key_Y, Key::Y},         {Qt::Key_Z, Key::Z},           {Qt::Key_0, Key::Digit0},
        {Qt::Key_1, Key::Digit1},    {Qt::Key_2, Key::Digit2},      {Qt::Key_3, Key::Digit3},
        {Qt::Key_4, Key::Digit4},    {Qt::Key_5, Key::Digit5},      {Qt::Key_6, Key::Digit6},
        {Qt::Key_7, Key::Digit7},    {Qt::Key_8, Key::Digit8},      {Qt::Key_9, Key::Digit9},
        {Qt::Key_Return, Key::Return}, {Qt::Key_Enter, Key::KeypadEnter}, {Qt::Key_Escape, Key::Escape},
        {Qt::Key_Tab, Key::Tab},     {Qt::Key_Backtab, Key::Tab},   {Qt::Key_Backspace, Key::Backspace},
        {Qt::Key_Delete, Key::Delete}, {Qt::Key_Space, Key::Space}, {Qt::Key_Left, Key::Left},
        {Qt::Key_Right, Key::Right}, {Qt::Key_Up, Key::Up},         {Qt::Key_Down, Key::Down},
        {Qt::Key_Home, Key::Home},   {Qt::Key_End, Key::End},       {Qt::Key_PageUp, Key::PageUp},
        {Qt::Key_PageDown, Key::PageDown}, {Qt::Key_F1, Key::F1},   {Qt::Key_F2, Key::F2},
        {Qt::Key_F3, Key::F3},       {Qt::Key_F4, Key::F4},         {Qt::Key_F5, Key::F5},
        {Qt::Key_F6, Key::F6},       {Qt::Key_F7, Key::F7},         {Qt::Key_F8, Key::F8},
        {Qt::Key_F9, Key::F9},       {Qt::Key_F10, Key::F10},       {Qt::Key_F11, Key::F11},
        {Qt::Key_F12, Key::F12},     {Qt::Key_Comma, Key::Comma},   {Qt::Key_Period, Key::Period},
    };
    // A key missing from the table, such as F13 or Insert, yields Key::Unknown instead of failing.
    return keys.value(qtKey, Key::Unknown);
}

Modifiers modifiersFor(Qt::KeyboardModifiers modifiers, quint32 nativeModifiers) {
    Modifiers m = Modifiers::None;
    if (modifiers & Qt::ShiftModifier) m |= Modifiers::Shift;
    if (modifiers & Qt::ControlModifier) m |= Modifiers::Ctrl;
    if (modifiers & Qt::MetaModifier) m |= Modifiers::Super;
    if (modifiers & Qt::AltModifier) m |= Modifiers::Alt;
    // Keypad 5 arrives as Key_5 and becomes Digit5, so this flag is all that separates it from the
    // main block's 5.
    if (modifiers & Qt::KeypadModifier) m |= Modifiers::Keypad;
    // Other native bits are masked out: 0x12 sets CapsLock, 0x10 does not.
    if (nativeModifiers & kX11LockMask) m |= Modifiers::CapsLock;
    return m;
}

}  // namespace

// None of these codes is in keyFor's table, so one dropped from this list would reach the
// delegates as Key::Unknown.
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

// Shift+Tab, for example, comes out as Key::Tab with Modifiers::Shift. An unmapped key still
// carries its modifiers.
KeyEvent translateKeyEvent(const QKeyEvent& event) {
    return {keyFor(event.key()), modifiersFor(event.modifiers(), event.nativeModifiers())};
}

}  // namespace korvani::qt
