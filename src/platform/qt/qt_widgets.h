/*
 * Implements the toolkit's widget interfaces with Qt. QtToolkit makes the concrete objects and
 * returns them as interface pointers. For widgets inside a window, QtWidget joins one interface to
 * QtWidgetBase, which keeps frame and visibility. Calls from the program go down through the
 * interface to the QWidget, while Qt's events come up through the public entry points of QtView
 * and QtButton. Geometry changes travel through childGeometryChanged and frameChanged, which do
 * nothing by default and make a stack lay itself out again.
 */
#pragma once
// The overlay's widgets over QWidget. Each of our widgets owns one QWidget; the Qt
// side points back at its owner so that Qt's widget tree leads back to ours.
//
// A QWidget may be destroyed from inside one of its own event handlers (a key that
// ends the text entry, a click that ends the capture), so owners hand their QWidget
// to deleteLater and cut the back pointer first; event handlers return at once once
// a delegate has run.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/pin.h"
#include "platform/widgets.h"

class QKeyEvent;
class QMouseEvent;

namespace korvani::qt {

class QtWidgetBase;
class QtPanel;

// Mixed into every QWidget subclass of ours.
class WidgetBackRef {
public:
    virtual ~WidgetBackRef() = default;
    // Null until an owner is set and again once that owner lets go, while the QWidget may still
    // wait for its deferred deletion. Code that starts from a QWidget must test it.
    QtWidgetBase* owner = nullptr;
};

// The back pointer lies in a class unrelated to QWidget, so plain Qt widgets have none to offer;
// expect null.
[[nodiscard]] QtWidgetBase* ownerOf(const QWidget* widget);
// Widget and QtWidgetBase are unrelated bases that meet in QtWidget, so no implicit conversion
// leads from one to the other.
[[nodiscard]] QtWidgetBase* qtWidgetOf(Widget& widget);

// Deliberately no template: Qt-side code can hold any of our widgets by this one type without
// knowing which interface it implements, and widget() leads back to that interface.
class QtWidgetBase {
public:
    QtWidgetBase() = default;
    virtual ~QtWidgetBase();
    // A copy would leave two owners for one QWidget, and both destructors would dispose of it.
    QtWidgetBase(const QtWidgetBase&) = delete;
    QtWidgetBase& operator=(const QtWidgetBase&) = delete;

    [[nodiscard]] QWidget* qwidget() const { return widget_; }
    [[nodiscard]] virtual Widget& widget() = 0;

    // Puts the widget into `parent`; it shows there unless it was hidden.
    void attachTo(QWidget* parent);
    // Takes the QWidget out of its parent but does not destroy it: it still belongs to this object
    // and can be attached again.
    void detach();
    // A child's frame or visibility changed (stacks lay their children out again).
    virtual void childGeometryChanged() {}
    // This widget's own frame changed.
    virtual void frameChanged() {}

protected:
    // Takes over the QWidget that a derived constructor has made, since only the derived class
    // knows which subclass it needs. It has to run before anything else uses widget_.
    void adopt(QWidget* widget, const Rect& frame);
    void applyFrame(const Rect& frame);
    void applyHidden(bool hidden);
    // The panel that holds this widget, if any.
    [[nodiscard]] QtPanel* panel() const;

    // Never null: made by the constructor, deleted only by the destructor.
    QWidget* widget_ = nullptr;
    // frame() and QtView::bounds() answer from this copy and not from Qt, so a resize made
    // directly on the QWidget does not show in them until this is updated too.
    Rect frame_{};
    // What setHidden last asked for, not whether the widget can be seen. Qt hides a widget when
    // its parent changes, and one under a hidden ancestor is not visible either, so the wish must
    // be remembered apart from Qt's state.
    bool hidden_ = false;
};

// Interface must derive from Widget, because widget() returns this object as one. The members here
// are one-line forwards, which keeps the real work in the base, compiled once for all interfaces.
template <class Interface>
class QtWidget : public Interface, public QtWidgetBase {
public:
    void setFrame(const Rect& frame) override { applyFrame(frame); }
    [[nodiscard]] Rect frame() const override { return frame_; }
    void setHidden(bool hidden) override { applyHidden(hidden); }
    [[nodiscard]] bool isHidden() const override { return hidden_; }
    void removeFromSuperview() override { detach(); }
    [[nodiscard]] Widget& widget() override { return *this; }
};

class QtView : public QtWidget<View> {
public:
    explicit QtView(const Rect& frame);

