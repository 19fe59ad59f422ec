/*
 * Drives the text tool of SelectionView against the fake platform, from the press that opens a
 * field to the command that closes it. The fixture gives each test a fresh panel, content view and
 * overlay, and pressAt puts the view in the state beginTextAt works from before handing back the
 * fake field. The tests then set the field's string, send it TextCommand values and read _draft,
 * _textField, _marks and _undone along with the panel's first responder. A command reports true
 * when the overlay consumed it and false when it is left to the field.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "overlay/selection_view.h"
#include "platform/fake/fake_platform.h"

namespace korvani {
namespace {

using fake::solidImage;

// One overlay in its panel with a selection, ready for a press with the text tool.
class TextEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        const Rect frame{0, 0, 1440, 900};
        panel = fake.toolkit().createPanel(frame);
        content = fake.toolkit().createView(frame);
        panel->setContentView(*content);
        view = SelectionView::initWithFrame(fake.platform(), frame, solidImage(1440, 900), {});
        // A fatal failure in SetUp keeps the test body from running, so the tests use view without
        // checking it again.
        ASSERT_TRUE(view);
        content->addSubview(view->view());
        // Something beneath the toolbar, so "directly below the toolbar" differs from "at the bottom".
        beneath = fake.toolkit().createView({0, 0, 10, 10});
        view->view().addSubviewBelow(*beneath, *view->_toolbar);
        // In edges this is x 100 to 600 and y 100 to 400, the limits the expected field frames are
        // worked out from.
        view->_selection = {100, 100, 500, 300};
        view->_tool = kToolText;
    }

    // What the press leaves before the field opens: a text draft at the press point.
    fake::FakeTextField& pressAt(Point p) {
        view->_draft = std::make_unique<Mark>();
        view->_draft->tool = kToolText;
        view->_draft->color = view->_colors[view->_colorIndex];
        // The start is provisional: beginTextAt moves it to the field's corner when the field has
        // to shift to fit.
        view->_draft->start = view->_draft->end = p;
        view->beginTextAt(p);
        EXPECT_TRUE(view->_textField);
        // This refers to the field held in _textField, so the tests stop using it once a command
        // has closed the field.
        return dynamic_cast<fake::FakeTextField&>(*view->_textField);
    }

    const std::vector<Widget*>& subviews() { return dynamic_cast<fake::FakeView&>(view->view()).subviews(); }
    // Compares addresses only; w itself is not dereferenced.
    bool inView(const Widget* w) { return std::find(subviews().begin(), subviews().end(), w) != subviews().end(); }

    // Members are destroyed from last to first, so the widgets go before the platform whose
    // toolkit made them.
    fake::FakePlatform fake;
    std::unique_ptr<Panel> panel;
    std::unique_ptr<View> content;
    std::unique_ptr<SelectionView> view;
    std::unique_ptr<View> beneath;
};

TEST_F(TextEntryTest, FieldStaysInsideTheSelection) {
    struct Case {
        Rect selection;
        Point press;
        Rect frame;
    };
    // The full field is 240 by 27. A press at x 590 leaves only 10 points before the edge at 600,
    // so the field starts at 600 - 70 = 530. A press at y 395 would end at 422, past 400, so the
    // top becomes 400 - 27 = 373. The last selection is under both 70 and 27, so its own size
    // wins.
    const Case cases[] = {
        {{100, 100, 500, 300}, {150, 120}, {150, 120, 240, 27}},
        {{100, 100, 500, 300}, {590, 120}, {530, 120, 70, 27}},   // 70 points kept before the right edge
        {{100, 100, 500, 300}, {150, 395}, {150, 373, 240, 27}},  // moved up off the bottom edge
        {{100, 100, 50, 20}, {140, 110}, {100, 100, 50, 20}},     // a small selection is filled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "press " << c.press.x << ", " << c.press.y);
        // Has to be in place before the press, because the field is fitted to the selection when
        // it opens.
        view->_selection = c.selection;
        fake::FakeTextField& field = pressAt(c.press);
        EXPECT_EQ(field.frame(), c.frame);
        EXPECT_EQ(view->_draft->start, c.frame.origin()) << "the mark starts at the field's corner";
        view->finishText(false);
    }
}

TEST_F(TextEntryTest, FieldIsSetUpBelowTheToolbarWithTheFocus) {
    // Index 0 is the starting colour, so 3 shows that the field follows the choice. It is set
    // before pressAt, which copies the colour into the draft.
    view->_colorIndex = 3;
    fake::FakeTextField& field = pressAt({150, 120});
    EXPECT_EQ(field.delegate(), view.get());
    EXPECT_EQ(field.placeholder(), "输入文字");
    EXPECT_EQ(field.font(), kTextMarkFont);
    EXPECT_EQ(field.font()->size, 18);
    EXPECT_EQ(field.font()->weight, FontWeight::Bold);
    EXPECT_EQ(field.textColor(), view->_colors[3]);
    EXPECT_TRUE(field.isSingleLine());

    const std::vector<Widget*>& order = subviews();  // bottom to top
    // The beneath view tells the positions apart: a field added at the very bottom would be at 0,
    // one added on top at 2.
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], beneath.get());
    EXPECT_EQ(order[1], &field);
    EXPECT_EQ(order[2], view->_toolbar.get());
    EXPECT_EQ(panel->firstResponder(), &field);
}

TEST_F(TextEntryTest, ReturnCommitsTheTypedTextAndGivesTheFocusBack) {
    fake::FakeTextField& field = pressAt({150, 120});
    field.setStringValue("标注 1");
    // A redo entry is planted so that clearing the history on commit can be seen.
    view->_undone.push_back(std::make_unique<Mark>());

    EXPECT_TRUE(field.sendCommand(TextCommand::InsertNewline));
    EXPECT_FALSE(view->_textField);
    EXPECT_FALSE(view->_draft);
    ASSERT_EQ(view->_marks.size(), 1u);
    EXPECT_EQ(view->_marks[0]->text, "标注 1");
    EXPECT_EQ(view->_marks[0]->start, (Point{150, 120}));
    EXPECT_TRUE(view->_undone.empty());
    // The two that remain are the beneath view and the toolbar.
    EXPECT_EQ(subviews().size(), 2u) << "the field left the view";
    EXPECT_EQ(panel->firstResponder(), &view->view()) << "the next Return reaches the view";
}

TEST_F(TextEntryTest, ReturnWithAnEmptyFieldAddsNothing) {
    fake::FakeTextField& field = pressAt({150, 120});
    view->_undone.push_back(std::make_unique<Mark>());

    // The command is still consumed, and the entry closes just as it does with text; only the mark
    // is left out.
    EXPECT_TRUE(field.sendCommand(TextCommand::InsertNewline));
    EXPECT_FALSE(view->_textField);
    EXPECT_FALSE(view->_draft);
    EXPECT_TRUE(view->_marks.empty());
    EXPECT_EQ(view->_undone.size(), 1u) << "the redo history stays";
    EXPECT_EQ(panel->firstResponder(), &view->view());
}

TEST_F(TextEntryTest, EscapeAfterTypingDiscardsTheText) {
    fake::FakeTextField& field = pressAt({150, 120});
    field.setStringValue("draft");

    EXPECT_TRUE(field.sendCommand(TextCommand::CancelOperation));
    EXPECT_FALSE(view->_textField);
    EXPECT_FALSE(view->_draft);
    EXPECT_TRUE(view->_marks.empty());
    EXPECT_EQ(subviews().size(), 2u);
    EXPECT_EQ(panel->firstResponder(), &view->view());
}

TEST_F(TextEntryTest, CompositionKeepsReturnAndEscapeForTheInputMethod) {
    fake::FakeTextField& field = pressAt({150, 120});
    field.setStringValue("zhong");
    field.setMarkedText(true);

    // While text is marked, both keys belong to the input method, so the view has to answer false
    // and change nothing.
    for (TextCommand command : {TextCommand::InsertNewline, TextCommand::CancelOperation}) {
        EXPECT_FALSE(field.sendCommand(command));
        // Fatal on purpose: the checks below read field, which must still be the open one.
        ASSERT_EQ(view->_textField.get(), &field) << "the field stays open";
        EXPECT_EQ(field.stringValue(), "zhong");
        EXPECT_TRUE(inView(&field));
        EXPECT_TRUE(view->_marks.empty());
    }

    // Once the input method has confirmed, Return commits as usual.
    field.setStringValue("中");
    field.setMarkedText(false);
    EXPECT_TRUE(field.sendCommand(TextCommand::InsertNewline));
    ASSERT_EQ(view->_marks.size(), 1u);
    EXPECT_EQ(view->_marks[0]->text, "中");
}

TEST_F(TextEntryTest, OtherCommandsAndOtherFieldsAreLeftAlone) {
    fake::FakeTextField& field = pressAt({150, 120});
    field.setStringValue("abc");
    EXPECT_FALSE(field.sendCommand(TextCommand::Other));
    EXPECT_EQ(view->_textField.get(), &field);

    std::unique_ptr<TextField> stranger = fake.toolkit().createTextField({0, 0, 50, 20});
    // The delegate method is called directly with a field the view did not open, so only the
    // sender can make it decline.
    EXPECT_FALSE(view->doCommandBySelector(*stranger, TextCommand::InsertNewline));
    EXPECT_FALSE(view->doCommandBySelector(*stranger, TextCommand::CancelOperation));
    EXPECT_EQ(view->_textField.get(), &field) << "a command of another field does not close ours";
    EXPECT_TRUE(view->_marks.empty());
}

}  // namespace
}  // namespace korvani
