#pragma once
// Panels and widgets that record what is done to them and let the test play the
// user: pointer and key events go to a view's delegate, clicks to a button's action,
// editing commands to a text field's delegate.
//
// Like the desktop widgets: destroying a widget removes it from its superview (and
// clears it as a panel's content view or first responder); a view placed into a
// panel's view tree, or resized while in one, is asked to update its tracking
// areas through its delegate.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/fake/event_log.h"
#include "platform/widgets.h"

namespace korvani::fake {

class FakeApplication;
class FakePanel;
class FakeToolkit;
class FakePinWindow;

// What every fake widget keeps: frame, hidden flag, and its place in a view tree.
class FakeNode {
public:
    virtual ~FakeNode() = default;
    FakeNode(const FakeNode&) = delete;
    FakeNode& operator=(const FakeNode&) = delete;

    // The view or stack holding this widget, or none.
    [[nodiscard]] FakeNode* parentNode() const { return parent_; }
    // The panel whose content view is the root of this widget's tree, or none.
    [[nodiscard]] FakePanel* hostPanel() const;
    // The natural size for widgets whose fitting size does not come from their
    // children; the frame's size when never set.
    void setNaturalSize(Size size) { natural_ = size; }

    [[nodiscard]] virtual Widget& asWidget() = 0;

protected:
    // Counted by the toolkit, which must outlive every widget it made.
    FakeNode(FakeToolkit& toolkit, const Rect& frame);

    virtual void detachChild(Widget& /*child*/) {}
    // This widget's tree now hangs in a panel.
    virtual void joinedWindow() {}
    virtual void frameSizeChanged() {}
    // Takes the child out of wherever it was and makes this its parent.
    static void adopt(FakeNode& parent, Widget& child);
    void leaveParent();
    // The top-left of this widget in its window's coordinates.
    [[nodiscard]] Point originInWindow() const;
    [[nodiscard]] Size fallbackSize() const { return natural_.value_or(frame_.size()); }

    FakeToolkit* toolkit_;
    FakeNode* parent_ = nullptr;
    FakePanel* contentOf_ = nullptr;
    Rect frame_;
    bool hidden_ = false;
    std::optional<Size> natural_;

    friend class FakePanel;
    friend class FakeToolkit;
    friend class FakeView;
    friend class FakeStackView;
};

// The Widget part shared by all fake widgets.
template <class Interface>
class FakeWidget : public Interface, public FakeNode {
public:
    ~FakeWidget() override;

    void setFrame(const Rect& frame) override {
        const bool resized = frame.size() != frame_.size();
        frame_ = frame;
        if (resized) frameSizeChanged();
    }
    [[nodiscard]] Rect frame() const override { return frame_; }
    void setHidden(bool hidden) override { hidden_ = hidden; }
    [[nodiscard]] bool isHidden() const override { return hidden_; }
    void removeFromSuperview() override { leaveParent(); }
    [[nodiscard]] Size fittingSize() const override { return fallbackSize(); }

    [[nodiscard]] Widget& asWidget() override { return *this; }

protected:
    FakeWidget(FakeToolkit& toolkit, const Rect& frame) : FakeNode(toolkit, frame) {}
};

class FakeView final : public FakeWidget<View> {
public:
    FakeView(FakeToolkit& toolkit, const Rect& frame) : FakeWidget(toolkit, frame) {}
    ~FakeView() override;

    void setDelegate(ViewDelegate* delegate) override { delegate_ = delegate; }
    // A child already elsewhere moves here, on top.
    void addSubview(Widget& child) override;
    // Below `sibling`; at the bottom when `sibling` is not a subview.
    void addSubviewBelow(Widget& child, Widget& sibling) override;
    [[nodiscard]] Rect bounds() const override { return {0, 0, frame_.width, frame_.height}; }
    void setNeedsDisplay() override {
        ++needsDisplay_;
        dirtyRects_.push_back(bounds());
    }
    void setNeedsDisplayInRects(const std::vector<Rect>& rects) override {
        ++needsDisplay_;
        dirtyRects_.insert(dirtyRects_.end(), rects.begin(), rects.end());
    }
    [[nodiscard]] Point convertFromWindow(Point windowPoint) const override;
    [[nodiscard]] Panel* window() const override;
    // Areas are numbered from 1.
    int addTrackingArea(const Rect& rect, TrackingOptions options) override;
    void removeTrackingArea(int area) override;

