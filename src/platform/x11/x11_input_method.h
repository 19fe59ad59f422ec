#pragma once
// What the input methods on X11 need told differently from what Qt tells them.
#include <QtCore/qrect.h>

class QWidget;

namespace korvani::x11 {

// The caret `caret` of the text field `field` (in its own coordinates), as the input
// method Qt talks to must be told it for its candidate window to sit at the caret.
[[nodiscard]] QRectF caretForInputMethod(const QWidget& field, const QRectF& caret);

}  // namespace korvani::x11