    void setDelegate(ViewDelegate* delegate) override { delegate_ = delegate; }
    void addSubview(Widget& child) override;
    void addSubviewBelow(Widget& child, Widget& sibling) override;
    // In the view's own coordinates, so the position drops out: a frame of {30, 40, 200, 100} has
    // the bounds {0, 0, 200, 100}.
    [[nodiscard]] Rect bounds() const override { return {0, 0, frame_.width, frame_.height}; }
    void setNeedsDisplay() override;
    void setNeedsDisplayInRects(const std::vector<Rect>& rects) override;
    [[nodiscard]] Point convertFromWindow(Point windowPoint) const override;
    [[nodiscard]] Panel* window() const override;
    int addTrackingArea(const Rect& rect, TrackingOptions options) override;
    void removeTrackingArea(int area) override;
    // A plain view has no content to measure, so its present size is the answer.
    [[nodiscard]] Size fittingSize() const override { return frame_.size(); }

    [[nodiscard]] ViewDelegate* delegate() const { return delegate_; }
    // Offers a key to this view and the views inside it, front-most first.
    bool offerKeyEquivalent(const KeyEvent& key);

    // Entry points of the Qt side.
    void paint(const QRegion& dirty);
    // Depends on the region in painting_, so ask it only from drawing code that runs inside paint.
    [[nodiscard]] bool needsToDrawRect(const Rect& rect) const override;
    void mousePress(QMouseEvent& event);
    void mouseMove(QMouseEvent& event);
    void mouseRelease(QMouseEvent& event);
    void pointerEntered(QPointF local);
    void pointerLeft();
    void key(QKeyEvent& event);
    void geometryReady();

private:
    struct TrackingArea {
        Rect rect;
        TrackingOptions options;
        // Qt reports entering and leaving for whole widgets, not for rectangles in them. Crossing
        // the edge of an area is found by comparing the new position with this remembered state.
        bool inside = false;
    };
    // An empty `local` means the pointer has no position in this view, as when it has left.
    void track(std::optional<QPointF> local, const MouseEvent& event);
    [[nodiscard]] MouseEvent mouseEvent(QPointF local, int clickCount = 1) const;

    // Not owned. Whoever sets it must keep it alive or set null before it goes.
    ViewDelegate* delegate_ = nullptr;
    std::map<int, TrackingArea> areas_;
    // A counter, not the size of the map: with areas 1 and 2, removing 1 leaves one entry, and
    // size plus one would hand out 2 again.
    int nextArea_ = 1;
    // The region being painted, during paint only.
    const QRegion* painting_ = nullptr;
};

class QtImageView : public QtWidget<ImageView> {
public:
    explicit QtImageView(const Rect& frame);
    // The size in points comes separately because pixels do not tell it: a picture of 400 by 200
    // pixels at two pixels per point measures 200 by 100.
    void setImage(const Image& image, Size pointSize) override;
    [[nodiscard]] Size fittingSize() const override { return pointSize_; }

private:
    Size pointSize_{};
};

class QtButton : public QtWidget<Button> {
public:
    explicit QtButton(const std::string& title);

