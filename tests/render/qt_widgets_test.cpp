// The desktop widgets on the offscreen platform: layout, key routing, pointer events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "annotate/mark.h"
#include "overlay/selection_view.h"

#include "platform/qt/qt_runtime.h"
#include "platform/qt/qt_synthetic_input.h"
#include "platform/widgets.h"

namespace korvani {
namespace {

namespace in = qt::synthetic;

// Records what reaches a view; keys are handled when the view is told to.
struct RecordingView : ViewDelegate {
    // Names of the callbacks in arrival order. Requests for tracking areas land here too, but add
    // nothing to `mice`, so an index is good for both lists only when no "tracking" entry comes
    // before it.
    std::vector<std::string> calls;
    std::vector<KeyEvent> equivalents, keyDowns;
    // Clearing `calls` leaves this list alone, so tests that index it rely on no mouse event
    // having been recorded earlier.
    std::vector<MouseEvent> mice;
    // Empty means every equivalent is declined. Only the key is compared, not the modifiers, so
    // Key::A would match a plain A as well as Ctrl+A.
    std::optional<Key> handleEquivalent;  // the key handled as a key equivalent
    bool handleKeyDown = true;
    Color fill = Color::srgb(1, 0, 0);
    bool draws = false;

    // Painting is off by default, so a view under test adds no pixels unless asked. The rectangle
    // is far larger than the 100 by 100 views painted with it, which fills them whole.
    void drawRect(GraphicsContext& context, const Rect&) override {
        if (draws) context.fillRect({0, 0, 1000, 1000}, fill);
    }
    void mouseDown(const MouseEvent& e) override { record("down", e); }
    void mouseDragged(const MouseEvent& e) override { record("dragged", e); }
    void mouseUp(const MouseEvent& e) override { record("up", e); }
    void rightMouseDown(const MouseEvent& e) override { record("right", e); }
    void mouseEntered(const MouseEvent& e) override { record("entered", e); }
    void mouseMoved(const MouseEvent& e) override { record("moved", e); }
    void mouseExited(const MouseEvent& e) override { record("exited", e); }
    // Logs the key before deciding, so declined equivalents are counted too. Returning true ends
    // the key's journey; returning false lets it go on to the first responder's keyDown.
    bool performKeyEquivalent(const KeyEvent& k) override {
        equivalents.push_back(k);
        return handleEquivalent && k.key == *handleEquivalent;
    }
    bool keyDown(const KeyEvent& k) override {
        keyDowns.push_back(k);
        return handleKeyDown;
    }
    void updateTrackingAreas() override { calls.push_back("tracking"); }

    // Appends to both lists together, which keeps the n-th mouse callback paired with the n-th
    // event.
    void record(const char* what, const MouseEvent& e) {
        calls.push_back(what);
        mice.push_back(e);
    }
};

// Logs the commands a text field offers its delegate. `handles` is the answer given back: true
// claims the command, false leaves the key to the field.
struct RecordingField : TextFieldDelegate {
    std::vector<TextCommand> commands;
    // Sampled inside the callback, one entry per command, because the composition may be over by
    // the time the test looks at the field.
    std::vector<bool> markedAtCommand;
    bool handles = true;
    bool doCommandBySelector(TextField& field, TextCommand command) override {
        commands.push_back(command);
        markedAtCommand.push_back(field.hasMarkedText());
        return handles;
    }
};

class WidgetsTest : public ::testing::Test {
protected:
    // A shown key panel over the offscreen screen with a content view, clear of the
    // pointer, which rests at the screen's top-left corner.
    void openPanel() {
        // May be called repeatedly in one test, as the looping tests do. Each call replaces the
        // panel first and then the content view, while `contentDelegate_` keeps whatever it has
        // recorded so far.
        panel_ = toolkit_->createPanel({0, 300, 400, 300});
        content_ = toolkit_->createView({0, 0, 400, 300});
        ASSERT_TRUE(panel_ && content_);
        content_->setDelegate(&contentDelegate_);
        panel_->setContentView(*content_);
        panel_->makeKeyAndOrderFront();
    }

