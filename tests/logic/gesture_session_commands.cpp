// The session's keys, toolbar clicks, text, history and deliveries, and the rules
// checked after every step.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "logic/gesture_session.h"
#include "platform/png.h"

namespace korvani::test {
namespace {

using detail::fakeView;
using detail::text;

// Coordinates come out of moves and clamps with the rounding noise of doubles.
constexpr double kNoise = 1e-9;

// A mark as plain values, to tell whether a mark came back as it went.
struct MarkValues {
    std::int64_t tool;
    Point start, end;
    std::optional<Color> color;
    std::vector<Point> stroke;
    std::optional<std::string> text;
    // Compares member by member with exact doubles, so a mark that comes back even slightly
    // shifted counts as different.
    friend bool operator==(const MarkValues&, const MarkValues&) = default;
};

// Copies the marks out, because undo and redo may move or destroy the objects behind the pointers.
// Of a stroke only the points are kept, and a missing stroke equals an empty one.
std::vector<MarkValues> values(const std::vector<std::unique_ptr<Mark>>& marks) {
    std::vector<MarkValues> out;
    for (const auto& m : marks) {
        MarkValues v{m->tool, m->start, m->end, m->color, {}, m->text};
        if (m->stroke)
            for (const Path::Element& e : m->stroke->elements()) v.stroke.push_back(e.p);
        out.push_back(std::move(v));
    }
    return out;
}

// `r` in pixels of a picture of `pixels` shown over `bounds`, when every edge is on
// a whole pixel (as the overlay itself tells it).
std::optional<Rect> onWholePixels(const Rect& r, Size pixels, const Rect& bounds) {
    // Pixels per point on each axis. A picture 2880 wide over bounds of 1440 gives 2, so a
    // selection at x 10.5 with width 20 has its edges at 21 and 61 and yields x 21, width 40. An
    // edge at 10.3 lands on 20.6, which is 0.4 off and is refused by any tolerance smaller than
    // that.
    const double sx = pixels.width / bounds.width, sy = pixels.height / bounds.height;
    const double edges[] = {r.minX() * sx, r.maxX() * sx, r.minY() * sy, r.maxY() * sy};
    double whole[4];
    for (int i = 0; i < 4; ++i) {
        whole[i] = std::round(edges[i]);
        if (std::abs(edges[i] - whole[i]) >= kPixelGridTolerance) return std::nullopt;
    }
    return Rect{whole[0], whole[2], whole[1] - whole[0], whole[3] - whole[2]};
}

// Nothing means the file could not be opened; an empty file gives an empty vector instead.
std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Sends a key to the overlay with the focus. Keys that can confirm the selection go through
// exporting(), which compares what was delivered; the rest are delivered directly.
void GestureSession::key(Key k, Modifiers modifiers) {
    std::optional<Target> t = keyOverlay();
    const KeyEvent event{k, modifiers};
    if (!t) {
        note("key " + describe(KeyCombination{k, modifiers}) + " with no overlay holding the keys");
        return;
    }
    SelectionView& view = *t->view;
    const bool typing = view._textField != nullptr;
    note("key " + describe(KeyCombination{k, modifiers}) + (typing ? " while typing" : ""));
    // As the window delivers it: shortcuts first, then the field being typed in takes
    // Return and Escape, else the view.
    const auto deliver = [&] {
        fake::FakeView& v = fakeView(view);
        // A shortcut the view accepts ends the delivery, so the same key never reaches the field
        // or sendKeyDown() as well.
        if (v.sendKeyEquivalent(event)) return;
        if (fake::FakeTextField* field = fake::asFake(view._textField.get())) {
            if (k == Key::Return || k == Key::KeypadEnter) field->sendCommand(TextCommand::InsertNewline);
            if (k == Key::Escape) field->sendCommand(TextCommand::CancelOperation);
            return;
        }
        v.sendKeyDown(event);
    };
    // Modifiers outside this mask are dropped before comparing, so they do not keep a copy or save
    // key from being recognised.
    const Modifiers shortcut = modifiers & kShortcutModifiers;
    if (k == Key::Return || k == Key::KeypadEnter) {
        // While typing, Return goes to the field, so a copy may follow but is not demanded.
        exporting(*t, kExportCopy, !typing, deliver);
    } else if (k == Key::C && shortcut == Modifiers::Ctrl) {
        exporting(*t, kExportCopy, !typing, deliver);
    } else if (k == Key::C && shortcut == (Modifiers::Ctrl | Modifiers::Shift)) {
        exporting(*t, kExportCopyPath, !typing, deliver);
    } else if (k == Key::S && shortcut == Modifiers::Ctrl) {
        exporting(*t, kExportSave, true, deliver);
    } else if (k == Key::Escape) {
        const std::uint64_t generation = app_->generation;
        deliver();
        // While typing, Escape is the field's, and the capture may stay open. Otherwise the
        // capture must be over; the generation is compared too, so that a new capture is not taken
        // for the old one.
        if (!typing && app_->selecting && app_->generation == generation) broken_ = "Escape left the capture open";
    } else {
        deliver();
    }
}

// Falls back to a press when there is no selection or its toolbar is hidden, so the step still
// does something.
void GestureSession::clickButton(std::size_t index) {
    std::optional<Target> t = selectingOverlay();
    if (!t || t->view->_toolbar->isHidden()) return press(randomTarget());
    SelectionView& view = *t->view;
    // The bar's buttons by what they do, not where they sit.
    const auto titled = [&](const char* prefix) -> Button* {
        // Matches only the start of the tooltip, so whatever follows it may vary.
        for (const auto& b : view._barButtons)
            if (b->toolTip().rfind(prefix, 0) == 0) return b.get();
        return nullptr;
    };
    Button* button = nullptr;
    int kind = -1;
    // Tool buttons are tested first, so the numbers from 7 up mean what is written here only while
    // there are exactly seven tools.
    if (index < view._toolButtons.size()) {
        button = view._toolButtons[index];
    } else if (index == 7) {
        button = view._colorButton;
    } else if (index == 8) {
        button = view._undo;
    } else if (index == 9) {
        button = view._redo;
    } else if (index == 10) {
        button = titled("复制临时图片路径"), kind = kExportCopyPath;
    } else if (index == 11) {
        // The kind stays -1, as cancel delivers nothing; the check after the click covers it.
        button = titled("取消");
    } else if (index == 12) {
        button = titled("保存到"), kind = kExportSave;
    } else {
        // The opening bracket belongs to the prefix: without it the search could also match the
        // button that copies the file path, whose tooltip begins with the same word.
        button = titled("复制（"), kind = kExportCopy;
    }
    if (!button) {
        broken_ = "the toolbar has no button " + std::to_string(index);
        return;
    }
    note("click " + button->toolTip());
    const auto click = [&] { fake::asFake(button)->performClick(); };
    // Unlike a key press, a click must deliver even while a text field is open.
    if (kind >= 0) return exporting(*t, kind, true, click);
    const std::uint64_t generation = app_->generation;
    click();
    if (index == 11 && app_->selecting && app_->generation == generation) broken_ = "cancel left the capture open";
}

// Replaces the field's whole text, then in 40 percent of cases ends the typing: 32 percent with
// Return and 8 with cancel. Otherwise the field stays open, so that later steps meet it half
// finished.
void GestureSession::typeText() {
    std::optional<Target> t = selectingOverlay();
    fake::FakeTextField* field = t ? fake::asFake(t->view->_textField.get()) : nullptr;
    if (!field) return hover(randomTarget());
    static const std::vector<std::string> texts{
        "", "a", "标注", "第二行\n之后", "emoji 🙂 and ümlauts", "\t", std::string(300, 'w'),
        "很长的一段说明文字，超过了输入框的宽度",
    };
    const std::string& s = rng_.pick(texts);
    field->setStringValue(s);
    field->setMarkedText(rng_.chance(0.1));
    // The size is in bytes, not characters: 标注 counts as 6 in UTF-8.
    note("type " + std::to_string(s.size()) + " bytes" + (field->hasMarkedText() ? ", composing" : ""));
    if (rng_.chance(0.4)) {
        note("Return in the field");
        field->sendCommand(rng_.chance(0.8) ? TextCommand::InsertNewline : TextCommand::CancelOperation);
    }
}

// Undoes n marks and redoes them, comparing the lists by value. With marks A, B, C and n = 2, only
// A may remain after the undos, and A, B, C must be back after the redos.
void GestureSession::undoThenRedo() {
    std::optional<Target> t = selectingOverlay();
    if (!t) t = keyOverlay();
    if (!t || t->view->_marks.empty()) return drawOverlays();
    SelectionView& view = *t->view;
    if (fake::FakeTextField* field = fake::asFake(view._textField.get())) {
        // The buttons would commit it first; settled here, the history holds still.
        field->setMarkedText(false);
        field->sendCommand(TextCommand::InsertNewline);
        // Settling the field can change the list, and n below needs at least one mark to choose
        // from.
        if (view._marks.empty()) return;
    }
    // The redo list is recorded too: a full round trip must leave it as it was, neither longer nor
    // shorter.
    const std::vector<MarkValues> marks = values(view._marks), undone = values(view._undone);
    const std::size_t n = std::size_t(rng_.between(1, std::int64_t(marks.size())));
    std::optional<Target> key = keyOverlay();
    // Keys work only if this very overlay has the focus. If it does and the toolbar is hidden,
    // keys are always used.
    const bool byKeys = key && key->view == &view && (view._toolbar->isHidden() || rng_.chance(0.5));
    note(std::to_string(n) + " undos, then as many redos, " + (byKeys ? "by keys" : "by buttons"));
    // Inside this method the name hides GestureSession::press().
    const auto press = [&](bool redo) {
        if (byKeys) {
            fakeView(view).sendKeyEquivalent({Key::Z, redo ? Modifiers::Ctrl | Modifiers::Shift : Modifiers::Ctrl});
        } else {
            fake::asFake(redo ? view._redo : view._undo)->performClick();
        }
    };
    // Changes to drawn marks (moves, recolours, removals) are steps of their own, so
    // only a history of drawn marks alone says which marks n undos leave.
    const bool drawnOnly = !view._edits.canUndo();
    for (std::size_t i = 0; i < n; ++i) press(false);
    const std::vector<MarkValues> kept(marks.begin(), marks.end() - std::ptrdiff_t(n));
    // When changes to drawn marks are in the history, this halfway check is skipped and only the
    // round trip is tested.
    if (drawnOnly && values(view._marks) != kept) {
        broken_ = std::to_string(n) + " undos did not take back the last " + std::to_string(n) + " marks";
        return;
    }
    for (std::size_t i = 0; i < n; ++i) press(true);
    if (values(view._marks) != marks || values(view._undone) != undone)
        broken_ = "undo then redo did not restore the marks";
}

// Nothing is compared here. The contexts come from graphics_, so a bad coordinate is recorded
// there and brokenRule() reports it after the step.
void GestureSession::drawOverlays() {
    if (!app_->panels) return;
    note("the overlays are drawn");
    for (const auto& panel : *app_->panels) {
        SelectionView& view = *panel->overlayView();
        const Rect b = view.view().bounds();
        // Bounds may be fractional, so the size is rounded up: 1440.5 points give 1441 pixels.
        std::unique_ptr<BitmapContext> context =
            graphics_.createBitmapContext(std::uint32_t(std::ceil(b.width)), std::uint32_t(std::ceil(b.height)));
        fakeView(view).draw(*context);
    }
}

// Records what the selection should yield, runs the action, then looks for the result on the
// pasteboard or on disk. Everything about the view is read before the action, which may end the
// capture and clear the selection.
void GestureSession::exporting(const Target& target, int kind, bool mustDeliver, const std::function<void()>& action) {
    const SelectionView& view = *target.view;
    const std::optional<Rect> expected =
        isEmpty(view._selection) ? std::nullopt : onWholePixels(view._selection, view._pixels, view.view().bounds());
    const int writes = fake_.pasteboard().writeCount();
    std::string savePath;
    // Without a selection on whole pixels no answer is prepared and the dialog is not checked
    // afterwards.
    if (kind == kExportSave && expected) {
        if (rng_.chance(0.3)) {
            // savePath stays empty here, which later means that no file is expected.
            fake_.dialogs().cancelSavePanel();
        } else {
            // The counter gives each save a new name, so a file from an earlier save cannot pass
            // for this one.
            savePath = folder_ + "/saved-" + std::to_string(++saves_) + ".png";
            fake_.dialogs().answerSavePanel(savePath);
        }
        if (rng_.chance(0.2)) {
            note("the displays will change while the save dialog is open");
            // The change runs inside action(), between the dialog opening and its answer. The
            // capture ends there, yet a confirmed save must still write its file.
            fake_.dialogs().duringNextDialog([this] { changeDisplays(); });
        }
    }
    const bool wasOpen = app_->selecting;
    const std::uint64_t generation = app_->generation;
    action();
    // changeDisplays() may have set a rule during the action; the checks below would overwrite it.
    if (broken_) return;

    const auto check = [&](std::optional<std::vector<std::uint8_t>> png, const char* where) {
        if (!expected) {
            broken_ = std::string("a picture went to ") + where + " with no selection";
            return;
        }
        // A missing file, absent clipboard data and bytes that do not decode all end in the same
        // message.
        std::optional<Image> image = png ? decodePNG(*png) : std::nullopt;
        if (!image) {
            broken_ = std::string("no PNG in ") + where;
            return;
        }
        // Exact comparison works because the expected size was rounded to whole pixels: 100 by 50
        // points at two pixels per point must give 200 by 100.
        if (double(image->width()) != expected->width || double(image->height()) != expected->height) {
            broken_ = std::string("the picture in ") + where + " is " + std::to_string(image->width()) + "x" +
                      std::to_string(image->height()) + ", the selection " + text(*expected) + " in pixels";
        }
    };
    if (fake_.pasteboard().writeCount() != writes) {
        if (kind == kExportCopyPath) {
            // For this kind the pasteboard holds a path as text; the picture is read from that
            // file, which is then removed so that long sessions leave none behind.
            const std::optional<std::string> path = fake_.pasteboard().string();
            check(path ? readFile(*path) : std::nullopt, "the stored file");
            if (path) std::filesystem::remove(*path);
        } else {
            check(fake_.pasteboard().data(PasteboardType::PNG), "the clipboard");
        }
        if (!broken_ && app_->selecting && app_->generation == generation) broken_ = "a copy left the capture open";
    } else if (mustDeliver && expected && kind != kExportSave && wasOpen) {
        // Demanded only if the capture was open and the selection lay on whole pixels. Saves are
        // excluded, as they do not show in the pasteboard's write count and are checked below.
        broken_ = "a copy of a selection delivered nothing";
    }
    if (kind == kExportSave && expected) {
        // The answer queued above must have been used up; one left over means that no dialog asked
        // for it.
        if (fake_.dialogs().unusedAnswers() != 0) broken_ = "the save dialog did not open";
        if (!savePath.empty()) {
            if (!std::filesystem::exists(savePath)) {
                broken_ = "the confirmed save wrote no file";
            } else {
                check(readFile(savePath), "the saved file");
                std::filesystem::remove(savePath);
            }
        }
    }
}

// Only reads state, so it can run after any step. Drawings and alerts are judged first because
// they count even when no capture is open; the rest needs panels.
std::optional<std::string> GestureSession::brokenRule() {
    if (graphics_.nonFinite) return "drawn with " + *graphics_.nonFinite;
    if (!fake_.dialogs().alerts().empty()) return "an alert: " + fake_.dialogs().alerts().back().informativeText;
    if (!app_->panels) return std::nullopt;
    // Must come before the loop, which uses one index for both lists.
    if (app_->panels->size() != covered_.size()) return "the overlays no longer match the displays";
    const SelectionView* holder = nullptr;
    for (std::size_t i = 0; i < covered_.size(); ++i) {
        const SelectionView& view = *(*app_->panels)[i]->overlayView();
        const std::string where = " on " + text(covered_[i]);
        const Rect b = view.view().bounds();
        const Rect& s = view._selection;
        if (!isEmpty(s)) {
            if (holder) return "selections on two displays at once";
            holder = &view;
            // The margin lets through rounding noise such as -1e-12, but no real overhang.
            if (s.minX() < -kNoise || s.minY() < -kNoise || s.maxX() > b.width + kNoise || s.maxY() > b.height + kNoise)
                return "the selection " + text(s) + " leaves its display" + where;
            // The grid test is computed here independently, then the view's own pixelRect() must
            // agree with it exactly.
            const std::optional<Rect> pixels = onWholePixels(s, view._pixels, b);
            if (!pixels) {
                const double sx = view._pixels.width / b.width, sy = view._pixels.height / b.height;
                return "the selection " + text(s) + " is not on whole pixels" + where + ": in pixels " +
                       text(Rect{s.x * sx, s.y * sy, s.width * sx, s.height * sy});
            }
            if (view.pixelRect(s) != *pixels)
                return "the selection " + text(s) + " is exported as " + text(view.pixelRect(s)) + ", not " +
                       text(*pixels) + where;
        }
        // Judged only between gestures, as the toolbar may be hidden while one is running.
        if (view._gesture == kGestureIdle && view._toolbar->isHidden() != isEmpty(s))
            return std::string("the toolbar is ") + (view._toolbar->isHidden() ? "hidden" : "shown") +
                   " with the selection " + text(s) + where;
        // Something to undo: a drawn mark, or a change made to one.
        const bool undoable = !view._marks.empty() || view._edits.canUndo();
        // Two histories feed each button, the marks themselves and the changes made to them, so
        // either one alone must enable it.
        const bool redoable = !view._undone.empty() || view._edits.canRedo();
        if (view._undo->isEnabled() != undoable) return "the undo button does not show the history" + where;
        if (view._redo->isEnabled() != redoable) return "the redo button does not show the history" + where;
    }
    return std::nullopt;
}

}  // namespace korvani::test
