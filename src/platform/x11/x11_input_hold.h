#pragma once
// While overlays are shown the key overlay holds the keyboard and the pointer (an
// active X grab), and no other program's window stays above an overlay: a window
// mapped or raised by someone else during a capture must not take its input or
// cover it.
class QWidget;

namespace korvani::x11 {

// Grabs keyboard and pointer for `overlay`, a shown top-level window, in place of
// any earlier hold, and keeps the overlays above other programs' windows. A grab
// another client holds makes it fail quietly; the next call tries again.
void holdInput(QWidget* overlay);

// Keeps a shown overlay above other programs' windows from now on, and raises it
// when one already covers it.
void keepAboveOthers(QWidget* overlay);

// Gives keyboard and pointer back, when no overlay is shown any more.
void releaseInput();

}  // namespace korvani::x11
