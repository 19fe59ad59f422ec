/*
 * Drives real panels and views with made-up key, input-method and mouse events, and draws widgets
 * into images. A keystroke description is parsed into key, modifiers, native bits and text;
 * translate turns that into a KeyEvent without a widget, while pressKey delivers it to the panel's
 * focus widget. Delivery is by sendEvent, so handlers have run when a call returns. Mouse calls
 * share one clock.
 */
#include "platform/qt/qt_synthetic_input.h"

#include <QApplication>
#include <QEnterEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPixmap>
#include <algorithm>

#include "platform/qt/qt_image.h"
#include "platform/qt/qt_keys.h"
#include "platform/qt/qt_widgets.h"

namespace korvani::qt::synthetic {
namespace {

// X11 key state bits, as the xcb platform reports them in nativeModifiers.
constexpr quint32 kShiftMask = 0x1, kLockMask = 0x2, kControlMask = 0x4, kMod1Mask = 0x8, kMod4Mask = 0x40;

struct Press {
    int key;
    Qt::KeyboardModifiers modifiers;
    quint32 native;
    QString text;
};

std::optional<Press> parse(const Keystroke& description) {
    const QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(description.keys));
    // An empty description counts 0 and a chord such as "Ctrl+K, Ctrl+C" counts 2; neither is a
    // single press.
    if (sequence.count() != 1) return std::nullopt;
    const QKeyCombination combination = sequence[0];
    Press press{int(combination.key()), combination.keyboardModifiers(), 0, {}};
    if (press.key == 0 || press.key == Qt::Key_unknown) return std::nullopt;
    const Qt::KeyboardModifiers m = press.modifiers;
    if (m & Qt::ShiftModifier) press.native |= kShiftMask;
    if (m & Qt::ControlModifier) press.native |= kControlMask;
    if (m & Qt::AltModifier) press.native |= kMod1Mask;
    if (m & Qt::MetaModifier) press.native |= kMod4Mask;
    // Qt::KeyboardModifiers has no flag for Caps Lock, so it shows only in the native bits and the
    // letter's case.
    if (description.capsLock) press.native |= kLockMask;
    // The text the X server's keymap gives: control characters with Ctrl, case from
    // Shift and Caps Lock.
    if (press.key >= Qt::Key_A && press.key <= Qt::Key_Z) {
        const int index = press.key - Qt::Key_A;
        if (m & Qt::ControlModifier) {
            // Ctrl wins over Shift and Caps Lock: Ctrl+C has index 2 and gives character 3.
            press.text = QChar(char16_t(index + 1));
        } else {
            // Shift and Caps Lock cancel out: either alone gives "A", both together "a".
            const bool upper = bool(m & Qt::ShiftModifier) != description.capsLock;
            press.text = QChar(char16_t((upper ? 'A' : 'a') + index));
        }
    } else if (press.key == Qt::Key_Return || press.key == Qt::Key_Enter) {
        press.text = QStringLiteral("\r");
    } else if (press.key == Qt::Key_Escape) {
        press.text = QStringLiteral("\x1b");
    } else if (press.key >= Qt::Key_Space && press.key <= Qt::Key_AsciiTilde) {
        press.text = QChar(char16_t(press.key));
    }
    return press;
}

QWidget* focusTarget(Panel& panel) {
    auto* p = dynamic_cast<QtPanel*>(&panel);
    if (!p || !p->qwidget()) return nullptr;
    // focusWidget remembers the child that last took focus even while the window is inactive, so
    // the panel need not be activated.
    QWidget* focus = p->qwidget()->focusWidget();
    return focus ? focus : p->qwidget();
}

}  // namespace

std::optional<KeyEvent> translate(const Keystroke& key) {
    const std::optional<Press> press = parse(key);
    if (!press) return std::nullopt;
    const QKeyEvent event(QEvent::KeyPress, press->key, press->modifiers, 0, 0, press->native, press->text);
    return translateKeyEvent(event);
}

// True means the press was sent, not that a widget accepted it. No release follows.
bool pressKey(Panel& panel, const Keystroke& key) {
    const std::optional<Press> press = parse(key);
    QWidget* target = focusTarget(panel);
    if (!press || !target) return false;
    QKeyEvent down(QEvent::KeyPress, press->key, press->modifiers, 0, 0, press->native, press->text);
    QApplication::sendEvent(target, &down);
    return true;
}

// Both strings travel in one event. An empty commit changes just the preedit, and an empty preedit
// ends the composition.
void inputMethod(Panel& panel, const std::string& preedit, const std::string& commit) {
    QWidget* target = focusTarget(panel);
    if (!target) return;
    QInputMethodEvent event(QString::fromStdString(preedit), {});
    if (!commit.empty()) event.setCommitString(QString::fromStdString(commit));
    QApplication::sendEvent(target, &event);
}

void mouse(View& view, Mouse kind, Point where, std::optional<unsigned long> timeMs) {
    static unsigned long clock = 1'000'000;
    // Untimed events come a minute after the latest time seen, beyond a usual double-click
    // interval: the first is stamped 1,060,000. A given time is used as it is, even an earlier
    // one, but never turns the clock back.
    clock = timeMs ? std::max(clock, *timeMs) : clock + 60'000;
    const unsigned long stamp = timeMs ? *timeMs : clock;
    auto* base = dynamic_cast<QtWidgetBase*>(&view);
    QWidget* w = base ? base->qwidget() : nullptr;
    if (!w) return;
    const QPointF local(where.x, where.y);
    const QPointF scene = w->mapTo(w->window(), local);
    const QPointF global = w->mapToGlobal(local);
    if (kind == Mouse::Enter) {
        QEnterEvent event(local, scene, global);
        QApplication::sendEvent(w, &event);
        return;
    }
    if (kind == Mouse::Leave) {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(w, &event);
        return;
    }
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton button = Qt::NoButton;
    // Holds the buttons still down after the event, as Qt reports them: a release leaves none, and
    // a drag is a move with the left one held.
    Qt::MouseButtons buttons = Qt::NoButton;
    switch (kind) {
    case Mouse::Press: type = QEvent::MouseButtonPress; button = Qt::LeftButton; buttons = button; break;
    case Mouse::RightPress: type = QEvent::MouseButtonPress; button = Qt::RightButton; buttons = button; break;
    case Mouse::Drag: buttons = Qt::LeftButton; break;
    case Mouse::Release: type = QEvent::MouseButtonRelease; button = Qt::LeftButton; break;
    default: break;
    }
    QMouseEvent event(type, local, scene, global, button, buttons, Qt::NoModifier);
    event.setTimestamp(stamp);
    QApplication::sendEvent(w, &event);
}

std::optional<Image> render(Widget& widget) {
    auto* base = dynamic_cast<QtWidgetBase*>(&widget);
    QWidget* w = base ? base->qwidget() : nullptr;
    if (!w || w->width() <= 0 || w->height() <= 0) return std::nullopt;
    QPixmap pixmap(w->size());
    // One pixel per logical unit on any screen: a 200 by 100 widget gives a 200 by 100 image.
    pixmap.setDevicePixelRatio(1);
    pixmap.fill(Qt::transparent);
    // Without DrawWindowBackground, whatever the widget leaves unpainted stays transparent.
    w->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    return fromQImage(pixmap.toImage());
}

}  // namespace korvani::qt::synthetic
