#include <algorithm>
#include <memory>

#include "overlay/selection_view.h"

namespace korvani {

namespace {

constexpr double kFieldMaxWidth = 240;
constexpr double kFieldMaxHeight = 27;
// Width kept for the field before the selection's right edge.
constexpr double kFieldMinRoom = 70;
constexpr const char* kFieldPlaceholder = "输入文字";

}  // namespace

void SelectionView::beginTextAt(Point p) {
    const Rect& s = _selection;
    const double w = std::min(s.width, kFieldMaxWidth);
    const double h = std::min(s.height, kFieldMaxHeight);
    const double x = std::min(p.x, s.maxX() - std::min(w, kFieldMinRoom));
    const double y = std::min(p.y, s.maxY() - h);
    const double width = std::min(w, s.maxX() - x);
    const Color color = _colorIndex < _colors.size() ? _colors[_colorIndex] : Color::black();

    if (!_draft) {
        // The press normally made the draft already; without one the text still gets a mark to land in.
        _draft = std::make_unique<Mark>();
        _draft->tool = kToolText;
        _draft->color = color;
        _draft->end = p;
    }
    // The mark's text is drawn from its start, so it lands where the field shows it.
    _draft->start = {x, y};

    std::unique_ptr<TextField> field = platform_.toolkit.createTextField({x, y, width, h});
    if (!field) {
        _draft.reset();
        return;
    }
    field->setDelegate(this);
    field->setPlaceholder(kFieldPlaceholder);
    field->setFont(kTextMarkFont);
    field->setTextColor(color);
    field->setSingleLineMode(true);
    _textField = std::move(field);

    // Below the toolbar, which stays on top where the two overlap.
    if (_toolbar) {
        view_->addSubviewBelow(*_textField, *_toolbar);
    } else {
        view_->addSubview(*_textField);
    }
    if (Panel* window = view_->window()) window->makeFirstResponder(_textField.get());
}

bool SelectionView::doCommandBySelector(TextField& field, TextCommand command) {
    if (&field != _textField.get()) return false;
    // Return and Escape belong to the input method while a composition is unconfirmed.
    if (field.hasMarkedText()) return false;
    switch (command) {
        case TextCommand::InsertNewline:
            finishText(true);
            return true;
        case TextCommand::CancelOperation:
            finishText(false);
            return true;
        case TextCommand::Other:
            break;
    }
    return false;
}

}  // namespace korvani