    // The action is given the button itself, so one function can serve several buttons and tell
    // them apart by tag().
    void setAction(std::function<void(Button&)> action) override { action_ = std::move(action); }
    void performClick() override;
    void setTitle(const std::string& title) override;
    [[nodiscard]] std::string title() const override { return title_; }
    bool setSymbolImage(const std::string& symbolName, const std::string& accessibilityDescription) override;
    // Decided by the symbol name alone; a button that has a title as well still counts as showing
    // an image.
    [[nodiscard]] bool showsImage() const override { return !symbol_.empty(); }
    void setBordered(bool bordered) override;
    void setRefusesFirstResponder(bool refuses) override;
    void setFont(const Font& font) override;
    void setToolTip(const std::string& tip) override;
    [[nodiscard]] std::string toolTip() const override { return toolTip_; }
    void setAccessibilityLabel(const std::string& label) override;
    [[nodiscard]] std::string accessibilityLabel() const override { return accessibilityLabel_; }
    void setAccessibilityValue(bool value) override;
    [[nodiscard]] std::optional<bool> accessibilityValue() const override { return accessibilityValue_; }
    void setContentTintColor(Color color) override;
    [[nodiscard]] Color contentTintColor() const override { return tint_; }
    void setEnabled(bool enabled) override;
    // No member holds this state, so it has to come from the QWidget.
    [[nodiscard]] bool isEnabled() const override;
    void setTag(std::int64_t tag) override { tag_ = tag; }
    [[nodiscard]] std::int64_t tag() const override { return tag_; }
    void setLayerBackgroundColor(std::optional<Color> color) override;
    [[nodiscard]] std::optional<Color> layerBackgroundColor() const override { return background_; }
    void setCornerRadius(double radius) override;
    void setFixedSize(Size size) override;
    [[nodiscard]] Size fittingSize() const override;

    // For the Qt side's painting.
    [[nodiscard]] const std::string& symbol() const { return symbol_; }
    [[nodiscard]] bool bordered() const { return bordered_; }
    [[nodiscard]] double cornerRadius() const { return cornerRadius_; }
    void clicked();

private:
    std::function<void(Button&)> action_;
    std::string title_, symbol_, toolTip_, accessibilityLabel_;
    // Three states: none for a button that reports no on/off value, which differs from one that
    // reports false.
    std::optional<bool> accessibilityValue_;
    Color tint_ = Color::black();
    std::optional<Color> background_;
    double cornerRadius_ = 0;
    bool bordered_ = true;
    std::int64_t tag_ = 0;
    // Optional, so that having no fixed size can be told from a fixed size of zero.
    std::optional<Size> fixedSize_;
};

class QtTextField : public QtWidget<TextField> {
public:
    explicit QtTextField(const Rect& frame);

    void setDelegate(TextFieldDelegate* delegate) override { delegate_ = delegate; }
    void setPlaceholder(const std::string& text) override;
    void setFont(const Font& font) override;
    void setTextColor(Color color) override;
    void setSingleLineMode(bool single) override { singleLine_ = single; }
    [[nodiscard]] std::string stringValue() const override;
    void setStringValue(const std::string& text) override;
    // Qt delivers text an input method is still composing apart from committed text, so it is
    // tracked in preedit_.
    [[nodiscard]] bool hasMarkedText() const override { return !preedit_.isEmpty(); }
    [[nodiscard]] Size fittingSize() const override;

    [[nodiscard]] TextFieldDelegate* delegate() const { return delegate_; }
    // Must also be called with an empty string when composing ends, or hasMarkedText stays true.
    void setPreedit(const QString& preedit) { preedit_ = preedit; }

private:
    TextFieldDelegate* delegate_ = nullptr;
    QString preedit_;
    bool singleLine_ = true;
};

class QtStackView : public QtWidget<StackView> {
public:
    QtStackView();

    void addArrangedSubview(Widget& child) override;
    [[nodiscard]] std::vector<Widget*> arrangedSubviews() const override;
    void setSpacing(double spacing) override;
    // Mind the order: QMargins takes left, top, right, bottom, and since all four are doubles the
    // compiler notices no mix-up.
    void setEdgeInsets(double top, double left, double bottom, double right) override;
    void setDarkAppearance(bool dark) override;
    void setLayerBackgroundColor(std::optional<Color> color) override;
    void setCornerRadius(double radius) override;
    [[nodiscard]] Size fittingSize() const override;