    // Declared first and therefore destroyed last, after the panel and the view that were created
    // from it.
    std::unique_ptr<Toolkit> toolkit_ = qt::createToolkit();
    std::unique_ptr<Panel> panel_;
    std::unique_ptr<View> content_;
    RecordingView contentDelegate_;
};

// The fixed size decides the layout, so the expected coordinates don't depend on how wide the font
// draws the title.
std::unique_ptr<Button> toolbarButton(Toolkit& toolkit, double width) {
    auto button = toolkit.createButton("x");
    button->setFixedSize({width, 28});
    return button;
}

// Layout arithmetic: a child starts where the previous one ends plus the spacing, and the first
// starts at the left inset.
TEST_F(WidgetsTest, StackFitsAndLaysOutItsChildrenLeftToRight) {
    auto stack = toolkit_->createStackView();
    stack->setSpacing(3);
    stack->setEdgeInsets(6, 6, 6, 6);
    std::vector<std::unique_ptr<Button>> buttons;
    for (int i = 0; i < 12; ++i) buttons.push_back(toolbarButton(*toolkit_, 28));
    for (int i = 0; i < 2; ++i) buttons.push_back(toolbarButton(*toolkit_, 51));
    // The stack takes references while the vector keeps ownership, which is what lets the test
    // destroy a button later and watch the stack drop it.
    for (auto& b : buttons) stack->addArrangedSubview(*b);
    EXPECT_EQ(stack->arrangedSubviews().size(), 14u);
    // Width: 12 * 28 + 2 * 51 = 438 for the buttons, 13 gaps of 3 add 39, and the two side insets
    // add 12, giving 489. Height: 28 + 6 + 6 = 40.
    EXPECT_EQ(stack->fittingSize(), (Size{489, 40}));

    stack->setFrame({11, 407, 489, 40});
    // Child frames are relative to the stack, so its own origin of (11, 407) doesn't appear in
    // them. The second button is at 6 + 28 + 3 = 37, the thirteenth at 6 + 12 * 31 = 378, and the
    // last at 378 + 51 + 3 = 432.
    EXPECT_EQ(buttons[0]->frame(), (Rect{6, 6, 28, 28}));
    EXPECT_EQ(buttons[1]->frame(), (Rect{37, 6, 28, 28}));
    EXPECT_EQ(buttons[12]->frame(), (Rect{378, 6, 51, 28}));
    EXPECT_EQ(buttons[13]->frame(), (Rect{432, 6, 51, 28}));

    // Hidden children take no room; destroyed ones leave the stack.
    buttons[0]->setHidden(true);
    // One button of 28 and one gap of 3 are gone: 489 - 31 = 458. The next button moves to the
    // left inset without another setFrame.
    EXPECT_EQ(stack->fittingSize(), (Size{458, 40}));
    EXPECT_EQ(buttons[1]->frame(), (Rect{6, 6, 28, 28}));
    buttons[0]->setHidden(false);
    // Index 5 is one of the narrow buttons, so the width drops by 31 again. Elements after it
    // shift down by one, while buttons[1] is still the same button.
    buttons.erase(buttons.begin() + 5);
    EXPECT_EQ(stack->arrangedSubviews().size(), 13u);
    EXPECT_EQ(stack->fittingSize(), (Size{458, 40}));
    // Unlike the erase above, this leaves the button alive in the vector; only its place in the
    // stack goes.
    buttons[1]->removeFromSuperview();
    EXPECT_EQ(stack->arrangedSubviews().size(), 12u);
}

TEST_F(WidgetsTest, StackPaintsItsRoundedBackground) {
    auto stack = toolkit_->createStackView();
    stack->setLayerBackgroundColor(Color::grey(0.12, 0.98));
    stack->setCornerRadius(7);
    stack->setFrame({0, 0, 60, 40});
    const std::optional<Image> image = in::render(*stack);
    ASSERT_TRUE(image);
    // The centre pixel shows the plain fill: alpha 0.98 * 255 = 249.9, rounded to 250, and grey
    // 0.12 * 255 = 30.6, about 31. The tolerance of 1 on the colour leaves room for rounding at
    // partial alpha.
    EXPECT_EQ(image->pixel(30, 20).a, 250);
    EXPECT_NEAR(image->pixel(30, 20).r, 31, 1);
    EXPECT_EQ(image->pixel(0, 0).a, 0);  // cut by the corner radius
}

TEST_F(WidgetsTest, KeyTranslation) {
    constexpr Modifiers ctrl = Modifiers::Ctrl, shift = Modifiers::Shift, caps = Modifiers::CapsLock;
    struct Case {
        // The optional second member of the keystroke, set to true in two cases below, turns Caps
        // Lock on. It shows up as a modifier and must not change which key is reported.
        in::Keystroke key;
        Key expected;
        Modifiers modifiers;
    };
    // Pairs worth noting: Shift doesn't turn a letter into another key, Return and the keypad's
    // Enter are separate keys, and a keypad 5 is Digit5 told apart by the Keypad modifier. A real
    // key without a name of its own, as in Ctrl+/, still gives an event, with Key::Unknown and its
    // modifiers.
    const Case cases[] = {
        {{"Ctrl+C"}, Key::C, ctrl},
        {{"Ctrl+Shift+Z"}, Key::Z, ctrl | shift},
        {{"Ctrl+Shift+C"}, Key::C, ctrl | shift},
        {{"Ctrl+S"}, Key::S, ctrl},
        {{"Ctrl+C", true}, Key::C, ctrl | caps},
        {{"Shift+A", true}, Key::A, shift | caps},
        {{"Meta+C"}, Key::C, Modifiers::Super},
        {{"Alt+Ctrl+C"}, Key::C, ctrl | Modifiers::Alt},
        {{"Return"}, Key::Return, Modifiers::None},
        {{"Num+Enter"}, Key::KeypadEnter, Modifiers::Keypad},
        {{"Num+5"}, Key::Digit5, Modifiers::Keypad},
        {{"Esc"}, Key::Escape, Modifiers::None},
        {{"Ctrl+1"}, Key::Digit1, ctrl},
        {{"F12"}, Key::F12, Modifiers::None},
        {{","}, Key::Comma, Modifiers::None},
        {{"."}, Key::Period, Modifiers::None},
        {{"Ctrl+/"}, Key::Unknown, ctrl},
    };
    for (const Case& c : cases) {
        const std::optional<KeyEvent> k = in::translate(c.key);
        // Must stop the test on failure, since the checks below dereference the optional.
        ASSERT_TRUE(k) << c.key.keys;
        EXPECT_EQ(k->key, c.expected) << c.key.keys;
        EXPECT_EQ(k->modifiers, c.modifiers) << c.key.keys;
    }
    // A string that names no key gives no event at all, in contrast to the Key::Unknown case
    // above.
    EXPECT_FALSE(in::translate({"Nonsense+Key"}));
}

TEST_F(WidgetsTest, KeysReachTheViewAsEquivalentThenKeyDown) {
    openPanel();
    panel_->makeFirstResponder(content_.get());
    EXPECT_EQ(panel_->firstResponder(), content_.get());

    // `handleEquivalent` is still empty, so the view declines the equivalent and the same press
    // comes back to it as keyDown.
    ASSERT_TRUE(in::pressKey(*panel_, {"Return"}));
    ASSERT_EQ(contentDelegate_.equivalents.size(), 1u);
    ASSERT_EQ(contentDelegate_.keyDowns.size(), 1u);
    EXPECT_EQ(contentDelegate_.keyDowns[0].key, Key::Return);

    // A handled equivalent goes no further.
    contentDelegate_.handleEquivalent = Key::C;
    in::pressKey(*panel_, {"Ctrl+C"});
    EXPECT_EQ(contentDelegate_.equivalents.size(), 2u);
    EXPECT_EQ(contentDelegate_.keyDowns.size(), 1u);
}

// The back view is added second but placed below the first, so stacking order and order of adding
// differ and the test can tell which one counts.
TEST_F(WidgetsTest, EquivalentsReachSubviewsFrontMostFirst) {
    openPanel();
    auto back = toolkit_->createView({0, 0, 100, 100});
    auto front = toolkit_->createView({0, 0, 100, 100});
    RecordingView backDelegate, frontDelegate;
    backDelegate.handleEquivalent = frontDelegate.handleEquivalent = Key::Z;
    back->setDelegate(&backDelegate);
    front->setDelegate(&frontDelegate);
    content_->addSubview(*front);
    content_->addSubviewBelow(*back, *front);

    in::pressKey(*panel_, {"Ctrl+Z"});
    // Both delegates would take Key::Z. The empty list of the back one shows that the search stops
    // at the first view that handles it.
    EXPECT_EQ(frontDelegate.equivalents.size(), 1u);
    EXPECT_TRUE(backDelegate.equivalents.empty());

    // Stacking shows in the pixels as well: the front view paints over the back one.
    backDelegate.draws = frontDelegate.draws = true;
    backDelegate.fill = Color::srgb(0, 0, 1);
    const std::optional<Image> image = in::render(*content_);
    ASSERT_TRUE(image);
    // Red is the default fill of the front view; blue here would mean the back view had been
    // painted last.
    EXPECT_EQ(image->pixel(50, 50), (Image::Rgba{255, 0, 0, 255}));
}

TEST_F(WidgetsTest, TextFieldSendsReturnAndEscapeToItsDelegateFirst) {
    openPanel();
    auto field = toolkit_->createTextField({20, 20, 240, 27});
    RecordingField fieldDelegate;
    field->setDelegate(&fieldDelegate);
    content_->addSubview(*field);
    panel_->makeFirstResponder(field.get());
    EXPECT_EQ(panel_->firstResponder(), field.get());

    in::pressKey(*panel_, {"A"});
    in::pressKey(*panel_, {"Shift+B"});
    EXPECT_EQ(field->stringValue(), "aB");

    // Return and the keypad's Enter are distinct keys in a KeyEvent but arrive at the delegate as
    // the same command, InsertNewline.
    in::pressKey(*panel_, {"Return"});
    in::pressKey(*panel_, {"Num+Enter"});
    in::pressKey(*panel_, {"Esc"});
    EXPECT_EQ(fieldDelegate.commands, (std::vector<TextCommand>{TextCommand::InsertNewline, TextCommand::InsertNewline,
                                                                 TextCommand::CancelOperation}));
    // Offered as equivalents first, never passed on to the view beneath.
    EXPECT_EQ(contentDelegate_.equivalents.size(), 5u);
    EXPECT_TRUE(contentDelegate_.keyDowns.empty());

    // Declined commands leave the key to the field, and still not to the view.
    fieldDelegate.handles = false;
    in::pressKey(*panel_, {"Return"});
    // The command is still offered, making four in all. The text stays "aB", so a declined Return
    // inserts nothing.
    EXPECT_EQ(fieldDelegate.commands.size(), 4u);
    EXPECT_EQ(field->stringValue(), "aB");
    EXPECT_TRUE(contentDelegate_.keyDowns.empty());

    // A key equivalent the view takes never reaches the field.
    contentDelegate_.handleEquivalent = Key::A;
    in::pressKey(*panel_, {"Ctrl+A"});
    in::pressKey(*panel_, {"Backspace"});
    // Backspace then removes just the "B" of "aB". Had Ctrl+A reached the field, the whole text
    // would have been selected and the result would be empty.
    EXPECT_EQ(field->stringValue(), "a");  // Ctrl+A did not select all before the deletion
}

// Ending the text entry destroys the field from inside its own key handling.
struct ClosingField : TextFieldDelegate {
    // Points at the owning unique_ptr, not at the field, so that the callback can destroy the
    // field through its owner.
    std::unique_ptr<TextField>* field = nullptr;
    Panel* panel = nullptr;
    View* view = nullptr;
    bool doCommandBySelector(TextField&, TextCommand) override {
        // From here on the field passed as argument no longer exists, which is why the next step
        // works only through the stored panel and view.
        field->reset();
        panel->makeFirstResponder(view);
        return true;
    }
};

// The field and the button are each destroyed while a call into them is still on the stack, so the
// toolkit code that runs after the callback returns must not touch the object again.
TEST_F(WidgetsTest, FieldAndButtonMayBeDestroyedByTheirOwnCallbacks) {
    openPanel();
    std::unique_ptr<TextField> field = toolkit_->createTextField({20, 20, 240, 27});
    ClosingField closer;
    closer.field = &field;
    closer.panel = panel_.get();
    closer.view = content_.get();
    field->setDelegate(&closer);
    content_->addSubview(*field);
    panel_->makeFirstResponder(field.get());
    in::pressKey(*panel_, {"Return"});
    // The closer resets the test's own pointer, so an empty pointer proves that the callback ran.
    // The focus must have moved to the content view by then.
    EXPECT_FALSE(field);
    EXPECT_EQ(panel_->firstResponder(), content_.get());
    // The first Return was consumed by the field, hence exactly one keyDown at the view after this
    // second press.
    in::pressKey(*panel_, {"Return"});  // now the view's
    ASSERT_EQ(contentDelegate_.keyDowns.size(), 1u);
    EXPECT_EQ(contentDelegate_.keyDowns[0].key, Key::Return);

    std::unique_ptr<Button> button = toolkit_->createButton("取消（Esc）");
    content_->addSubview(*button);
    // Captures the owning pointer by reference; the reset inside the action destroys the very
    // button whose click is being delivered.
    button->setAction([&](Button&) { button.reset(); });
    button->performClick();
    EXPECT_FALSE(button);
}

TEST_F(WidgetsTest, PreeditIsMarkedTextUntilCommitted) {
    openPanel();
    auto field = toolkit_->createTextField({20, 20, 240, 27});
    RecordingField fieldDelegate;
    field->setDelegate(&fieldDelegate);
    content_->addSubview(*field);
    panel_->makeFirstResponder(field.get());

    EXPECT_FALSE(field->hasMarkedText());
    // The second argument is the composition still open; the optional third is text the input
    // method commits.
    in::inputMethod(*panel_, "ni");
    EXPECT_TRUE(field->hasMarkedText());
    // Return during a composition still reaches the delegate as a command, and the delegate can
    // see from hasMarkedText that the text is not confirmed yet.
    in::pressKey(*panel_, {"Return"});
    ASSERT_EQ(fieldDelegate.markedAtCommand.size(), 1u);
    EXPECT_TRUE(fieldDelegate.markedAtCommand[0]);

    // An empty composition with a commit string ends the marked state. The committed text replaces
    // the "ni" on show: the field holds "你", not "ni你".
    in::inputMethod(*panel_, "", "你");
    EXPECT_FALSE(field->hasMarkedText());
    EXPECT_EQ(field->stringValue(), "你");
}

TEST_F(WidgetsTest, AnOpenCompositionIsPartOfTheFieldsText) {
    // What the field holds when it is closed before the input method confirms: the
    // composition where it shows, at the caret.
    struct Case {
        const char* name;
        const char* typed;
        int caretLeft;  // Left presses after typing
        const char* composing;
        const char* expected;
    } cases[] = {
        {"alone", "", 0, "ni hao", "ni hao"},
        {"after the text", "Korvani ", 0, "你好", "Korvani 你好"},
        {"inside the text", "ab", 1, "你", "a你b"},
        {"none open", "ab", 0, "", "ab"},
    };
    // Every case gets its own panel and field, so no text, caret position or open composition
    // carries over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openPanel();
        auto field = toolkit_->createTextField({20, 20, 240, 27});
        content_->addSubview(*field);
        panel_->makeFirstResponder(field.get());
        // Typed through a commit rather than key presses, which also works for text that has no
        // key of its own.
        if (*c.typed) in::inputMethod(*panel_, "", c.typed);
        // For "ab" one Left puts the caret between the letters, so the open "你" must show up in
        // the middle: "a你b".
        for (int i = 0; i < c.caretLeft; ++i) in::pressKey(*panel_, {"Left"});
        in::inputMethod(*panel_, c.composing);
        // An empty composing string opens no composition, so the "none open" case expects no
        // marked text.
        EXPECT_EQ(field->hasMarkedText(), *c.composing != 0);
        EXPECT_EQ(field->stringValue(), c.expected);
    }
}

// Paints a background and, when given a text, the text mark the overlay commits.
struct MarkPainter : ViewDelegate {
    Color background = Color::black();
    // While this is empty only the background is painted, which lets a test render the field alone
    // first and the mark afterwards with the same painter.
    std::optional<std::string> text;
    Point at;
    Color ink = Color::white();
    void drawRect(GraphicsContext& context, const Rect&) override {
        context.fillRect({0, 0, 1000, 1000}, background);
        if (text) context.drawText(*text, at, kTextMarkFont, ink);
    }
};

// The smallest box holding the pixels where red outweighs green by more than `margin`:
// red ink, whatever lies beneath it.
Rect redBox(const Image& image, int margin) {
    // Starts as an inside-out box, so the first matching pixel sets all four edges. If none
    // matches, x1 stays -1 and the zero rectangle is returned.
    int x0 = int(image.width()), y0 = int(image.height()), x1 = -1, y1 = -1;
    for (std::uint32_t y = 0; y < image.height(); ++y)
        for (std::uint32_t x = 0; x < image.width(); ++x) {
            const Image::Rgba p = image.pixel(x, y);
            // White, black and grey have equal red and green, so they fall out here whatever their
            // brightness.
            if (int(p.r) - int(p.g) <= margin) continue;
            x0 = std::min(x0, int(x)), y0 = std::min(y0, int(y)), x1 = std::max(x1, int(x)), y1 = std::max(y1, int(y));
        }
    if (x1 < 0) return kZeroRect;
    // Both edges are inclusive pixel indices, hence the + 1: columns 44 to 47 give x = 44 and
    // width 4.
    return {double(x0), double(y0), double(x1 - x0 + 1), double(y1 - y0 + 1)};
}

// Relative luminance, from 0 for black to 1 for white. The channels are turned from sRGB values
// into linear light before weighting, because the weights, which add up to 1, apply to light and
// not to encoded values. Alpha is ignored.
double luminance(Image::Rgba p) {
    auto linear = [](std::uint8_t c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(p.r) + 0.7152 * linear(p.g) + 0.0722 * linear(p.b);
}

// Symmetric in its arguments. Equal colours give 1; black against white gives 1.05 / 0.05 = 21,
// the largest possible value.
double contrast(Image::Rgba a, Image::Rgba b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(WidgetsTest, TypedTextStandsWhereTheCommittedMarkDrawsIt) {
    // Red ink in the field and red ink of the mark drawn on the view must cover
    // the same pixels.
    const std::string text = "Korvani 42 你好 jy";
    const Color red = kAnnotationColors[0];
    const Rect frame{40, 30, 240, 27};
    openPanel();
    MarkPainter painter;
    content_->setDelegate(&painter);
    auto field = toolkit_->createTextField(frame);
    field->setFont(kTextMarkFont);
    field->setTextColor(red);
    field->setStringValue(text);
    content_->addSubview(*field);
    // The painter has no text yet, so the red pixels in this image come from the field.
    const std::optional<Image> typed = in::render(*content_);
    // The field has to go before the second rendering, or its text would still be in the picture
    // and the comparison would prove nothing.
    field.reset();
    painter.text = text;
    painter.ink = red;
    // The mark gets the corner of the field's frame, so a text offset that differs between field
    // and mark shows up as different box origins.
    painter.at = frame.origin();
    const std::optional<Image> committed = in::render(*content_);
    ASSERT_TRUE(typed && committed);
    const Rect typedBox = redBox(*typed, 96), committedBox = redBox(*committed, 96);
    // Guards the comparison: two renderings without any red would both give the zero rectangle and
    // count as equal.
    EXPECT_FALSE(isEmpty(committedBox));
    EXPECT_EQ(typedBox.origin(), committedBox.origin())
        << "typed at " << typedBox.x << ", " << typedBox.y << "; committed at " << committedBox.x << ", "
        << committedBox.y;
    EXPECT_EQ(typedBox.size(), committedBox.size());
}

// Tries each annotation colour over a white and a black picture. The field's text has to stand out
// from the backdrop the field shows in each combination.
TEST_F(WidgetsTest, TypedTextCanBeReadInEveryColourOnAnyPicture) {
    const Rect frame{40, 30, 240, 27};
    for (const Color picture : {Color::white(), Color::black()}) {
        for (const Color ink : kAnnotationColors) {
            openPanel();
            MarkPainter painter;
            painter.background = picture;
            content_->setDelegate(&painter);
            auto field = toolkit_->createTextField(frame);
            field->setFont(kTextMarkFont);
            field->setTextColor(ink);
            field->setStringValue("Korvani");
            content_->addSubview(*field);
            const std::optional<Image> image = in::render(*content_);
            ASSERT_TRUE(image);
            // The field's own background, well right of the text; the strongest
            // contrast any pixel of the text makes with it (the field's edges left out).
            const Image::Rgba backdrop = image->pixel(std::uint32_t(frame.maxX() - 6), std::uint32_t(frame.maxY() - 4));
            // 1 is the lowest ratio contrast() can return. The maximum is taken because smoothed
            // glyph edges blend ink with backdrop, so the best pixel is the one closest to the
            // pure ink.
            double best = 1;
            // With this frame the scan covers rows 33 to 53 and columns 43 to 139, while the
            // backdrop is sampled at (274, 53), far to the right of it.
            for (std::uint32_t y = std::uint32_t(frame.y + 3); y < std::uint32_t(frame.maxY() - 3); ++y)
                for (std::uint32_t x = std::uint32_t(frame.x + 3); x < std::uint32_t(frame.x + 100); ++x)
                    best = std::max(best, contrast(image->pixel(x, y), backdrop));
            EXPECT_GE(best, 4.5) << "ink " << ink.r << ", " << ink.g << ", " << ink.b << " on "
                                 << picture.r;
        }
    }
}

TEST_F(WidgetsTest, MouseEventsCarryWindowLocationsAndClickCounts) {
    openPanel();
    auto view = toolkit_->createView({10, 20, 200, 100});
    RecordingView delegate;
    view->setDelegate(&delegate);
    content_->addSubview(*view);
    delegate.calls.clear();  // the tracking-area requests of showing
    // The view's origin in the window is (10, 20), so window point (15, 25) is (5, 5) inside the
    // view.
    EXPECT_EQ(view->convertFromWindow({15, 25}), (Point{5, 5}));

    // Positions are given in the view's own coordinates and the last argument is the time of the
    // event. The delegate receives window coordinates: (5, 5) arrives as (15, 25), and (8, 9) as
    // (18, 29).
    in::mouse(*view, in::Mouse::Press, {5, 5}, 1000);
    in::mouse(*view, in::Mouse::Drag, {8, 9}, 1010);
    in::mouse(*view, in::Mouse::Release, {8, 9}, 1020);
    in::mouse(*view, in::Mouse::Press, {6, 5}, 1100);   // close in time and place
    in::mouse(*view, in::Mouse::Press, {6, 6}, 1200);
    in::mouse(*view, in::Mouse::Press, {6, 6}, 9000);   // too late
    in::mouse(*view, in::Mouse::Press, {80, 60}, 9100);  // too far
    in::mouse(*view, in::Mouse::RightPress, {7, 7}, 9200);

    EXPECT_EQ(delegate.calls,
              (std::vector<std::string>{"down", "dragged", "up", "down", "down", "down", "down", "right"}));
    EXPECT_EQ(delegate.mice[0].locationInWindow, (Point{15, 25}));
    EXPECT_EQ(delegate.mice[1].locationInWindow, (Point{18, 29}));
    std::vector<int> counts;
    // These are the positions of the left presses in the list; 1 and 2 are the drag and the
    // release, 7 the right press. The count climbs 1, 2, 3 and falls back to 1 after the long
    // pause, then stays at 1 because the last press is far from the one before.
    for (std::size_t i : {0u, 3u, 4u, 5u, 6u}) counts.push_back(delegate.mice[i].clickCount);
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 1, 1}));
}

