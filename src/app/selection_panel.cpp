/*
 * Holds one display's panel and views: each setter stores the object in its member before passing
 * on a reference to it. Both add methods dereference the content view, so that must be set first.
 */
#include "app/selection_panel.h"

#include <utility>

namespace korvani {

SelectionPanel::SelectionPanel(std::unique_ptr<Panel> panel) : panel_(std::move(panel)) {}

SelectionPanel::~SelectionPanel() = default;

void SelectionPanel::setContentView(std::unique_ptr<View> content) {
    contentView_ = std::move(content);
    panel_->setContentView(*contentView_);
}

void SelectionPanel::addImageView(std::unique_ptr<ImageView> imageView) {
    imageView_ = std::move(imageView);
    contentView_->addSubview(*imageView_);
}

void SelectionPanel::addOverlay(std::unique_ptr<SelectionView> overlay) {
    overlay_ = std::move(overlay);
    contentView_->addSubview(overlay_->view());
}

}  // namespace korvani
