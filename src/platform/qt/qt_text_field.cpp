#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>

#include "platform/qt/qt_graphics.h"
#include "platform/qt/qt_keys.h"
#include "platform/qt/qt_widgets.h"

namespace korvani::qt {
namespace {

class FieldWidget : public QLineEdit, public WidgetBackRef {
protected:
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

    void focusOutEvent(QFocusEvent* e) override {
        // Losing the focus ends a composition (Qt commits or drops it).
        if (QtTextField* f = field()) f->setPreedit({});
        QLineEdit::focusOutEvent(e);
    }

private:
    [[nodiscard]] QtTextField* field() const { return dynamic_cast<QtTextField*>(owner); }
};

}  // namespace

QtTextField::QtTextField(const Rect& frame) {
    auto* w = new FieldWidget;
    w->setFrame(true);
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
    if (!widget_) return;
    QPalette palette = widget_->palette();
    palette.setColor(QPalette::Text, toQColor(color));
    widget_->setPalette(palette);
}

std::string QtTextField::stringValue() const {
    auto* w = qobject_cast<QLineEdit*>(widget_);
    return w ? w->text().toStdString() : std::string();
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
