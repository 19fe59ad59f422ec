/*
 * Arranges child widgets in one horizontal row, in the order they were added, at their fitting
 * sizes and centred vertically between the edge insets. A private widget paints the optional
 * rounded background and passes Qt's show and child-removed events to the QtStackView that owns
 * it. Adding or losing a child and changing the spacing or insets all end in layout(), while
 * colour and corner radius just repaint. layout() and fittingSize() both work from
 * visibleChildren(), so the size reported matches the row that is placed.
 */
#include <QChildEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include "platform/qt/qt_graphics.h"
#include "platform/qt/qt_widgets.h"

namespace korvani::qt {
namespace {

class StackWidget : public QWidget, public WidgetBackRef {
protected:
    void paintEvent(QPaintEvent*) override {
        const QtStackView* s = stack();
        if (!s || !s->background()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), s->cornerRadius(), s->cornerRadius());
        painter.fillPath(path, toQColor(*s->background()));
    }
    void childEvent(QChildEvent* e) override {
        QWidget::childEvent(e);
        // The child may already be in its destructor, where a dynamic_cast to QWidget no longer
        // works. isWidgetType() reads a flag kept by QObject, and childRemoved() uses the pointer
        // for comparison alone.
        if (e->removed() && e->child()->isWidgetType()) {
            if (QtStackView* s = stack()) s->childRemoved(static_cast<QWidget*>(e->child()));
        }
    }
    void showEvent(QShowEvent*) override {
        // A child may have been hidden or changed its fitting size since the last layout, so the
        // row is placed again on showing.
        if (QtStackView* s = stack()) s->layout();
    }

private:
    [[nodiscard]] QtStackView* stack() const { return dynamic_cast<QtStackView*>(owner); }
};

}  // namespace

QtStackView::QtStackView() { adopt(new StackWidget, {0, 0, 0, 0}); }

void QtStackView::addArrangedSubview(Widget& child) {
    QtWidgetBase* c = qtWidgetOf(child);
    if (!c || !c->qwidget() || !widget_) return;
    // Adding a child twice changes nothing: it keeps its place in the row.
    for (const Arranged& a : arranged_)
        if (a.widget == &child) return;
    c->attachTo(widget_);
    arranged_.push_back({&child, c->qwidget()});
    layout();
}

std::vector<Widget*> QtStackView::arrangedSubviews() const {
    std::vector<Widget*> out;
    for (const Arranged& a : arranged_) out.push_back(a.widget);
    return out;
}

void QtStackView::childRemoved(const QWidget* child) {
    // The entry must go before layout() runs, because layout() calls the Widget behind each
    // remaining entry. Entries whose widget is already null go in the same pass.
    std::erase_if(arranged_, [child](const Arranged& a) { return !a.qwidget || a.qwidget == child; });
    layout();
}

void QtStackView::setSpacing(double spacing) {
    spacing_ = spacing;
    layout();
}

void QtStackView::setEdgeInsets(double top, double left, double bottom, double right) {
    top_ = top;
    left_ = left;
    bottom_ = bottom;
    right_ = right;
    layout();
}

void QtStackView::setDarkAppearance(bool dark) {
    if (!widget_) return;
    // What the children take from the palette (text fields, default text) turns light on dark.
    QPalette palette;
    // For light the palette stays default-constructed, which lets the application's own colours
    // through again.
    if (dark) {
        palette.setColor(QPalette::Window, QColor(30, 30, 30));
        palette.setColor(QPalette::WindowText, Qt::white);
        palette.setColor(QPalette::Base, QColor(45, 45, 45));
        palette.setColor(QPalette::Text, Qt::white);
        palette.setColor(QPalette::Button, QColor(60, 60, 60));
        palette.setColor(QPalette::ButtonText, Qt::white);
    }
    widget_->setPalette(palette);
}

void QtStackView::setLayerBackgroundColor(std::optional<Color> color) {
    background_ = color;
    if (widget_) widget_->update();
}

void QtStackView::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    if (widget_) widget_->update();
}

// Hidden children take no room, as in the platform's stacks.
std::vector<Widget*> QtStackView::visibleChildren() const {
    std::vector<Widget*> out;
    for (const Arranged& a : arranged_)
        if (a.qwidget && !a.widget->isHidden()) out.push_back(a.widget);
    return out;
}

Size QtStackView::fittingSize() const {
    const std::vector<Widget*> children = visibleChildren();
    double width = 0, height = 0;
    for (const Widget* child : children) {
        const Size s = child->fittingSize();
        width += s.width;
        height = std::max(height, s.height);
    }
    // Spacing lies between children, not around them: widths 20, 30 and 40 with spacing 8 give 90
    // + 16 = 106. With no visible child the result is the insets alone.
    if (children.size() > 1) width += spacing_ * double(children.size() - 1);
    return {left_ + width + right_, top_ + height + bottom_};
}

void QtStackView::layout() {
    // Placing a child reports back through childGeometryChanged.
    if (laying_) return;
    laying_ = true;
    const double inner = frame_.height - top_ - bottom_;
    double x = left_;
    for (Widget* child : visibleChildren()) {
        const Size s = child->fittingSize();
        // With a frame 40 high and insets of 4, inner is 32 and a child 20 high gets y = 4 + 6 =
        // 10. One 44 high gets y = -2 and sticks out equally at both ends. The frame's width is
        // not consulted, so a long row runs past the right edge instead of shrinking.
        child->setFrame({x, top_ + (inner - s.height) / 2, s.width, s.height});
        x += s.width + spacing_;
    }
    laying_ = false;
}

}  // namespace korvani::qt
