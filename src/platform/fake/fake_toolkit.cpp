/*
 * Implements an in-memory widget tree that a test can build and drive without a screen. Callers
 * own the widgets and panels through unique_ptr, while trees, panels and the toolkit link them by
 * raw pointer, so each destructor has to undo the links that lead to it. Placing a child goes
 * through adopt, which takes it from its old parent, then an insertion into the new child list,
 * then joinedWindow if the tree hangs in a panel. Key status is kept by the application object,
 * and panels report changes to it.
 */
#include "platform/fake/fake_toolkit.h"

#include <algorithm>

#include "platform/fake/fake_application.h"

namespace korvani::fake {

namespace {

// A cross-cast from the interface to the bookkeeping base; null for a Widget that is not a
// FakeNode, which is why callers test the result.
FakeNode* nodeOf(Widget& widget) { return dynamic_cast<FakeNode*>(&widget); }

}  // namespace

// ---- FakeNode ----

FakeNode::FakeNode(FakeToolkit& toolkit, const Rect& frame) : toolkit_(&toolkit), frame_(frame) {
    toolkit.widgetCreated();
}

// Walks up to the root, because setContentView marks just the content view itself with its panel.
// The cost grows with depth, but moving a subtree needs no update of its descendants.
FakePanel* FakeNode::hostPanel() const {
    const FakeNode* node = this;
    while (node->parent_) node = node->parent_;
    return node->contentOf_;
}

// Sets the child's upward link only; the caller must still insert it into its own child list.
// Leaving comes first because leaveParent resets parent_.
void FakeNode::adopt(FakeNode& parent, Widget& child) {
    FakeNode* node = nodeOf(child);
    if (!node) return;
    node->leaveParent();
    node->parent_ = &parent;
}

void FakeNode::leaveParent() {
    if (!parent_) return;
    FakeNode* parent = parent_;
    parent_ = nullptr;
    parent->detachChild(asWidget());
}

// Sums frame offsets up to the root. With a content view at (50, 50), a child at (10, 20) and a
// grandchild at (5, 5), the grandchild's origin is (15, 25). In a tree without a panel the root's
// own frame counts too.
Point FakeNode::originInWindow() const {
    Point origin{};
    for (const FakeNode* node = this; node; node = node->parent_) {
        // The content view fills its panel: its own frame does not move the tree.
        if (!node->parent_ && node->contentOf_) break;
        origin.x += node->frame_.x;
        origin.y += node->frame_.y;
    }
    return origin;
}

// ---- FakeView ----

FakeView::~FakeView() {
    // Children are not owned and may outlive this view. Clearing their parent link keeps their own
    // later destruction from calling detachChild on a dead parent.
    for (Widget* child : children_)
        if (FakeNode* node = nodeOf(*child)) node->parent_ = nullptr;
}

// `child` has been adopted already, so `index` counts without it.
void FakeView::place(Widget& child, std::size_t index) {
    // An index past the end is clamped, so it means on top.
    children_.insert(children_.begin() + std::ptrdiff_t(std::min(index, children_.size())), &child);
    if (hostPanel())
        if (FakeNode* node = nodeOf(child)) node->joinedWindow();
}

void FakeView::addSubview(Widget& child) {
    if (&child == this) return;
    adopt(*this, child);
    place(child, children_.size());
}

void FakeView::addSubviewBelow(Widget& child, Widget& sibling) {
    if (&child == this) return;
    adopt(*this, child);
    // Looked up after adopt, since removing the child may shift the sibling. Moving A below C in
    // [A, B, C] leaves [B, C], finds C at 1 and gives [B, A, C]; an index taken earlier would put
    // A above C.
    auto it = std::find(children_.begin(), children_.end(), &sibling);
    place(child, it == children_.end() ? 0 : std::size_t(it - children_.begin()));
}

void FakeView::detachChild(Widget& child) { std::erase(children_, &child); }

Point FakeView::convertFromWindow(Point windowPoint) const {
    const Point origin = originInWindow();
    return {windowPoint.x - origin.x, windowPoint.y - origin.y};
}

Panel* FakeView::window() const { return hostPanel(); }

int FakeView::addTrackingArea(const Rect& rect, TrackingOptions options) {
    // Ids keep rising and are not reused after a removal, so a stale id cannot remove a newer
    // area.
    const int id = nextArea_++;
    areas_[id] = {id, rect, options};
    return id;
}

void FakeView::removeTrackingArea(int area) { areas_.erase(area); }

std::vector<FakeView::TrackingArea> FakeView::trackingAreas() const {
    std::vector<TrackingArea> out;
    for (auto& [id, area] : areas_) out.push_back(area);
    return out;
}

// This view's delegate is asked first, then the subtree is walked, so a parent updates before its
// children.
void FakeView::joinedWindow() {
    sendUpdateTrackingAreas();
    // Copied: the delegate may rearrange the children.
    auto children = children_;
    for (Widget* child : children)
        if (FakeNode* node = nodeOf(*child)) node->joinedWindow();
}

void FakeView::frameSizeChanged() {
    // Outside a panel nothing is sent; joinedWindow makes up for it once the tree is attached.
    if (hostPanel()) sendUpdateTrackingAreas();
}

void FakeView::sendUpdateTrackingAreas() {
    if (!delegate_) return;
    ++trackingUpdates_;
    delegate_->updateTrackingAreas();
}

bool FakeView::sendMouseDown(Point p, int clickCount) {
    if (!delegate_) return false;
    delegate_->mouseDown({p, clickCount});
    return true;
}

bool FakeView::sendMouseDragged(Point p) {
    if (!delegate_) return false;
    delegate_->mouseDragged({p, 1});
    return true;
}

bool FakeView::sendMouseUp(Point p, int clickCount) {
    if (!delegate_) return false;
    delegate_->mouseUp({p, clickCount});
    return true;
}

bool FakeView::sendRightMouseDown(Point p) {
    if (!delegate_) return false;
    delegate_->rightMouseDown({p, 1});
    return true;
}

bool FakeView::sendMouseEntered(Point p) {
    if (!delegate_) return false;
    delegate_->mouseEntered({p, 0});
    return true;
}

bool FakeView::sendMouseMoved(Point p) {
    if (!delegate_) return false;
    delegate_->mouseMoved({p, 0});
    return true;
}

bool FakeView::sendMouseExited(Point p) {
    if (!delegate_) return false;
    delegate_->mouseExited({p, 0});
    return true;
}

bool FakeView::sendKeyDown(const KeyEvent& event) { return delegate_ && delegate_->keyDown(event); }

bool FakeView::sendKeyEquivalent(const KeyEvent& event) {
    return delegate_ && delegate_->performKeyEquivalent(event);
}

void FakeView::draw(GraphicsContext& context) {
    if (delegate_) delegate_->drawRect(context, bounds());
}

// ---- FakeImageView ----

void FakeImageView::setImage(const Image& image, Size pointSize) {
    image_ = image;
    pointSize_ = pointSize;
    ++setImageCount_;
}

// ---- FakeButton ----

void FakeButton::performClick() {
    if (!enabled_) return;
    // Counts clicks on an enabled button even when no action is set; disabled clicks leave the
    // count alone.
    ++clicks_;
    // Copied: the action may replace itself or destroy the toolbar's state.
    auto action = action_;
    if (action) action(*this);
}

bool FakeButton::setSymbolImage(const std::string& symbolName, const std::string& accessibilityDescription) {
    // An unknown name leaves the previous symbol and description in place.
    if (!toolkit_->knowsSymbol(symbolName)) return false;
    symbol_ = symbolName;
    symbolDescription_ = accessibilityDescription;
    return true;
}

// ---- FakeTextField ----

bool FakeTextField::sendCommand(TextCommand command) {
    return delegate_ && delegate_->doCommandBySelector(*this, command);
}

// ---- FakeStackView ----

FakeStackView::~FakeStackView() {
    for (Widget* child : children_)
        if (FakeNode* node = nodeOf(*child)) node->parent_ = nullptr;
}

void FakeStackView::addArrangedSubview(Widget& child) {
    adopt(*this, child);
    children_.push_back(&child);
    if (hostPanel())
        if (FakeNode* node = nodeOf(child)) node->joinedWindow();
}

void FakeStackView::detachChild(Widget& child) { std::erase(children_, &child); }

void FakeStackView::joinedWindow() {
    auto children = children_;
    for (Widget* child : children)
        if (FakeNode* node = nodeOf(*child)) node->joinedWindow();
}

// Two shown children of 20x10 and 30x16 with spacing 8 and insets of 4 on each side give 20 + 30 +
// 8 + 8 = 66 wide and 16 + 8 = 24 high.
Size FakeStackView::fittingSize() const {
    double width = 0, height = 0;
    int shown = 0;
    for (Widget* child : children_) {
        if (child->isHidden()) continue;
        const Size s = child->fittingSize();
        width += s.width;
        height = std::max(height, s.height);
        ++shown;
    }
    // Gaps lie between shown children, so none or one adds no spacing; without the test an empty
    // stack would subtract one.
    if (shown > 1) width += spacing_ * (shown - 1);
    return {width + insets_.left + insets_.right, height + insets_.top + insets_.bottom};
}

// ---- FakePanel ----

FakePanel::FakePanel(FakeToolkit& toolkit, int number, const Rect& contentRect)
    : toolkit_(toolkit), number_(number), contentRect_(contentRect), frame_(contentRect) {}

FakePanel::~FakePanel() {
    // The content view may outlive the panel, and hostPanel would otherwise return a dangling
    // pointer.
    if (content_)
        if (FakeNode* node = nodeOf(*content_)) node->contentOf_ = nullptr;
    toolkit_.panelGone(*this);
    log("destroy");
}

void FakePanel::log(const char* operation) {
    toolkit_.eventLog().append("panel#" + std::to_string(number_) + "." + operation);
}

void FakePanel::setContentView(View& view) {
    // Setting the same view again does not trigger another round of tracking area updates.
    if (content_ == &view) return;
    if (content_)
        if (FakeNode* old = nodeOf(*content_)) old->contentOf_ = nullptr;
    content_ = &view;
    if (FakeNode* node = nodeOf(view)) {
        // The view must become a root, as hostPanel reads contentOf_ only at the top of the tree.
        // The link is set before joinedWindow so that delegates asking for window() already get
        // this panel.
        node->leaveParent();
        node->contentOf_ = this;
        node->joinedWindow();
    }
}

FakeView* FakePanel::fakeContentView() const { return content_ ? dynamic_cast<FakeView*>(content_) : nullptr; }

void FakePanel::orderOut() {
    visible_ = false;
    toolkit_.application().panelResignedKey(this);
    log("orderOut");
}

void FakePanel::orderFrontRegardless() {
    visible_ = true;
    log("orderFrontRegardless");
}

void FakePanel::makeKeyAndOrderFront() {
    visible_ = true;
    toolkit_.application().panelBecameKey(this);
    log("makeKeyAndOrderFront");
}

// Takes key status without touching visible_, unlike makeKeyAndOrderFront.
void FakePanel::makeKeyWindow() {
    toolkit_.application().panelBecameKey(this);
    log("makeKeyWindow");
}

bool FakePanel::isKeyWindow() const { return toolkit_.application().keyPanel() == this; }

Point FakePanel::convertPointFromScreen(Point screenPoint) const {
    return {screenPoint.x - frame_.x, screenPoint.y - frame_.y};
}

// ---- FakeToolkit ----

FakeToolkit::~FakeToolkit() = default;

std::unique_ptr<Panel> FakeToolkit::createPanel(const Rect& contentRect) {
    auto panel = std::make_unique<FakePanel>(*this, nextPanel_++, contentRect);
    // A non-owning entry, removed by panelGone when the panel is destroyed.
    panels_.push_back(panel.get());
    panel->log("create");
    return panel;
}

std::unique_ptr<View> FakeToolkit::createView(const Rect& frame) {
    // A refused view is not counted in viewsCreated_.
    if (failViews_) return nullptr;
    ++viewsCreated_;
    return std::make_unique<FakeView>(*this, frame);
}

std::unique_ptr<ImageView> FakeToolkit::createImageView(const Rect& frame) {
    return std::make_unique<FakeImageView>(*this, frame);
}

std::unique_ptr<Button> FakeToolkit::createButton(const std::string& title) {
    return std::make_unique<FakeButton>(*this, title);
}

std::unique_ptr<TextField> FakeToolkit::createTextField(const Rect& frame) {
    return std::make_unique<FakeTextField>(*this, frame);
}

std::unique_ptr<StackView> FakeToolkit::createStackView() { return std::make_unique<FakeStackView>(*this); }

void FakeToolkit::setCursor(Cursor cursor) {
    cursor_ = cursor;
    cursors_.push_back(cursor);
}

// Called from the widget's base destructor, when its derived part is already gone, so the
// reference serves only for comparing addresses.
void FakeToolkit::widgetGone(Widget& widget) {
    --liveWidgets_;
    for (FakePanel* panel : panels_) {
        if (panel->firstResponder_ == &widget) panel->firstResponder_ = nullptr;
        if (panel->content_ == &widget) panel->content_ = nullptr;
    }
}

void FakeToolkit::panelGone(FakePanel& panel) {
    app_.panelResignedKey(&panel);
    std::erase(panels_, &panel);
}

}  // namespace korvani::fake
