#pragma once
// The frozen picture of an output whose scale is not a whole number, shown at the
// output's device pixels. Qt 6.4 draws a window there at the whole scale above and the
// compositor shrinks what it drew, so a picture drawn by Qt comes out resampled, soft.
// Instead the picture goes to the compositor as it is, on a surface of ours beneath the
// overlay's own (a subsurface, stretched over the output's logical size by a viewport:
// one picture pixel per device pixel), and the overlay draws only what lies over it,
// leaving its image view clear.
class QWidget;

namespace korvani::wayland {

// For the overlay `window`, just shown: puts the picture its image view holds beneath
// it when Qt would resample that picture and the compositor offers what it takes;
// otherwise leaves Qt to draw it. Undone when the window hides.
void placePictureBeneath(QWidget& window);

// True while `window`'s picture lies beneath it.
[[nodiscard]] bool hasPictureBeneath(const QWidget& window);

}  // namespace korvani::wayland
