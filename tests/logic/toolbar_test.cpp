/*
 * Checks the overlay's toolbar: how its buttons are built and what pressing them does to the view.
 * Buttons are reached either by their position in the bar or through the view's own pointers,
 * which the first test ties to those positions. Presses go through the fake buttons, and the
 * results are read from the view's marks, tool and colour, from the recorded finish calls and from
 * the panel's first responder.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "logic/overlay_fixture.h"

namespace korvani {
namespace {

using ToolbarTest = OverlayTest;

// The result keeps the bar's left-to-right order, and the tests below index into it, so moving a
// button shifts their numbers. The pointers are borrowed and must not outlive the view.
std::vector<fake::FakeButton*> barButtons(SelectionView& view) {
    std::vector<fake::FakeButton*> out;
    for (Widget* w : view._toolbar->arrangedSubviews()) out.push_back(fake::fakeAs<fake::FakeButton>(w));
    return out;
}

TEST_F(ToolbarTest, SixteenButtonsInOrder) {
    makeView();
    struct Row {
        const char* title;  // also tooltip and accessibility label
        const char* symbol;
        const char* caption;  // shown instead, for buttons without a symbol
    };
    const Row rows[] = {
        {"识别文字", "text.viewfinder", nullptr},
        {"调整选区", "cursorarrow", nullptr},
        {"矩形", "rectangle", nullptr},
        {"椭圆", "circle", nullptr},
        {"箭头", "arrow.up.right", nullptr},
        {"画笔", "pencil", nullptr},
        {"文字", "textformat", nullptr},
        {"马赛克", "checkerboard.rectangle", nullptr},
        {"切换标注颜色", "circle.inset.filled", nullptr},
        {"撤销（Ctrl+Z）", "arrow.uturn.backward", nullptr},
        {"重做（Ctrl+Shift+Z）", "arrow.uturn.forward", nullptr},
        {"复制临时图片路径（Ctrl+Shift+C）", "link", nullptr},
        {"钉在屏幕上（F3）", "pin", nullptr},
        {"取消（Esc）", "xmark", nullptr},
        {"保存到…（Ctrl+S）", nullptr, "保存…"},
        {"复制（回车或 Ctrl+C）", nullptr, "✓ 复制"},
    };
    const std::vector<fake::FakeButton*> buttons = barButtons(*view);
    // Stops the test on a mismatch, since the loop uses one index for both buttons and rows.
    ASSERT_EQ(buttons.size(), std::size(rows));
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.title);
        fake::FakeButton& b = *buttons[i];
        // syncTools names the current colour in the colour button's tooltip.
        EXPECT_EQ(b.toolTip(), i == 8 ? std::string("标注颜色：红（点按切换）") : std::string(row.title));
        // The label keeps the fixed title even for the colour button, whose tooltip changes with
        // the colour.
        EXPECT_EQ(b.accessibilityLabel(), row.title);
        if (row.symbol) {
            EXPECT_EQ(b.symbolName(), row.symbol);
            EXPECT_EQ(b.symbolDescription(), row.title);
            EXPECT_EQ(b.fixedSize(), (Size{28, 28}));
        } else {
            EXPECT_FALSE(b.showsImage());
            EXPECT_EQ(b.title(), row.caption);
            EXPECT_EQ(b.fixedSize(), (Size{51, 28}));
        }
        EXPECT_FALSE(b.isBordered());
        EXPECT_TRUE(b.refusesFirstResponder());
        EXPECT_EQ(b.font(), (Font{13, FontWeight::Semibold, false}));
        EXPECT_EQ(b.cornerRadius(), 4);
        EXPECT_TRUE(b.hasAction());
        // Positions 1 to 7 are the tools, tagged from 0: position 1 has tag 0 and position 7 has
        // tag 6. The tag is also the index into _toolButtons.
        if (i >= 1 && i <= 7) {
            EXPECT_EQ(b.tag(), std::int64_t(i - 1));
            EXPECT_EQ(view->_toolButtons[i - 1], buttons[i]);
        }
        // Positions 1 to 8 are left out here because their tint follows the chosen tool or colour;
        // some of them are checked after the loop.
        if (i == 15) {
            EXPECT_EQ(b.contentTintColor(), kAccentGreen);
        } else if (i == 0 || i > 8) {
            EXPECT_EQ(b.contentTintColor(), Color::white());
        }
    }
    EXPECT_EQ(view->_colorButton, buttons[8]);
    EXPECT_EQ(view->_undo, buttons[9]);
    EXPECT_EQ(view->_redo, buttons[10]);
    // The buttons take 14 x 28 + 2 x 51 = 494 points of the width; the other 57 lie outside them.
    EXPECT_EQ(view->_toolbar->fittingSize(), (Size{551, 40}));
    // syncTools has run: adjust-selection chosen, red, nothing to undo or redo.
    EXPECT_EQ(buttons[1]->contentTintColor(), kAccentGreen);
    EXPECT_EQ(buttons[2]->contentTintColor(), Color::white());
    EXPECT_EQ(buttons[8]->contentTintColor(), view->_colors[0]);
    EXPECT_FALSE(buttons[9]->isEnabled());
    EXPECT_FALSE(buttons[10]->isEnabled());
}

TEST_F(ToolbarTest, AMissingSymbolShowsTheTitlesFirstCharacter) {
    // Leaves out "arrow.uturn.backward" and "pin", so the undo and pin buttons have no picture. It
    // has to be set before makeView builds the bar.
    fake.toolkit().setKnownSymbols({"cursorarrow", "rectangle", "circle", "arrow.up.right", "pencil", "textformat",
                                    "checkerboard.rectangle", "circle.inset.filled", "arrow.uturn.forward", "link",
                                    "xmark", "text.viewfinder"});
    makeView();
    fake::FakeButton& undo = button(view->_undo);
    EXPECT_FALSE(undo.showsImage());
    // One whole character, which is three bytes in UTF-8, so cutting the title by bytes would
    // break it.
    EXPECT_EQ(undo.title(), "撤");
    EXPECT_EQ(undo.toolTip(), "撤销（Ctrl+Z）");
    EXPECT_EQ(undo.fixedSize(), (Size{28, 28}));
    EXPECT_TRUE(button(view->_redo).showsImage());
    // The same width as with all symbols present: a button that falls back to text keeps its 28
    // points.
    EXPECT_EQ(view->_toolbar->fittingSize(), (Size{551, 40}));
}

// Each case starts with one mark and one undone mark. Undo moves the mark across (0 and 2), redo
// brings the undone one back (2 and 0), and the other commands leave both lists at 1 and 1.
TEST_F(ToolbarTest, CommandButtonsReachTheirCommands) {
    struct Case {
        std::size_t position;
        int kind;  // -1: no finish call
        std::size_t marks, undone;
    };
    const Case cases[] = {
        {9, -1, 0, 2}, {10, -1, 2, 0}, {11, kExportCopyPath, 1, 1}, {12, -1, 1, 1}, {13, kExportCancel, 1, 1},
        {14, kExportSave, 1, 1}, {15, kExportCopy, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // A new view for each case, so that marks and finish calls from the previous press are not
        // counted again.
        makeView();
        view->_selection = {100, 100, 200, 200};
        view->_marks.push_back(mark({1, 1}));
        view->_undone.push_back(mark({2, 2}));
        // The marks were pushed straight into the lists, and undo and redo start out disabled in a
        // new view, so the buttons have to be brought up to date before the press.
        view->syncTools();
        int pins = 0;
        view->setPin([&](SelectionView& pinned) {
            EXPECT_EQ(&pinned, view.get());
            ++pins;
        });
        barButtons(*view)[c.position]->performClick();
        // The pin button hands the selection on, marks and all, and nothing else does.
        EXPECT_EQ(pins, c.position == 12 ? 1 : 0);
        if (c.kind < 0) {
            EXPECT_TRUE(finishes.empty());
        } else {
            ASSERT_EQ(finishes.size(), 1u);
            EXPECT_EQ(finishes[0].kind, c.kind);
        }
        EXPECT_EQ(view->_marks.size(), c.marks);
        EXPECT_EQ(view->_undone.size(), c.undone);
    }
}

TEST_F(ToolbarTest, SixColourPressesComeBackToTheStart) {
    makeView();
    fake::FakeButton& colour = button(view->_colorButton);
    // Listed from the first press on, one step ahead of the view's colours: press 1 goes from red
    // at index 0 to 黄 at index 1, and press 6 gives 6 % 6 = 0, red again.
    const char* names[] = {"黄", "绿", "蓝", "白", "黑", "红"};
    for (int press = 1; press <= 6; ++press) {
        colour.performClick();
        EXPECT_EQ(view->_colorIndex, std::uint64_t(press % 6));
        EXPECT_EQ(colour.contentTintColor(), view->_colors[press % 6]);
        EXPECT_EQ(colour.toolTip(), std::string("标注颜色：") + names[press - 1] + "（点按切换）");
    }
}

TEST_F(ToolbarTest, ChoosingAToolCommitsTheTextAndFocusesTheView) {
    makeView();
    openText("typed");
    // Focus starts in the text field, so finding it on the view afterwards proves that the press
    // moved it.
    fakePanel().makeFirstResponder(view->_textField.get());

    button(view->_toolButtons[kToolPen]).performClick();
    EXPECT_EQ(view->_tool, kToolPen);
    ASSERT_EQ(view->_marks.size(), 1u);
    EXPECT_EQ(view->_marks[0]->text, "typed");
    EXPECT_EQ(fakePanel().firstResponder(), &view->view());
    // Exactly one tool may report itself as chosen: the pen's value is true and the others' false.
    for (Button* b : view->_toolButtons) EXPECT_EQ(b->accessibilityValue(), b->tag() == kToolPen);
    EXPECT_EQ(button(view->_toolButtons[kToolPen]).contentTintColor(), kAccentGreen);
}

// Unlike a tool button, the colour button must not take the focus. Starting with no first
// responder makes any such move visible, while the index going to 1 shows that the press did work.
TEST_F(ToolbarTest, AColourPressLeavesTheFocusWhereItWas) {
    makeView();
    fakePanel().makeFirstResponder(nullptr);
    button(view->_colorButton).performClick();
    EXPECT_EQ(fakePanel().firstResponder(), nullptr);
    EXPECT_EQ(view->_colorIndex, 1u);
}

}  // namespace
}  // namespace korvani
