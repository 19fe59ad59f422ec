// A pin as a frameless top-level QWidget: the picture at one pixel per device pixel,
// dragged by hand or by the compositor, and kept above others through the window
// system once it is mapped.
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>

#include "platform/qt/qt_coordinates.h"
#include "platform/qt/qt_image.h"
#include "platform/qt/qt_keys.h"
#include "platform/qt/qt_widgets.h"
#include "platform/qt/qt_window_system.h"

namespace korvani::qt {
namespace {

constexpr int kNoticeMargin = 8;
constexpr int kNoticePadding = 6;
constexpr double kNoticeRadius = 5;

class QtPinWindow;

// Points back at its owner until the owner goes; every handler returns at once
// once a delegate has run, since the delegate may have closed the pin.
class PinWidget final : public QWidget {
public:
    PinWidget(QtPinWindow* owner, const QImage& picture, const QSizeF& points, const QString& title);
    void forget() { owner_ = nullptr; }
    void setZoom(double zoom);
    void setNotice(const QString& text) {
        notice_ = text;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent*) override { dragging_ = false; }
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent*) override {
        if (QWindow* window = windowHandle()) window->installEventFilter(this);
    }
    // Hidden, a Wayland window is unmapped: shown again, it is placed and kept above anew.
    void hideEvent(QHideEvent*) override { placed_ = false; }

private:
    [[nodiscard]] PinWindowDelegate* delegate() const;

    QtPinWindow* owner_;
    QImage picture_;
    QSizeF points_;  // the picture's size in points at zoom 1
    double zoom_ = 1;
    QString notice_;
    bool dragging_ = false;
    QPointF pressedAt_;  // global, where a drag by hand began
    QPoint startedAt_;   // the window's position then
    bool placed_ = false;
};

class QtPinWindow final : public PinWindow {
public:
    QtPinWindow(const Image& picture, const Rect& frame) : frame_(frame) {
        static int made = 0;
        // Names the window to the compositor's scripts and IPC, among our others.
        const QString title = QStringLiteral("钉图 %1").arg(++made);
        widget_ = new PinWidget(this, toQImage(picture), QSizeF(frame.width, frame.height), title);
        widget_->move(QPointF(frame.x, frame.y).toPoint());
    }
    ~QtPinWindow() override {
        // The widget may be inside one of its own handlers: it goes once they return.
        if (widget_) {
            widget_->forget();
            widget_->hide();
            widget_->deleteLater();
        }
    }

    void setDelegate(PinWindowDelegate* delegate) override { delegate_ = delegate; }
    void setMenuTitles(std::vector<std::string> titles) override { menu_ = std::move(titles); }
    void show() override {
        if (widget_) widget_->show();
    }
    void hide() override {
        if (widget_) widget_->hide();
    }
    [[nodiscard]] bool isVisible() const override { return widget_ && widget_->isVisible(); }
    void setZoom(double zoom) override {
        if (widget_) widget_->setZoom(zoom);
    }
    void setNotice(const std::string& text) override {
        if (widget_) widget_->setNotice(QString::fromStdString(text));
    }
    [[nodiscard]] Rect frame() const override {
        if (!widget_) return frame_;
        return fromQt(QRectF(widget_->geometry()));
    }

