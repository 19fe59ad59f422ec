/*
 * Drives the overlay's commands, called directly or reached through keys and the right button:
 * undo, redo, the exports and cancel. Finished drawings stand in _marks and undone ones in
 * _undone, and undo and redo move them between the two. An export first commits a text being
 * typed, then gives the finish callback its kind and, if the rendering worked, a PNG; the fixture
 * keeps these calls in finishes. The tests set the view's fields directly, and the loops call
 * makeView for each case, relying on it for a fresh view and an empty finishes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "logic/overlay_fixture.h"
#include "platform/png.h"

namespace korvani {
namespace {

using CommandsTest = OverlayTest;

TEST_F(CommandsTest, UndoAndRedoAreTwoStacks) {
    makeView();
    for (double x : {1.0, 2.0, 3.0}) view->_marks.push_back(mark({x, x}));
    // Kept to compare addresses later; the mark has to stay the same object while it changes
    // lists.
    Mark* c = view->_marks[2].get();

    // From 1, 2, 3 the two undos leave 1 in _marks and put 3, then 2, in _undone. The redo takes
    // the last one undone, so 2 comes back and 3 remains.
    view->undoMark();
    view->undoMark();
    view->redoMark();
    ASSERT_EQ(view->_marks.size(), 2u);
    EXPECT_EQ(view->_marks[0]->start.x, 1);
    EXPECT_EQ(view->_marks[1]->start.x, 2);
    ASSERT_EQ(view->_undone.size(), 1u);
    EXPECT_EQ(view->_undone[0].get(), c);  // moved, not copied
    EXPECT_TRUE(view->_undo->isEnabled());
    EXPECT_TRUE(view->_redo->isEnabled());

    view->redoMark();
    view->redoMark();  // nothing left to redo
    EXPECT_EQ(view->_marks.size(), 3u);
    EXPECT_FALSE(view->_redo->isEnabled());

    const int redraws = fakeView().needsDisplayCount();
    // Emptied behind the view's back, so the undo below has nothing to move. It must still ask for
    // a redraw and switch its button off.
    view->_marks.clear();
    view->undoMark();
    EXPECT_GT(fakeView().needsDisplayCount(), redraws);
    EXPECT_FALSE(view->_undo->isEnabled());
}

TEST_F(CommandsTest, UndoWhileTypingUndoesTheTextJustCommitted) {
    makeView();
    view->_marks.push_back(mark({1, 1}));
    openText("hi");

    // The open text is committed first and becomes the last mark, so the undo takes "hi" and
    // leaves the older mark alone.
    view->undoMark();
    EXPECT_FALSE(view->_textField);
    ASSERT_EQ(view->_marks.size(), 1u);
    ASSERT_EQ(view->_undone.size(), 1u);
    EXPECT_EQ(view->_undone[0]->text, "hi");

    view->redoMark();
    ASSERT_EQ(view->_marks.size(), 2u);
    EXPECT_EQ(view->_marks[1]->text, "hi");
}

TEST_F(CommandsTest, RedoWhileTypingCommitsTheTextAndRedoesNothing) {
    makeView();
    view->_undone.push_back(mark({1, 1}));
    openText("x");

    // Committing "x" adds a new mark, and that empties _undone before the redo looks there, so the
    // older undone mark is gone for good.
    view->redoMark();
    ASSERT_EQ(view->_marks.size(), 1u);
    EXPECT_EQ(view->_marks[0]->text, "x");
    EXPECT_TRUE(view->_undone.empty());
}

TEST_F(CommandsTest, ExportHandsTheCropAtFullResolutionToFinish) {
    // 800 x 600 pixels over a 400 x 300 view, so one unit of the selection is two pixels.
    makeView({400, 300}, {}, {800, 600});
    view->_selection = {10.25, 10.25, 20, 20};
    // Being drawn, so not yet part of the picture: with no committed marks the crop is
    // encoded as it is, which needs no bitmap context.
    view->_draft = mark({20, 20}, {25, 25});

    view->copySelection();
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0].kind, kExportCopy);
    ASSERT_TRUE(finishes[0].png);
    const std::optional<Image> image = decodePNG(*finishes[0].png);
    ASSERT_TRUE(image);
    // The selection runs from 10.25 to 30.25, which is 20.5 to 60.5 in pixels. Rounded outwards to
    // whole pixels that is 20 to 61, hence 41 and not 40.
    EXPECT_EQ(image->width(), 41u);
    EXPECT_EQ(image->height(), 41u);
    EXPECT_EQ(view->_selection, (Rect{10.25, 10.25, 20, 20}));
    // Exporting neither commits nor drops the drawing under way.
    EXPECT_TRUE(view->_draft);
}

TEST_F(CommandsTest, AFailedRenderingReachesFinishAsNone) {
    makeView();
    view->_selection = {100, 100, 50, 50};
    view->_marks.push_back(mark({110, 110}, {120, 120}));  // needs a bitmap context, which the fake refuses

    view->saveSelection();
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0].kind, kExportSave);
    // A failure still calls finish, with the right kind and no picture, so the receiver can tell
    // it from a command that did nothing.
    EXPECT_FALSE(finishes[0].png);
}

TEST_F(CommandsTest, ExportWithoutSelectionOrCallbackDoesNothingButCommitsText) {
    makeView();
    openText("note");
    view->copyPath();
    EXPECT_TRUE(finishes.empty());
    EXPECT_EQ(view->_marks.size(), 1u);

    view->_selection = {0, 0, 10, 10};
    // With a selection but no callback, both an export and a cancel have to return without calling
    // anything.
    view->setFinish(nullptr);
    view->copySelection();
    view->cancelOperation();
    EXPECT_TRUE(finishes.empty());
}

// Every key starts from a selection, one mark and one undone mark.
TEST_F(CommandsTest, KeyBindings) {
    constexpr Modifiers ctrl = Modifiers::Ctrl, shift = Modifiers::Shift, none = Modifiers::None;
    struct Case {
        const char* name;
        bool equivalent;  // performKeyEquivalent, else keyDown
        Key key;
        Modifiers modifiers;
        bool field;
        bool selection;
        bool handled;
        int kind;  // -1: finish not called
        std::size_t marks, undone;
    };
    // The last two numbers are the marks and undone marks left after the key, from one of each.
    // Ctrl+Z gives 0 and 2, Ctrl+Shift+Z gives 2 and 0. Ctrl+S while typing commits the text, so 2
    // and 0 as well. The other shortcuts tried while typing are not handled and change nothing.
    // Return and Ctrl+C without a selection are handled all the same, but finish nothing.
    const Case cases[] = {
        {"Return", false, Key::Return, none, false, true, true, kExportCopy, 1, 1},
        {"keypad Enter", false, Key::KeypadEnter, Modifiers::Keypad, false, true, true, kExportCopy, 1, 1},
        {"Escape", false, Key::Escape, none, false, true, true, kExportCancel, 1, 1},
        {"Escape without selection", false, Key::Escape, none, false, false, true, kExportCancel, 1, 1},
        {"Return without selection", false, Key::Return, none, false, false, true, -1, 1, 1},
        {"a plain letter", false, Key::A, none, false, true, false, -1, 1, 1},
        {"Ctrl+C", true, Key::C, ctrl, false, true, true, kExportCopy, 1, 1},
        {"Ctrl+C without selection", true, Key::C, ctrl, false, false, true, -1, 1, 1},
        {"Ctrl+C with Caps Lock", true, Key::C, ctrl | Modifiers::CapsLock, false, true, true, kExportCopy, 1, 1},
        {"Ctrl+Shift+C", true, Key::C, ctrl | shift, false, true, true, kExportCopyPath, 1, 1},
        {"Ctrl+S", true, Key::S, ctrl, false, true, true, kExportSave, 1, 1},
        {"Ctrl+S while typing", true, Key::S, ctrl, true, true, true, kExportSave, 2, 0},
        {"Ctrl+Z", true, Key::Z, ctrl, false, true, true, -1, 0, 2},
        {"Ctrl+Shift+Z", true, Key::Z, ctrl | shift, false, true, true, -1, 2, 0},
        {"Ctrl+C while typing", true, Key::C, ctrl, true, true, false, -1, 1, 1},
        {"Ctrl+Z while typing", true, Key::Z, ctrl, true, true, false, -1, 1, 1},
        {"Ctrl+Shift+C while typing", true, Key::C, ctrl | shift, true, true, false, -1, 1, 1},
        {"Ctrl+Shift+Z while typing", true, Key::Z, ctrl | shift, true, true, false, -1, 1, 1},
        {"Ctrl+Shift+S", true, Key::S, ctrl | shift, false, true, false, -1, 1, 1},
        {"Ctrl+Alt+C", true, Key::C, ctrl | Modifiers::Alt, false, true, false, -1, 1, 1},
        {"Super+C", true, Key::C, Modifiers::Super, false, true, false, -1, 1, 1},
        {"Ctrl+X", true, Key::X, ctrl, false, true, false, -1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeView();
        view->_marks.push_back(mark({1, 1}));
        view->_undone.push_back(mark({2, 2}));
        if (c.selection) view->_selection = {100, 100, 50, 50};
        // Opening the field leaves both lists as they are; only committing its text changes them.
        if (c.field) openText("typed");

        const KeyEvent event{c.key, c.modifiers};
        const bool handled = c.equivalent ? fakeView().sendKeyEquivalent(event) : fakeView().sendKeyDown(event);
        EXPECT_EQ(handled, c.handled);
        if (c.kind < 0) {
            EXPECT_TRUE(finishes.empty());
        } else {
            ASSERT_EQ(finishes.size(), 1u);
            EXPECT_EQ(finishes[0].kind, c.kind);
        }
        EXPECT_EQ(view->_marks.size(), c.marks);
        EXPECT_EQ(view->_undone.size(), c.undone);
        // The field survives just where the key was not handled; the one handled while typing,
        // Ctrl+S, closes it by committing.
        EXPECT_EQ(bool(view->_textField), c.field && !c.handled);
    }
}

TEST_F(CommandsTest, RightClickCancelsWhateverTheState) {
    struct Case {
        const char* name;
        bool selection;
        bool typing;
        std::int64_t tool;
    };
    const Case cases[] = {
        {"nothing selected", false, false, kToolAdjust},
        {"a selection", true, false, kToolAdjust},
        {"typing with the text tool", true, true, kToolText},
        {"the pen chosen", true, false, kToolPen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeView();
        if (c.selection) view->_selection = {100, 100, 50, 50};
        view->_tool = c.tool;
        if (c.typing) openText("left alone");

        // The point lies inside the selection of the cases that have one, so a click on the
        // selection itself cancels too.
        fakeView().sendRightMouseDown({120, 120});
        ASSERT_EQ(finishes.size(), 1u);
        EXPECT_EQ(finishes[0].kind, kExportCancel);
        EXPECT_FALSE(finishes[0].png);
        // Cancel does not settle the text: the controller ends the capture anyway.
        EXPECT_EQ(bool(view->_textField), c.typing);
        EXPECT_TRUE(view->_marks.empty());
    }
}

}  // namespace
}  // namespace korvani
