#include "platform/qt/qt_widgets.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <cmath>

#include "platform/qt/qt_runtime.h"
#include "platform/qt/qt_toolkit_internal.h"

namespace korvani::qt {

QtWidgetBase* ownerOf(const QWidget* widget) {
    const auto* ref = dynamic_cast<const WidgetBackRef*>(widget);
    return ref ? ref->owner : nullptr;
}

QtWidgetBase* qtWidgetOf(Widget& widget) { return dynamic_cast<QtWidgetBase*>(&widget); }

QtWidgetBase::~QtWidgetBase() {
    if (!widget_) return;
    if (auto* ref = dynamic_cast<WidgetBackRef*>(widget_)) ref->owner = nullptr;
    // Our children belong to their own owners; they leave with us, but stay alive.
    const QObjectList children = widget_->children();
    for (QObject* child : children) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && ownerOf(w)) ownerOf(w)->detach();
    }
    detach();
    widget_->deleteLater();
}

void QtWidgetBase::adopt(QWidget* widget, const Rect& frame) {
    widget_ = widget;
    if (auto* ref = dynamic_cast<WidgetBackRef*>(widget)) ref->owner = this;
    // Pointer moves over any of our widgets reach the view beneath when the widget
    // itself has no use for them, as tracking areas do.
    widget->setMouseTracking(true);
    applyFrame(frame);
}

void QtWidgetBase::applyFrame(const Rect& frame) {
    frame_ = frame;
    if (!widget_) return;
    // Qt places widgets on whole points; the exact frame is kept for frame().
    const int x0 = int(std::lround(frame.x)), y0 = int(std::lround(frame.y));
    const int x1 = int(std::lround(frame.maxX())), y1 = int(std::lround(frame.maxY()));
    widget_->setGeometry(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
    frameChanged();
    if (QtWidgetBase* parent = ownerOf(widget_->parentWidget())) parent->childGeometryChanged();
}

void QtWidgetBase::applyHidden(bool hidden) {
    if (hidden_ == hidden) return;
    hidden_ = hidden;
    if (!widget_) return;
    // A widget outside every view stays hidden: shown, it would become a window.
    if (widget_->parentWidget()) widget_->setVisible(!hidden);
    if (QtWidgetBase* parent = ownerOf(widget_->parentWidget())) parent->childGeometryChanged();
}

void QtWidgetBase::attachTo(QWidget* parent) {
    if (!widget_ || !parent) return;
    if (widget_->parentWidget() != parent) {
        detach();
        widget_->setParent(parent);
    }
    widget_->raise();
    widget_->setVisible(!hidden_);
}

void QtWidgetBase::detach() {
    if (!widget_ || !widget_->parentWidget()) return;
    QWidget* parent = widget_->parentWidget();
    widget_->hide();
    widget_->setParent(nullptr);
    if (QtWidgetBase* owner = ownerOf(parent)) owner->childGeometryChanged();
}

QtPanel* QtWidgetBase::panel() const { return widget_ ? panelOf(widget_) : nullptr; }

// The cursor made current for the whole program: an override cursor, so it holds
// over every widget of ours whatever cursor the widget would choose.
namespace {
Cursor gCursor = Cursor::Arrow;
bool gOverride = false;

Qt::CursorShape shapeOf(Cursor cursor) {
    switch (cursor) {
    case Cursor::Arrow: return Qt::ArrowCursor;
    case Cursor::Crosshair: return Qt::CrossCursor;
    case Cursor::ResizeLeftRight: return Qt::SizeHorCursor;
    case Cursor::ResizeUpDown: return Qt::SizeVerCursor;
    case Cursor::OpenHand: return Qt::OpenHandCursor;
    case Cursor::ClosedHand: return Qt::ClosedHandCursor;
    }
    return Qt::ArrowCursor;
}
}  // namespace

void resetProgramCursor() {
    if (gOverride) {
        while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
        gOverride = false;
    }
    gCursor = Cursor::Arrow;
}

void QtToolkit::setCursor(Cursor cursor) {
    // The hover sets the cursor on every pointer move; changing it resets it on every
    // window, so an unchanged cursor is left alone.
    const bool unchanged = cursor == gCursor;
    gCursor = cursor;
    if (!qGuiApp) return;
    if (gOverride && QGuiApplication::overrideCursor()) {
        if (unchanged) return;
        QGuiApplication::changeOverrideCursor(QCursor(shapeOf(cursor)));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(shapeOf(cursor)));
        gOverride = true;
    }
}

Cursor QtToolkit::currentCursor() const { return gCursor; }

std::unique_ptr<Panel> QtToolkit::createPanel(const Rect& contentRect) {
    return std::make_unique<QtPanel>(contentRect);
}

std::unique_ptr<View> QtToolkit::createView(const Rect& frame) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    return std::make_unique<QtView>(frame);
}

std::unique_ptr<ImageView> QtToolkit::createImageView(const Rect& frame) { return std::make_unique<QtImageView>(frame); }

std::unique_ptr<Button> QtToolkit::createButton(const std::string& title) { return std::make_unique<QtButton>(title); }

std::unique_ptr<TextField> QtToolkit::createTextField(const Rect& frame) {
    return std::make_unique<QtTextField>(frame);
}

std::unique_ptr<StackView> QtToolkit::createStackView() { return std::make_unique<QtStackView>(); }

std::unique_ptr<Toolkit> createToolkit() { return std::make_unique<QtToolkit>(); }

}  // namespace korvani::qt