TEST_F(WidgetsTest, TrackingAreaReportsEnterMoveExit) {
    openPanel();
    auto view = toolkit_->createView({0, 0, 200, 100});
    RecordingView delegate;
    view->setDelegate(&delegate);
    content_->addSubview(*view);
    in::mouse(*view, in::Mouse::Move, {5, 5});  // no area yet: nothing
    // Looks for "moved" instead of an empty list, since showing the view may already have logged
    // requests for tracking areas.
    EXPECT_TRUE(std::find(delegate.calls.begin(), delegate.calls.end(), "moved") == delegate.calls.end());

    // With wholeView set the zero rectangle doesn't limit the area: the events at (5, 5) and (6,
    // 5) below are reported. The returned number is the handle needed to remove the area again.
    const int area =
        view->addTrackingArea(kZeroRect, {.enteredAndExited = true, .moved = true, .wholeView = true});
    delegate.calls.clear();
    in::mouse(*view, in::Mouse::Enter, {5, 5});
    in::mouse(*view, in::Mouse::Move, {6, 5});
    in::mouse(*view, in::Mouse::Leave, {});
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"entered", "moved", "exited"}));
    EXPECT_EQ(delegate.mice[1].locationInWindow, (Point{6, 5}));

    // Once the area is removed, the same enter and move that were reported above must leave no
    // trace.
    view->removeTrackingArea(area);
    delegate.calls.clear();
    in::mouse(*view, in::Mouse::Enter, {5, 5});
    in::mouse(*view, in::Mouse::Move, {6, 5});
    EXPECT_TRUE(delegate.calls.empty());
}

