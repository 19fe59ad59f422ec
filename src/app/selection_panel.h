#pragma once
// One display's overlay window: the borderless panel, its content view, the image
// view with the frozen picture and, last and above it, the SelectionView.
#include <memory>

#include "overlay/selection_view.h"
#include "platform/widgets.h"

namespace korvani {

class SelectionPanel {
public:
    explicit SelectionPanel(std::unique_ptr<Panel> panel);
    ~SelectionPanel();
    SelectionPanel(const SelectionPanel&) = delete;
    SelectionPanel& operator=(const SelectionPanel&) = delete;

    // A borderless panel still takes the keyboard.
    [[nodiscard]] bool canBecomeKeyWindow() const { return true; }

    [[nodiscard]] Panel& panel() { return *panel_; }

    // Built in this order: the content view, then the image view inside it, then
    // the overlay view above the image.
    void setContentView(std::unique_ptr<View> content);
    void addImageView(std::unique_ptr<ImageView> imageView);
    void addOverlay(std::unique_ptr<SelectionView> overlay);

    [[nodiscard]] View* contentView() { return contentView_.get(); }
    [[nodiscard]] ImageView* imageView() { return imageView_.get(); }
    // The last subview of the content view.
    [[nodiscard]] SelectionView* overlayView() { return overlay_.get(); }

private:
    // Declared parent first: children are destroyed (and so leave their superview)
    // before the views and the panel that hold them.
    std::unique_ptr<Panel> panel_;
    std::unique_ptr<View> contentView_;
    std::unique_ptr<ImageView> imageView_;
    std::unique_ptr<SelectionView> overlay_;
};

}  // namespace korvani