    [[nodiscard]] PinWindowDelegate* delegate() const { return delegate_; }
    [[nodiscard]] const std::vector<std::string>& menu() const { return menu_; }
    [[nodiscard]] const Rect& placedFrame() const { return frame_; }

private:
    Rect frame_;
    QPointer<PinWidget> widget_;
    PinWindowDelegate* delegate_ = nullptr;
    std::vector<std::string> menu_;
};

PinWidget::PinWidget(QtPinWindow* owner, const QImage& picture, const QSizeF& points, const QString& title)
    : QWidget(nullptr, windowSystem().pinFlags()), owner_(owner), picture_(picture), points_(points) {
    // The picture's pixels over its points: painted at that ratio, one picture pixel
    // lands on one device pixel of a screen of that scale.
    if (points.width() > 0) picture_.setDevicePixelRatio(picture.width() / points.width());
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(title);
    setZoom(1);
}

void PinWidget::setZoom(double zoom) {
    zoom_ = zoom;
    // Fixed: a tiling compositor floats a window of a fixed size, and none resizes it.
    setFixedSize(QSizeF(points_ * zoom).toSize().expandedTo(QSize(1, 1)));
    update();
}

PinWindowDelegate* PinWidget::delegate() const { return owner_ ? owner_->delegate() : nullptr; }

void PinWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (zoom_ == 1) {
        p.drawImage(QPointF(0, 0), picture_);
    } else {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(rect()), picture_);
    }
    if (notice_.isEmpty()) return;
    QFont font = p.font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    const QRect text = p.fontMetrics().boundingRect(notice_);
    const QRectF box(kNoticeMargin, kNoticeMargin, text.width() + 2 * kNoticePadding,
                     text.height() + 2 * kNoticePadding);
    QPainterPath path;
    path.addRoundedRect(box, kNoticeRadius, kNoticeRadius);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(path, QColor(0, 0, 0, 190));
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, notice_);
}

void PinWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    if (windowSystem().startPinMove(*this)) return;
    dragging_ = true;
    pressedAt_ = e->globalPosition();
    startedAt_ = pos();
}

void PinWidget::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_ || !(e->buttons() & Qt::LeftButton)) return;
    move(startedAt_ + (e->globalPosition() - pressedAt_).toPoint());
}

void PinWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    dragging_ = false;
    if (e->button() != Qt::LeftButton) return;
    if (PinWindowDelegate* d = delegate()) d->pinDoubleClicked();
}

void PinWidget::wheelEvent(QWheelEvent* e) {
    e->accept();
    // One notch of a wheel is 120 eighths of a degree.
    const double notches = e->angleDelta().y() / 120.0;
    if (PinWindowDelegate* d = delegate(); d && notches != 0) d->pinScrolled(notches);
}

void PinWidget::keyPressEvent(QKeyEvent* e) {
    e->accept();
    if (isModifierKey(e->key())) return;
    if (PinWindowDelegate* d = delegate()) d->pinKeyDown(translateKeyEvent(*e));
}

void PinWidget::contextMenuEvent(QContextMenuEvent* e) {
    if (!owner_) return;
    QMenu menu(this);
    const std::vector<std::string>& titles = owner_->menu();
    for (std::size_t i = 0; i < titles.size(); ++i)
        menu.addAction(QString::fromStdString(titles[i]))->setData(qulonglong(i));
    QPointer<PinWidget> self(this);
    QAction* chosen = menu.exec(e->globalPos());
    // The menu ran the event loop: the pin may have been closed meanwhile.
    if (!self || !chosen) return;
    if (PinWindowDelegate* d = delegate()) d->pinMenuChosen(std::size_t(chosen->data().toULongLong()));
}

bool PinWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Expose || placed_ || !static_cast<QWindow*>(watched)->isExposed()) return false;
    placed_ = true;
    // Asked after the exposure is handled: the compositor has mapped the window then.
    QTimer::singleShot(0, this, [this] {
        if (!owner_) return;
        const Rect& frame = owner_->placedFrame();
        // The window system may wait for the compositor in an event loop of its own,
        // in which the pin may be closed.
        QPointer<PinWidget> self(this);
        const StayAbove result =
            windowSystem().keepPinAbove(*this, QRectF(frame.x, frame.y, frame.width, frame.height).toRect());
        if (!self) return;
        if (PinWindowDelegate* d = delegate()) d->pinStaysAbove(result);
    });
    return false;
}

}  // namespace

std::unique_ptr<PinWindow> QtToolkit::createPinWindow(const Image& picture, const Rect& frame) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || picture.isNull() || isEmpty(frame))
        return nullptr;
    return std::make_unique<QtPinWindow>(picture, frame);
}

}  // namespace korvani::qt