TEST_F(WidgetsTest, ResizingAViewAsksForTrackingAreas) {
    openPanel();
    auto view = toolkit_->createView({0, 0, 50, 50});
    RecordingView delegate;
    view->setDelegate(&delegate);
    content_->addSubview(*view);
    // Drops what adding the view logged, so the comparison below also proves that one resize makes
    // exactly one request.
    delegate.calls.clear();
    view->setFrame({0, 0, 80, 50});
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"tracking"}));
}

TEST_F(WidgetsTest, PanelFrameKeyStateAndScreenPoints) {
    openPanel();
    EXPECT_EQ(panel_->frame(), (Rect{0, 300, 400, 300}));
    EXPECT_TRUE(panel_->isVisible());
    EXPECT_TRUE(panel_->isKeyWindow());
    EXPECT_EQ(content_->frame(), (Rect{0, 0, 400, 300}));
    EXPECT_EQ(content_->window(), panel_.get());
    // Screen to panel is a subtraction of the panel's origin: (10, 310) - (0, 300) = (10, 10).
    EXPECT_EQ(panel_->convertPointFromScreen({10, 310}), (Point{10, 10}));

    auto other = toolkit_->createPanel({400, 500, 100, 100});
    // The second panel has not been shown yet; the conversion must already work from its frame:
    // (410, 520) - (400, 500) = (10, 20).
    EXPECT_EQ(other->convertPointFromScreen({410, 520}), (Point{10, 20}));
    // Making one panel key takes the key state from the other. Ordering it out below ends both its
    // visibility and its key state.
    other->makeKeyAndOrderFront();
    EXPECT_TRUE(other->isKeyWindow());
    EXPECT_FALSE(panel_->isKeyWindow());
    other->orderOut();
    EXPECT_FALSE(other->isVisible());
    EXPECT_FALSE(other->isKeyWindow());

    panel_->makeFirstResponder(nullptr);
    EXPECT_EQ(panel_->firstResponder(), nullptr);
}

