/*
 * Pairs a toolkit button, QtButton, with a private Qt widget that paints it. Setters for looks
 * such as tint, border and corner radius store the value in QtButton and ask for a repaint, during
 * which the widget reads them back through its owner. Clicks go the other way, from Qt's signal
 * through the widget to QtButton::clicked() and the stored action. Title, font and enabled state
 * are held by the widget itself, and the methods here check for a missing widget before using it.
 */
#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QVariant>
#include <cmath>

#include "platform/qt/qt_graphics.h"
#include "platform/qt/qt_icons.h"
#include "platform/qt/qt_widgets.h"

namespace korvani::qt {
namespace {

// Disabled content is drawn faded, as the system does.
constexpr double kDisabledAlpha = 0.3;

class ButtonWidget : public QAbstractButton, public WidgetBackRef {
public:
    ButtonWidget() {
        setFocusPolicy(Qt::TabFocus);
        // Mouse, keyboard and click() all end in this signal, so performClick() takes the same
        // path as a user's click.
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (QtButton* b = button()) b->clicked();
        });
    }

    [[nodiscard]] QSize sizeHint() const override {
        // Measures the title only, even when a symbol is shown. A text 40 wide and 15 high gives
        // 56 by 23.
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 8};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QtButton* b = button();
        if (!b) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QRectF box = QRectF(rect());
        const double radius = b->cornerRadius();
        auto fill = [&](const QColor& color) {
            QPainterPath path;
            path.addRoundedRect(box, radius, radius);
            painter.fillPath(path, color);
        };
        // Painted from back to front: background, border, pressed highlight, then icon or title.
        // The border's fill is opaque and covers the background inside its outline.
        if (b->layerBackgroundColor()) fill(toQColor(*b->layerBackgroundColor()));
        if (b->bordered()) {
            QPainterPath path;
            // The half-pixel inset puts the 1-pixel pen on whole pixels instead of across two. The
            // radius is at least 4 here, so 0 becomes 4 while 10 stays 10.
            path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), std::max(radius, 4.0), std::max(radius, 4.0));
            painter.fillPath(path, QColor(235, 235, 235));
            painter.strokePath(path, QPen(QColor(0, 0, 0, 60), 1));
        }
        if (isDown()) fill(QColor(255, 255, 255, 40));

        Color tint = b->contentTintColor();
        // This is the widget's effective state, so a disabled container fades the button too. An
        // alpha of 0.8 becomes 0.24.
        if (!isEnabled()) tint.a *= kDisabledAlpha;
        const QColor color = toQColor(tint);
        if (b->showsImage()) {
            // The icon takes 64% of the shorter side in whole units: a 30 by 24 button gives
            // 15.36, rounded to 15.
            const double side = std::round(std::min(box.width(), box.height()) * 0.64);
            const QRectF icon(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
            paintSymbol(painter, QString::fromStdString(b->symbol()), icon, color);
        } else {
            painter.setPen(color);
            painter.setFont(font());
            painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text());
        }
    }

private:
    // Gives null when the owner is unset or of another type; painting and clicks then do nothing.
    [[nodiscard]] QtButton* button() const { return dynamic_cast<QtButton*>(owner); }
};

}  // namespace

QtButton::QtButton(const std::string& title) : title_(title) {
    auto* w = new ButtonWidget;
    // The text has to be set before sizeHint() is asked, since the first frame is made from it.
    w->setText(QString::fromStdString(title));
    adopt(w, {0, 0, 0, 0});
    const QSize hint = w->sizeHint();
    applyFrame({0, 0, double(hint.width()), double(hint.height())});
}

void QtButton::performClick() {
    // click() does nothing on a disabled button, so the action does not run then.
    if (auto* w = qobject_cast<QAbstractButton*>(widget_)) w->click();
}

void QtButton::clicked() {
    if (!action_) return;
    // The action may destroy this button; it runs from its own copy.
    auto action = action_;
    // Must stay the last statement: no member may be touched once the action has run.
    action(*this);
}

void QtButton::setTitle(const std::string& title) {
    // The frame is not changed here; fittingSize() gives the size for the new title unless a fixed
    // size is set.
    title_ = title;
    if (auto* w = qobject_cast<QAbstractButton*>(widget_)) w->setText(QString::fromStdString(title));
}

bool QtButton::setSymbolImage(const std::string& symbolName, const std::string& accessibilityDescription) {
    // An unknown name leaves the earlier symbol and description in place.
    if (!hasSymbol(QString::fromStdString(symbolName))) return false;
    symbol_ = symbolName;
    if (widget_) {
        widget_->setAccessibleDescription(QString::fromStdString(accessibilityDescription));
        widget_->update();
    }
    return true;
}

void QtButton::setBordered(bool bordered) {
    bordered_ = bordered;
    if (widget_) widget_->update();
}

void QtButton::setRefusesFirstResponder(bool refuses) {
    // Passing false restores the Tab-only focus that the widget starts with.
    if (widget_) widget_->setFocusPolicy(refuses ? Qt::NoFocus : Qt::TabFocus);
}

void QtButton::setFont(const Font& font) {
    if (widget_) widget_->setFont(toQFont(font));
}

void QtButton::setToolTip(const std::string& tip) {
    toolTip_ = tip;
    if (widget_) widget_->setToolTip(QString::fromStdString(tip));
}

void QtButton::setAccessibilityLabel(const std::string& label) {
    accessibilityLabel_ = label;
    if (widget_) widget_->setAccessibleName(QString::fromStdString(label));
}

void QtButton::setAccessibilityValue(bool value) {
    accessibilityValue_ = value;
    // Qt's accessibility has no free value for a push button; the property carries it.
    if (widget_) widget_->setProperty("accessibilityValue", value);
}

void QtButton::setContentTintColor(Color color) {
    tint_ = color;
    if (widget_) widget_->update();
}

void QtButton::setEnabled(bool enabled) {
    // Qt marks an explicit false with WA_ForceDisabled, the flag isEnabled() reads, so a disabled
    // container does not change the button's own answer.
    if (widget_) widget_->setEnabled(enabled);
}

// The button's own state, whatever its containers say.
bool QtButton::isEnabled() const { return widget_ && !widget_->testAttribute(Qt::WA_ForceDisabled); }

void QtButton::setLayerBackgroundColor(std::optional<Color> color) {
    // With no value, paintEvent() skips the background fill.
    background_ = color;
    if (widget_) widget_->update();
}

void QtButton::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    if (widget_) widget_->update();
}

void QtButton::setFixedSize(Size size) {
    fixedSize_ = size;
    // The widget needs whole units, so 24.5 becomes 25, while the stored size and the frame keep
    // 24.5.
    if (widget_) widget_->setFixedSize(int(std::lround(size.width)), int(std::lround(size.height)));
    applyFrame({frame_.x, frame_.y, size.width, size.height});
}

Size QtButton::fittingSize() const {
    // A fixed size wins over the title's measure, so later title or font changes do not alter the
    // result.
    if (fixedSize_) return *fixedSize_;
    if (!widget_) return {};
    const QSize hint = widget_->sizeHint();
    return {double(hint.width()), double(hint.height())};
}

}  // namespace korvani::qt