    void childGeometryChanged() override { layout(); }
    void frameChanged() override { layout(); }
    void childRemoved(const QWidget* child);
    [[nodiscard]] std::optional<Color> background() const { return background_; }
    [[nodiscard]] double cornerRadius() const { return cornerRadius_; }
    void layout();

private:
    // The QPointer turns null when its QWidget is destroyed, which the plain pointer cannot show.
    // Deletion is deferred, so the QWidget can outlive its owner for a while; a non-null qwidget
    // does not prove that `widget` still exists.
    struct Arranged {
        Widget* widget;
        QPointer<QWidget> qwidget;
    };
    [[nodiscard]] std::vector<Widget*> visibleChildren() const;

    std::vector<Arranged> arranged_;
    double spacing_ = 8;
    double top_ = 0, left_ = 0, bottom_ = 0, right_ = 0;
    std::optional<Color> background_;
    double cornerRadius_ = 0;
    // Placing a child reports back through childGeometryChanged, which calls layout again; this
    // marks a layout already under way.
    bool laying_ = false;
};

// Stands outside QtWidgetBase because it is a top-level window with no parent to attach to.
class QtPanel : public Panel {
public:
    explicit QtPanel(const Rect& contentRect);
    ~QtPanel() override;
    QtPanel(const QtPanel&) = delete;
    QtPanel& operator=(const QtPanel&) = delete;

    void setFrame(const Rect& frame) override;
    [[nodiscard]] Rect frame() const override { return frame_; }
    void setContentView(View& view) override;
    void orderOut() override;
    void orderFrontRegardless() override;
    void makeKeyAndOrderFront() override;
    void makeKeyWindow() override;
    void makeFirstResponder(Widget* responder) override;
    [[nodiscard]] Widget* firstResponder() const override;
    [[nodiscard]] bool isVisible() const override;
    [[nodiscard]] bool isKeyWindow() const override;
    [[nodiscard]] Point convertPointFromScreen(Point screenPoint) const override;

    [[nodiscard]] QWidget* qwidget() const { return window_; }
    // Key equivalents go to the content view's tree before the focused widget sees the key.
    bool offerKeyEquivalent(const KeyEvent& key);
    void contentResized();

private:
    [[nodiscard]] QtView* content() const;

    QWidget* window_ = nullptr;
    // Not owned: setContentView takes a reference, so the view may be destroyed before the panel.
    // Go through content() and pair this with contentWidget_, which Qt clears.
    QtView* content_ = nullptr;
    QPointer<QWidget> contentWidget_;
    Rect frame_{};
};

// The panel a QWidget lies in, or null.
[[nodiscard]] QtPanel* panelOf(const QWidget* widget);

// Callers own what they get and must keep it for as long as it is to show, since destroying the
// object disposes of its QWidget. Qt requires the QApplication to exist before the first widget is
// made.
class QtToolkit : public Toolkit {
public:
    [[nodiscard]] std::unique_ptr<Panel> createPanel(const Rect& contentRect) override;
    [[nodiscard]] std::unique_ptr<View> createView(const Rect& frame) override;
    [[nodiscard]] std::unique_ptr<ImageView> createImageView(const Rect& frame) override;
    [[nodiscard]] std::unique_ptr<Button> createButton(const std::string& title) override;
    [[nodiscard]] std::unique_ptr<TextField> createTextField(const Rect& frame) override;
    [[nodiscard]] std::unique_ptr<StackView> createStackView() override;
    // qt_pin.cpp
    [[nodiscard]] std::unique_ptr<PinWindow> createPinWindow(const Image& picture, const Rect& frame) override;
    void setCursor(Cursor cursor) override;
    [[nodiscard]] Cursor currentCursor() const override;
};

}  // namespace korvani::qt
