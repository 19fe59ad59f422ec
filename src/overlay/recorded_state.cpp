// A capture of the history shown again on a new overlay.
#include <memory>

#include "annotate/mosaic.h"
#include "overlay/selection_view.h"

namespace korvani {

void SelectionView::showRecorded(const Rect& selection, const std::vector<Mark>& marks, std::uint64_t colorIndex) {
    clearSelection();
    _selection = intersectionRect(selection, bounds());
    if (isEmpty(_selection)) _selection = kZeroRect;
    bool mosaic = false;
    for (const Mark& mark : marks) {
        auto copy = std::make_unique<Mark>(mark);
        // A stroke of its own: the record may be shown again.
        if (mark.stroke) copy->stroke = std::make_shared<Path>(*mark.stroke);
        mosaic = mosaic || mark.tool == kToolMosaic;
        _marks.push_back(std::move(copy));
    }
    if (mosaic && !_mosaic) {
        const Rect b = bounds();
        _mosaic = makeMosaic(platform_.graphics, _frozen, b.width, b.height);
    }
    if (colorIndex < _colors.size()) _colorIndex = colorIndex;
    syncTools();
    refresh();
    view_->setNeedsDisplay();
}

}  // namespace korvani