TEST_F(WidgetsTest, ButtonStateAndAction) {
    auto button = toolkit_->createButton("撤销（Ctrl+Z）");
    int clicks = 0;
    // Adding the tag rather than 1 shows that the action receives the button that was clicked: one
    // click gives 3.
    button->setAction([&](Button& b) { clicks += int(b.tag()); });
    button->setTag(3);
    button->performClick();
    EXPECT_EQ(clicks, 3);
    button->setEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    // A disabled button ignores even a click made from code, so the sum stays at 3.
    button->performClick();
    EXPECT_EQ(clicks, 3);

    button->setAccessibilityValue(true);
    EXPECT_EQ(button->accessibilityValue(), std::optional<bool>(true));
    button->setToolTip("撤销（Ctrl+Z）");
    EXPECT_EQ(button->toolTip(), "撤销（Ctrl+Z）");
    button->setFixedSize({28, 28});
    // The fixed size wins over the width the long title would need.
    EXPECT_EQ(button->fittingSize(), (Size{28, 28}));
}

TEST_F(WidgetsTest, SymbolsExistForEveryToolbarAndTrayName) {
    const char* names[] = {"viewfinder", "cursorarrow", "rectangle", "circle", "arrow.up.right", "pencil",
                           "textformat", "checkerboard.rectangle", "circle.inset.filled", "arrow.uturn.backward",
                           "arrow.uturn.forward", "link", "xmark", "pin"};
    for (const char* name : names) {
        auto button = toolkit_->createButton("撤销");
        button->setBordered(false);
        button->setFixedSize({28, 28});
        // Pure green, so the pixel checks below can tell the tint from an icon drawn in its own or
        // a default colour.
        button->setContentTintColor(Color::srgb(0, 1, 0));
        ASSERT_TRUE(button->setSymbolImage(name, "撤销")) << name;
        EXPECT_TRUE(button->showsImage());
        // The icon is drawn in the tint, inside the button.
        const std::optional<Image> image = in::render(*button);
        ASSERT_TRUE(image) << name;
        int ink = 0;
        for (std::uint32_t y = 0; y < image->height(); ++y)
            for (std::uint32_t x = 0; x < image->width(); ++x) {
                const Image::Rgba p = image->pixel(x, y);
                // Judges only the mostly opaque pixels; the faint ones along smoothed edges are
                // skipped.
                if (p.a > 128) {
                    ++ink;
                    EXPECT_GT(p.g, 200) << name;
                    EXPECT_LT(p.r, 60) << name;
                }
            }
        // The lower bound rules out a blank icon, the upper one, half of 28 * 28 = 392 pixels, a
        // solid block in place of a drawing.
        EXPECT_GT(ink, 20) << name;
        EXPECT_LT(ink, 28 * 28 / 2) << name;
    }
    auto button = toolkit_->createButton("撤销");
    // An unknown name is reported through the return value, and the button doesn't switch to
    // showing an image.
    EXPECT_FALSE(button->setSymbolImage("no.such.symbol", "撤销"));
    EXPECT_FALSE(button->showsImage());
}