    // ---- observation ----
    [[nodiscard]] ViewDelegate* delegate() const { return delegate_; }
    // Bottom to top.
    [[nodiscard]] const std::vector<Widget*>& subviews() const { return children_; }
    [[nodiscard]] int needsDisplayCount() const { return needsDisplay_; }
    // The parts asked to be redrawn since the last call (the bounds for a whole
    // redraw), as a screen would gather them before painting.
    [[nodiscard]] std::vector<Rect> takeDirtyRects() { return std::exchange(dirtyRects_, {}); }
    struct TrackingArea {
        int id = 0;
        Rect rect;
        TrackingOptions options;
    };
    [[nodiscard]] std::vector<TrackingArea> trackingAreas() const;
    [[nodiscard]] int trackingAreaUpdates() const { return trackingUpdates_; }

    // ---- events, as the platform delivers them; false when there is no delegate ----
    bool sendMouseDown(Point windowPoint, int clickCount = 1);
    bool sendMouseDragged(Point windowPoint);
    bool sendMouseUp(Point windowPoint, int clickCount = 1);
    bool sendRightMouseDown(Point windowPoint);
    bool sendMouseEntered(Point windowPoint);
    bool sendMouseMoved(Point windowPoint);
    bool sendMouseExited(Point windowPoint);
    // The delegate's answer: true when it handled the key.
    bool sendKeyDown(const KeyEvent& event);
    bool sendKeyEquivalent(const KeyEvent& event);
    // Asks the delegate to recalculate its tracking areas.
    void sendUpdateTrackingAreas();
    // Has the delegate draw the whole view into `context`.
    void draw(GraphicsContext& context);

private:
    void detachChild(Widget& child) override;
    void joinedWindow() override;
    void frameSizeChanged() override;
    void place(Widget& child, std::size_t index);

    ViewDelegate* delegate_ = nullptr;
    std::vector<Widget*> children_;
    int needsDisplay_ = 0;
    std::vector<Rect> dirtyRects_;
    int trackingUpdates_ = 0;
    int nextArea_ = 1;
    std::map<int, TrackingArea> areas_;
};

class FakeImageView final : public FakeWidget<ImageView> {
public:
    FakeImageView(FakeToolkit& toolkit, const Rect& frame) : FakeWidget(toolkit, frame) {}
    void setImage(const Image& image, Size pointSize) override;

    [[nodiscard]] const std::optional<Image>& image() const { return image_; }
    [[nodiscard]] Size pointSize() const { return pointSize_; }
    [[nodiscard]] int setImageCount() const { return setImageCount_; }

private:
    std::optional<Image> image_;
    Size pointSize_{};
    int setImageCount_ = 0;
};

class FakeButton final : public FakeWidget<Button> {
public:
    FakeButton(FakeToolkit& toolkit, std::string title) : FakeWidget(toolkit, kZeroRect), title_(std::move(title)) {}

