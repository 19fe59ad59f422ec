#pragma once
// The overlay's windows and widgets. Frames are in points, in the superview's
// coordinates (origin top-left, y down); Panel frames are in the global coordinates
// of Screen::frame. Window coordinates are points from the panel's top-left corner,
// y down.
//
// Ownership: the caller owns every widget it creates. Adding a widget to a view
// does not hand it over; destroying a widget removes it from its superview.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/color.h"
#include "platform/geometry.h"
#include "platform/graphics.h"
#include "platform/image.h"
#include "platform/keys.h"

namespace korvani {

class Panel;
class PinWindow;  // platform/pin.h

class Widget {
public:
    virtual ~Widget() = default;
    virtual void setFrame(const Rect& frame) = 0;
    [[nodiscard]] virtual Rect frame() const = 0;
    virtual void setHidden(bool hidden) = 0;
    [[nodiscard]] virtual bool isHidden() const = 0;
    virtual void removeFromSuperview() = 0;
    // The natural size: fixed sizes for buttons, derived from children for stacks.
    [[nodiscard]] virtual Size fittingSize() const = 0;
};

struct MouseEvent {
    Point locationInWindow;
    int clickCount = 1;
};

struct KeyEvent {
    Key key = Key::Unknown;
    Modifiers modifiers = Modifiers::None;
};

enum class Cursor { Arrow, Crosshair, ResizeLeftRight, ResizeUpDown, OpenHand, ClosedHand };

// What a tracking area reports to the view's delegate. Areas report whether or not
// the program is active.
struct TrackingOptions {
    // mouseEntered and mouseExited as the pointer crosses the area's edge.
    bool enteredAndExited = false;
    // mouseMoved as the pointer moves inside the area.
    bool moved = false;
    // The area is the view's bounds, whatever they become; its own rectangle is ignored.
    bool wholeView = false;
    friend bool operator==(const TrackingOptions&, const TrackingOptions&) = default;
};

class ViewDelegate {
public:
    virtual ~ViewDelegate() = default;
    virtual void drawRect(GraphicsContext& /*context*/, const Rect& /*dirty*/) {}
    virtual void mouseDown(const MouseEvent&) {}
    virtual void mouseDragged(const MouseEvent&) {}
    virtual void mouseUp(const MouseEvent&) {}
    virtual void rightMouseDown(const MouseEvent&) {}
    virtual void mouseEntered(const MouseEvent&) {}
    virtual void mouseMoved(const MouseEvent&) {}
    virtual void mouseExited(const MouseEvent&) {}
    // Keys with modifiers, offered to the view first even while a text field has
    // the focus; false leaves the key to the platform.
    virtual bool performKeyEquivalent(const KeyEvent&) { return false; }
    // A key while the view is first responder; false passes it on.
    virtual bool keyDown(const KeyEvent&) { return false; }
    // The view's tracking areas need to be recalculated (placed in a window, resized).
    virtual void updateTrackingAreas() {}
};

class View : public Widget {
public:
    // Not owned.
    virtual void setDelegate(ViewDelegate* delegate) = 0;
    virtual void addSubview(Widget& child) = 0;
    // Inserts `child` directly below `sibling` in the order of subviews.
    virtual void addSubviewBelow(Widget& child, Widget& sibling) = 0;
    [[nodiscard]] virtual Rect bounds() const = 0;
    // Redraw the whole view later, through the delegate's drawRect.
    virtual void setNeedsDisplay() = 0;
    // Redraw these parts of the view later (one request; an empty list asks for
    // nothing); drawRect then gets a rectangle covering them, and whatever it paints
    // is clipped to them.
    virtual void setNeedsDisplayInRects(const std::vector<Rect>& /*rects*/) { setNeedsDisplay(); }
    // During drawRect: false when nothing of `rect` is being redrawn, so drawing it can
    // be skipped.
    [[nodiscard]] virtual bool needsToDrawRect(const Rect& /*rect*/) const { return true; }
    [[nodiscard]] virtual Point convertFromWindow(Point windowPoint) const = 0;
    [[nodiscard]] virtual Panel* window() const = 0;
    virtual int addTrackingArea(const Rect& rect, TrackingOptions options) = 0;
    virtual void removeTrackingArea(int area) = 0;
};

class ImageView : public Widget {
public:
    // Shows `image` stretched over the whole view, axes independently; `pointSize`
    // is the size the image stands for in points.
    virtual void setImage(const Image& image, Size pointSize) = 0;
};

class Button : public Widget {
public:
    virtual void setAction(std::function<void(Button&)> action) = 0;
    virtual void performClick() = 0;
    virtual void setTitle(const std::string& title) = 0;
    [[nodiscard]] virtual std::string title() const = 0;
    // Shows our icon for the symbol alone; false (and nothing changed) when there is none.
    virtual bool setSymbolImage(const std::string& symbolName, const std::string& accessibilityDescription) = 0;
    [[nodiscard]] virtual bool showsImage() const = 0;
    virtual void setBordered(bool bordered) = 0;
    virtual void setRefusesFirstResponder(bool refuses) = 0;
    virtual void setFont(const Font& font) = 0;
    virtual void setToolTip(const std::string& tip) = 0;
    [[nodiscard]] virtual std::string toolTip() const = 0;
    virtual void setAccessibilityLabel(const std::string& label) = 0;
    [[nodiscard]] virtual std::string accessibilityLabel() const = 0;
    virtual void setAccessibilityValue(bool value) = 0;
    [[nodiscard]] virtual std::optional<bool> accessibilityValue() const = 0;
    virtual void setContentTintColor(Color color) = 0;
    [[nodiscard]] virtual Color contentTintColor() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    [[nodiscard]] virtual bool isEnabled() const = 0;
    virtual void setTag(std::int64_t tag) = 0;
    [[nodiscard]] virtual std::int64_t tag() const = 0;
    // None: no layer background.
    virtual void setLayerBackgroundColor(std::optional<Color> color) = 0;
    [[nodiscard]] virtual std::optional<Color> layerBackgroundColor() const = 0;
    virtual void setCornerRadius(double radius) = 0;
    virtual void setFixedSize(Size size) = 0;
};

enum class TextCommand { InsertNewline, CancelOperation, Other };

class TextField;

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    // True when the delegate handled the editing command.
    virtual bool doCommandBySelector(TextField& field, TextCommand command) = 0;
};