TEST_F(WidgetsTest, ButtonPaintsLayerBackgroundAndTitleInTint) {
    auto button = toolkit_->createButton("✓ 复制");
    button->setBordered(false);
    button->setFixedSize({51, 28});
    button->setCornerRadius(4);
    button->setLayerBackgroundColor(Color::grey(1, 1));
    button->setContentTintColor(Color::srgb(0, 0, 1));
    button->setFont({13, FontWeight::Semibold, false});
    const std::optional<Image> image = in::render(*button);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(0, 0).a, 0);                                   // rounded corner
    // Halfway down the left side, row 14 of 28, is clear of the rounded corners, and column 2 lies
    // left of the title, so this is pure background.
    EXPECT_EQ(image->pixel(2, 14), (Image::Rgba{255, 255, 255, 255}));    // background
    // One clearly blue pixel on the middle row is enough, which keeps the test independent of the
    // exact glyph shapes. The white background can't pass, since its red is 255.
    bool blueInk = false;
    for (std::uint32_t x = 0; x < image->width(); ++x) {
        const Image::Rgba p = image->pixel(x, 14);
        blueInk = blueInk || (p.b > 200 && p.r < 100);
    }
    EXPECT_TRUE(blueInk);
}

TEST_F(WidgetsTest, ImageViewShowsItsImageStretched) {
    std::optional<Image> picture = Image::create(2, 1, PixelFormat::Xrgb32);
    ASSERT_TRUE(picture);
    // Each pixel is one 32-bit word with red in bits 16 to 23 and blue in the lowest byte: the
    // left pixel is red, the right one blue.
    reinterpret_cast<std::uint32_t*>(picture->mutableRow(0))[0] = 0xffff0000u;
    reinterpret_cast<std::uint32_t*>(picture->mutableRow(0))[1] = 0xff0000ffu;
    auto view = toolkit_->createImageView({0, 0, 40, 10});
    view->setImage(*picture, {40, 10});
    const std::optional<Image> image = in::render(*view);
    ASSERT_TRUE(image);
    // Each source pixel is stretched over 20 columns. Columns 1 and 38 are near the outer edges,
    // away from the seam in the middle where scaling could blend the colours.
    EXPECT_EQ(image->pixel(1, 5), (Image::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(image->pixel(38, 5), (Image::Rgba{0, 0, 255, 255}));
}

TEST_F(WidgetsTest, CursorIsProgramWide) {
    // Two different cursors are set in turn, so a getter that merely returned a fixed value would
    // fail one of the checks.
    toolkit_->setCursor(Cursor::Crosshair);
    EXPECT_EQ(toolkit_->currentCursor(), Cursor::Crosshair);
    toolkit_->setCursor(Cursor::OpenHand);
    EXPECT_EQ(toolkit_->currentCursor(), Cursor::OpenHand);
    // Another toolkit object sees the same cursor: there is one per program.
    EXPECT_EQ(qt::createToolkit()->currentCursor(), Cursor::OpenHand);
}

}  // namespace
}  // namespace korvani