    void setAction(std::function<void(Button&)> action) override { action_ = std::move(action); }
    // Runs the action when the button is enabled.
    void performClick() override;
    void setTitle(const std::string& title) override { title_ = title; }
    [[nodiscard]] std::string title() const override { return title_; }
    // Known symbols come from the toolkit's set.
    bool setSymbolImage(const std::string& symbolName, const std::string& accessibilityDescription) override;
    [[nodiscard]] bool showsImage() const override { return symbol_.has_value(); }
    void setBordered(bool bordered) override { bordered_ = bordered; }
    void setRefusesFirstResponder(bool refuses) override { refusesFirstResponder_ = refuses; }
    void setFont(const Font& font) override { font_ = font; }
    void setToolTip(const std::string& tip) override { toolTip_ = tip; }
    [[nodiscard]] std::string toolTip() const override { return toolTip_; }
    void setAccessibilityLabel(const std::string& label) override { accessibilityLabel_ = label; }
    [[nodiscard]] std::string accessibilityLabel() const override { return accessibilityLabel_; }
    void setAccessibilityValue(bool value) override { accessibilityValue_ = value; }
    [[nodiscard]] std::optional<bool> accessibilityValue() const override { return accessibilityValue_; }
    void setContentTintColor(Color color) override { tint_ = color; }
    [[nodiscard]] Color contentTintColor() const override { return tint_; }
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    [[nodiscard]] bool isEnabled() const override { return enabled_; }
    void setTag(std::int64_t tag) override { tag_ = tag; }
    [[nodiscard]] std::int64_t tag() const override { return tag_; }
    void setLayerBackgroundColor(std::optional<Color> color) override { layerBackground_ = color; }
    [[nodiscard]] std::optional<Color> layerBackgroundColor() const override { return layerBackground_; }
    void setCornerRadius(double radius) override { cornerRadius_ = radius; }
    void setFixedSize(Size size) override { fixedSize_ = size; }
    // The fixed size when one is set, else the natural size (zero unless set).
    [[nodiscard]] Size fittingSize() const override { return fixedSize_.value_or(natural_.value_or(Size{})); }

    [[nodiscard]] bool hasAction() const { return bool(action_); }
    [[nodiscard]] const std::optional<std::string>& symbolName() const { return symbol_; }
    [[nodiscard]] const std::string& symbolDescription() const { return symbolDescription_; }
    [[nodiscard]] bool isBordered() const { return bordered_; }
    [[nodiscard]] bool refusesFirstResponder() const { return refusesFirstResponder_; }
    [[nodiscard]] const std::optional<Font>& font() const { return font_; }
    [[nodiscard]] double cornerRadius() const { return cornerRadius_; }
    [[nodiscard]] const std::optional<Size>& fixedSize() const { return fixedSize_; }
    [[nodiscard]] int clickCount() const { return clicks_; }

private:
    std::function<void(Button&)> action_;
    std::string title_;
    std::optional<std::string> symbol_;
    std::string symbolDescription_;
    bool bordered_ = true;
    bool refusesFirstResponder_ = false;
    std::optional<Font> font_;
    std::string toolTip_;
    std::string accessibilityLabel_;
    std::optional<bool> accessibilityValue_;
    Color tint_ = Color::black();
    bool enabled_ = true;
    std::int64_t tag_ = 0;
    std::optional<Color> layerBackground_;
    double cornerRadius_ = 0;
    std::optional<Size> fixedSize_;
    int clicks_ = 0;
};

class FakeTextField final : public FakeWidget<TextField> {
public:
    FakeTextField(FakeToolkit& toolkit, const Rect& frame) : FakeWidget(toolkit, frame) {}

    void setDelegate(TextFieldDelegate* delegate) override { delegate_ = delegate; }
    void setPlaceholder(const std::string& text) override { placeholder_ = text; }
    void setFont(const Font& font) override { font_ = font; }
    void setTextColor(Color color) override { textColor_ = color; }
    void setSingleLineMode(bool single) override { singleLine_ = single; }
    [[nodiscard]] std::string stringValue() const override { return text_; }
    void setStringValue(const std::string& text) override { text_ = text; }
    [[nodiscard]] bool hasMarkedText() const override { return markedText_; }

    // An input-method composition in progress (or not).
    void setMarkedText(bool marked) { markedText_ = marked; }
    // Sends an editing command through the delegate, as typing Return or Escape
    // does; the delegate's answer, false without a delegate.
    bool sendCommand(TextCommand command);

    [[nodiscard]] TextFieldDelegate* delegate() const { return delegate_; }
    [[nodiscard]] const std::string& placeholder() const { return placeholder_; }
    [[nodiscard]] const std::optional<Font>& font() const { return font_; }
    [[nodiscard]] const std::optional<Color>& textColor() const { return textColor_; }
    [[nodiscard]] bool isSingleLine() const { return singleLine_; }

private:
    TextFieldDelegate* delegate_ = nullptr;
    std::string placeholder_;
    std::optional<Font> font_;
    std::optional<Color> textColor_;
    bool singleLine_ = false;
    std::string text_;
    bool markedText_ = false;
};

class FakeStackView final : public FakeWidget<StackView> {
public:
    explicit FakeStackView(FakeToolkit& toolkit) : FakeWidget(toolkit, kZeroRect) {}
    ~FakeStackView() override;

