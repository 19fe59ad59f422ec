#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

#include "platform/qt/qt_graphics.h"
#include "platform/qt/qt_keys.h"
#include "platform/qt/qt_widgets.h"
#include "platform/qt/qt_window_system.h"

namespace korvani::qt {
namespace {

// What QLineEdit keeps between its contents rectangle and the text line; the field's
// text margins take it back.
constexpr int kLineEditHorizontalMargin = 2;
constexpr int kLineEditVerticalMargin = 1;

class FieldWidget : public QLineEdit, public WidgetBackRef {
public:
    FieldWidget() {
        // The field is the text mark being typed: no frame, the text line at the
        // field's top-left corner, where the committed mark draws it.
        setFrame(false);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setTextMargins(-kLineEditHorizontalMargin, -kLineEditVerticalMargin, 0, 0);
        setInk(Qt::black);
    }

    // A backdrop that contrasts with the text colour, so that white on a white
    // picture (or black on black) can still be read while it is typed.
    void setInk(const QColor& ink) {
        QPalette p = palette();
        p.setColor(QPalette::Text, ink);
        p.setColor(QPalette::Base, Qt::transparent);
        const bool lightInk = relativeLuminance(ink) > kLightInk;
        backdrop_ = lightInk ? QColor::fromRgbF(0, 0, 0, 0.9f) : QColor::fromRgbF(1, 1, 1, 0.9f);
        QColor hint = lightInk ? QColor(Qt::white) : QColor(Qt::black);
        hint.setAlphaF(0.55f);
        p.setColor(QPalette::PlaceholderText, hint);
        setPalette(p);
        update();
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        {
            QPainter painter(this);
            painter.fillRect(rect(), backdrop_);
        }
        QLineEdit::paintEvent(e);
    }

    void keyPressEvent(QKeyEvent* e) override {
        // Keys stop here whatever happens to them: a Return the field passes on must
        // not reach the view beneath as a command of its own.
        e->accept();
        const QPointer<QWidget> guard = this;
        auto stillOurs = [&] { return guard && field(); };
        if (!field() || isModifierKey(e->key())) return QLineEdit::keyPressEvent(e);

        const KeyEvent key = translateKeyEvent(*e);
        if (QtPanel* p = panelOf(this)) {
            if (p->offerKeyEquivalent(key) || !stillOurs()) return;
        }
        std::optional<TextCommand> command;
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) command = TextCommand::InsertNewline;
        if (e->key() == Qt::Key_Escape) command = TextCommand::CancelOperation;
        if (command) {
            QtTextField* f = field();
            if (f && f->delegate() && f->delegate()->doCommandBySelector(*f, *command)) return;
            if (!stillOurs()) return;
        }
        QLineEdit::keyPressEvent(e);
        e->accept();
    }

    void inputMethodEvent(QInputMethodEvent* e) override {
        if (QtTextField* f = field()) f->setPreedit(e->preeditString());
        QLineEdit::inputMethodEvent(e);
    }

    [[nodiscard]] QVariant inputMethodQuery(Qt::InputMethodQuery query) const override {
        QVariant answer = QLineEdit::inputMethodQuery(query);
        if (query == Qt::ImCursorRectangle) answer = windowSystem().inputMethodCaret(*this, answer.toRectF());
        return answer;
    }

    void focusOutEvent(QFocusEvent* e) override {
        // Losing the focus ends a composition (Qt commits or drops it).
        if (QtTextField* f = field()) f->setPreedit({});
        QLineEdit::focusOutEvent(e);
    }

private:
    // WCAG's split between inks that read better on black and those better on white.
    static constexpr double kLightInk = 0.179;

    static double relativeLuminance(const QColor& c) {
        auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    }

    [[nodiscard]] QtTextField* field() const { return dynamic_cast<QtTextField*>(owner); }

    QColor backdrop_;
};

}  // namespace

QtTextField::QtTextField(const Rect& frame) {
    auto* w = new FieldWidget;
    w->setFocusPolicy(Qt::StrongFocus);
    adopt(w, frame);
}

void QtTextField::setPlaceholder(const std::string& text) {
    if (auto* w = qobject_cast<QLineEdit*>(widget_)) w->setPlaceholderText(QString::fromStdString(text));
}

void QtTextField::setFont(const Font& font) {
    if (widget_) widget_->setFont(toQFont(font));
}

void QtTextField::setTextColor(Color color) {
    if (auto* w = dynamic_cast<FieldWidget*>(widget_)) w->setInk(toQColor(color));
}

std::string QtTextField::stringValue() const {
    auto* w = qobject_cast<QLineEdit*>(widget_);
    if (!w) return {};
    // A composition still open counts where it shows, at the caret. Qt confirms it when
    // the focus or a press goes elsewhere, but a key the input method lets through
    // (Ctrl+S) closes the field with it open, and what the user sees is what lands.
    QString text = w->text();
    if (!preedit_.isEmpty()) text.insert(std::clamp(w->cursorPosition(), 0, int(text.size())), preedit_);
    return text.toStdString();
}

void QtTextField::setStringValue(const std::string& text) {
    if (auto* w = qobject_cast<QLineEdit*>(widget_)) w->setText(QString::fromStdString(text));
}

Size QtTextField::fittingSize() const {
    if (!widget_) return {};
    const QSize hint = widget_->sizeHint();
    return {double(hint.width()), double(hint.height())};
}

}  // namespace korvani::qt
