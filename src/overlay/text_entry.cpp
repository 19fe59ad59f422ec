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
    if (!openTextField({x, y, width, h}, color)) _draft.reset();
}

bool SelectionView::openTextField(const Rect& frame, Color color, const std::string& text) {
    std::unique_ptr<TextField> field = platform_.toolkit.createTextField(frame);
    if (!field) return false;
    field->setDelegate(this);
    field->setPlaceholder(kFieldPlaceholder);
    field->setFont(kTextMarkFont);
    field->setTextColor(color);
    field->setSingleLineMode(true);
    if (!text.empty()) field->setStringValue(text);
    _textField = std::move(field);

    // Below the toolbar, which stays on top where the two overlap.
    if (_toolbar) {
        view_->addSubviewBelow(*_textField, *_toolbar);
    } else {
        view_->addSubview(*_textField);
    }
    if (Panel* window = view_->window()) window->makeFirstResponder(_textField.get());
    return true;
}

void SelectionView::retypeMark(std::size_t index) {
    if (index >= _marks.size() || !_marks[index] || _marks[index]->tool != kToolText) return;
    const Mark& mark = *_marks[index];
    const Rect b = bounds();
    // At the mark's own start, so the text stays where it stands; wide enough for it.
    const double width = std::max(kFieldMaxWidth, textExtent(mark).width + kFieldMinRoom);
    const double x = std::max(std::min(mark.start.x, b.width - kFieldMinRoom), 0.0);
    const double y = std::max(std::min(mark.start.y, b.height - kFieldMaxHeight), 0.0);
    const Rect frame{x, y, std::min(width, b.width - x), kFieldMaxHeight};

    pickMark(std::nullopt);
    _draft = std::make_unique<Mark>(mark);
    if (!openTextField(frame, mark.color.value_or(Color::black()), mark.text.value_or(""))) {
        _draft.reset();
        return;
    }
    _retyping = index;
    // The mark hides behind the field while it is typed again.
    view_->setNeedsDisplay();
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