    void addArrangedSubview(Widget& child) override;
    [[nodiscard]] std::vector<Widget*> arrangedSubviews() const override { return children_; }
    void setSpacing(double spacing) override { spacing_ = spacing; }
    void setEdgeInsets(double top, double left, double bottom, double right) override {
        insets_ = {top, left, bottom, right};
    }
    void setDarkAppearance(bool dark) override { dark_ = dark; }
    void setLayerBackgroundColor(std::optional<Color> color) override { layerBackground_ = color; }
    void setCornerRadius(double radius) override { cornerRadius_ = radius; }
    // Width: the children's fitting widths, the spacing between them and the left
    // and right insets; height: the tallest child and the top and bottom insets.
    // Hidden children take no room, as in a stack that detaches hidden views.
    [[nodiscard]] Size fittingSize() const override;

    struct Insets {
        double top = 0, left = 0, bottom = 0, right = 0;
    };
    [[nodiscard]] double spacing() const { return spacing_; }
    [[nodiscard]] Insets edgeInsets() const { return insets_; }
    [[nodiscard]] bool isDark() const { return dark_; }
    [[nodiscard]] const std::optional<Color>& layerBackgroundColor() const { return layerBackground_; }
    [[nodiscard]] double cornerRadius() const { return cornerRadius_; }

private:
    void detachChild(Widget& child) override;
    void joinedWindow() override;

    std::vector<Widget*> children_;
    double spacing_ = 8;
    Insets insets_;
    bool dark_ = false;
    std::optional<Color> layerBackground_;
    double cornerRadius_ = 0;
};

class FakePanel final : public Panel {
public:
    FakePanel(FakeToolkit& toolkit, int number, const Rect& contentRect);
    ~FakePanel() override;
    FakePanel(const FakePanel&) = delete;
    FakePanel& operator=(const FakePanel&) = delete;

    void setFrame(const Rect& frame) override { frame_ = frame; }
    [[nodiscard]] Rect frame() const override { return frame_; }
    void setContentView(View& view) override;
    // Each of these logs "panel#<n>.<operation>". Ordering out a key panel makes it
    // give up the keyboard; making a panel key takes it from every other panel.
    void orderOut() override;
    void orderFrontRegardless() override;
    void makeKeyAndOrderFront() override;
    void makeKeyWindow() override;
    void makeFirstResponder(Widget* responder) override { firstResponder_ = responder; }
    [[nodiscard]] Widget* firstResponder() const override { return firstResponder_; }
    [[nodiscard]] bool isVisible() const override { return visible_; }
    [[nodiscard]] bool isKeyWindow() const override;
    [[nodiscard]] Point convertPointFromScreen(Point screenPoint) const override;

    [[nodiscard]] int number() const { return number_; }
    [[nodiscard]] Rect contentRect() const { return contentRect_; }
    [[nodiscard]] View* contentView() const { return content_; }
    // The content view when it is a fake one.
    [[nodiscard]] FakeView* fakeContentView() const;

private:
    friend class FakeToolkit;
    void log(const char* operation);

    FakeToolkit& toolkit_;
    int number_;
    Rect contentRect_;
    Rect frame_;
    View* content_ = nullptr;
    Widget* firstResponder_ = nullptr;
    bool visible_ = false;
};

class FakeToolkit : public Toolkit {
public:
    FakeToolkit(EventLog& log, FakeApplication& app) : log_(log), app_(app) {}
    ~FakeToolkit() override;

    // Logs "panel#<n>.create".
    [[nodiscard]] std::unique_ptr<Panel> createPanel(const Rect& contentRect) override;
    // None while failViewCreation is set.
    [[nodiscard]] std::unique_ptr<View> createView(const Rect& frame) override;
    [[nodiscard]] std::unique_ptr<ImageView> createImageView(const Rect& frame) override;
    [[nodiscard]] std::unique_ptr<Button> createButton(const std::string& title) override;
    [[nodiscard]] std::unique_ptr<TextField> createTextField(const Rect& frame) override;
    [[nodiscard]] std::unique_ptr<StackView> createStackView() override;
    // fake_pin.cpp; none while failPinCreation is set.
    [[nodiscard]] std::unique_ptr<PinWindow> createPinWindow(const Image& picture, const Rect& frame) override;
    void setCursor(Cursor cursor) override;
    [[nodiscard]] Cursor currentCursor() const override { return cursor_; }