class TextField : public Widget {
public:
    // Not owned; none clears it.
    virtual void setDelegate(TextFieldDelegate* delegate) = 0;
    virtual void setPlaceholder(const std::string& text) = 0;
    virtual void setFont(const Font& font) = 0;
    virtual void setTextColor(Color color) = 0;
    virtual void setSingleLineMode(bool single) = 0;
    [[nodiscard]] virtual std::string stringValue() const = 0;
    virtual void setStringValue(const std::string& text) = 0;
    // An input-method composition is shown but not yet confirmed.
    [[nodiscard]] virtual bool hasMarkedText() const = 0;
};

class StackView : public Widget {
public:
    virtual void addArrangedSubview(Widget& child) = 0;
    [[nodiscard]] virtual std::vector<Widget*> arrangedSubviews() const = 0;
    virtual void setSpacing(double spacing) = 0;
    virtual void setEdgeInsets(double top, double left, double bottom, double right) = 0;
    virtual void setDarkAppearance(bool dark) = 0;
    virtual void setLayerBackgroundColor(std::optional<Color> color) = 0;
    virtual void setCornerRadius(double radius) = 0;
};

// An overlay: a borderless top-level window above every other window, other
// programs' included, that takes the keyboard while it is the key window. It stays
// shown when the program loses activation; ordering it out hides it.
class Panel {
public:
    virtual ~Panel() = default;
    // In the coordinates of Screen::frame.
    virtual void setFrame(const Rect& frame) = 0;
    [[nodiscard]] virtual Rect frame() const = 0;
    // The view fills the panel; not owned.
    virtual void setContentView(View& view) = 0;
    virtual void orderOut() = 0;
    virtual void orderFrontRegardless() = 0;
    virtual void makeKeyAndOrderFront() = 0;
    virtual void makeKeyWindow() = 0;
    // A widget inside this panel, or none for the panel itself.
    virtual void makeFirstResponder(Widget* responder) = 0;
    [[nodiscard]] virtual Widget* firstResponder() const = 0;
    [[nodiscard]] virtual bool isVisible() const = 0;
    [[nodiscard]] virtual bool isKeyWindow() const = 0;
    // A point in the coordinates of Screen::frame to window coordinates.
    [[nodiscard]] virtual Point convertPointFromScreen(Point screenPoint) const = 0;
};

class Toolkit {
public:
    virtual ~Toolkit() = default;
    [[nodiscard]] virtual std::unique_ptr<Panel> createPanel(const Rect& contentRect) = 0;
    // None when the platform cannot make the view.
    [[nodiscard]] virtual std::unique_ptr<View> createView(const Rect& frame) = 0;
    [[nodiscard]] virtual std::unique_ptr<ImageView> createImageView(const Rect& frame) = 0;
    [[nodiscard]] virtual std::unique_ptr<Button> createButton(const std::string& title) = 0;
    [[nodiscard]] virtual std::unique_ptr<TextField> createTextField(const Rect& frame) = 0;
    [[nodiscard]] virtual std::unique_ptr<StackView> createStackView() = 0;
    // A hidden pin showing `picture` over `frame` (coordinates of Screen::frame) at
    // zoom 1; none when the platform cannot make one.
    [[nodiscard]] virtual std::unique_ptr<PinWindow> createPinWindow(const Image& picture, const Rect& frame) = 0;
    // Makes the cursor current for the whole program.
    virtual void setCursor(Cursor cursor) = 0;
    [[nodiscard]] virtual Cursor currentCursor() const = 0;
};

}  // namespace korvani