    void failViewCreation(bool fail) { failViews_ = fail; }
    void failPinCreation(bool fail) { failPins_ = fail; }
    // Pin windows alive now, in creation order.
    [[nodiscard]] const std::vector<FakePinWindow*>& pins() const { return pins_; }
    // The symbols buttons can show; the default holds every symbol the toolbar and
    // the tray item use.
    void setKnownSymbols(std::set<std::string> symbols) { symbols_ = std::move(symbols); }
    [[nodiscard]] bool knowsSymbol(const std::string& name) const { return symbols_.count(name) != 0; }

    // Panels alive now, in creation order.
    [[nodiscard]] const std::vector<FakePanel*>& panels() const { return panels_; }
    [[nodiscard]] FakePanel* panel(std::size_t index) const {
        return index < panels_.size() ? panels_[index] : nullptr;
    }
    [[nodiscard]] int panelsCreated() const { return nextPanel_ - 1; }
    [[nodiscard]] int viewsCreated() const { return viewsCreated_; }
    // Fake widgets of every kind alive now.
    [[nodiscard]] std::size_t liveWidgets() const { return liveWidgets_; }
    // Every cursor made current, in order.
    [[nodiscard]] const std::vector<Cursor>& cursorHistory() const { return cursors_; }

    [[nodiscard]] EventLog& eventLog() { return log_; }
    [[nodiscard]] FakeApplication& application() { return app_; }

    // Bookkeeping called by the fakes themselves.
    void widgetCreated() { ++liveWidgets_; }
    void widgetGone(Widget& widget);
    void panelGone(FakePanel& panel);
    void pinGone(FakePinWindow& pin);

private:
    EventLog& log_;
    FakeApplication& app_;
    bool failViews_ = false;
    bool failPins_ = false;
    std::vector<FakePinWindow*> pins_;
    int nextPin_ = 1;
    std::set<std::string> symbols_{"cursorarrow",          "rectangle",           "circle",
                                   "arrow.up.right",       "pencil",              "textformat",
                                   "checkerboard.rectangle", "circle.inset.filled", "arrow.uturn.backward",
                                   "arrow.uturn.forward",  "link",                "xmark",                "pin",
                                   "viewfinder",           "text.viewfinder"};
    std::vector<FakePanel*> panels_;
    int nextPanel_ = 1;
    int viewsCreated_ = 0;
    std::size_t liveWidgets_ = 0;
    Cursor cursor_ = Cursor::Arrow;
    std::vector<Cursor> cursors_;
};

// The fake behind an interface pointer the logic holds; none for another kind.
[[nodiscard]] inline FakePanel* asFake(Panel* p) { return dynamic_cast<FakePanel*>(p); }
[[nodiscard]] inline FakeView* asFake(View* v) { return dynamic_cast<FakeView*>(v); }
[[nodiscard]] inline FakeImageView* asFake(ImageView* v) { return dynamic_cast<FakeImageView*>(v); }
[[nodiscard]] inline FakeButton* asFake(Button* b) { return dynamic_cast<FakeButton*>(b); }
[[nodiscard]] inline FakeTextField* asFake(TextField* t) { return dynamic_cast<FakeTextField*>(t); }
[[nodiscard]] inline FakeStackView* asFake(StackView* s) { return dynamic_cast<FakeStackView*>(s); }
// For entries of subviews() and arrangedSubviews(): fakeAs<FakeImageView>(w).
template <class Fake>
[[nodiscard]] Fake* fakeAs(Widget* widget) {
    return dynamic_cast<Fake*>(widget);
}

template <class Interface>
FakeWidget<Interface>::~FakeWidget() {
    leaveParent();
    toolkit_->widgetGone(*this);
}

}  // namespace korvani::fake
