#pragma once
// The interactive layer of one overlay: selection, hover, gesture, marks with their
// undo history, tool and colour, the text being typed and the floating toolbar.
// Coordinates are the view's flipped points (origin top-left, y down) except
// _pixels. Split by concern: state and geometry here and in selection_view.cpp,
// pointer hover and cursors in hover.cpp, changing marks already drawn in
// mark_editing.cpp, the loupe and its colour in loupe.cpp, the arrow keys in
// keyboard.cpp.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "annotate/export_ahead.h"
#include "annotate/mark.h"
#include "annotate/mark_geometry.h"
#include "annotate/mark_history.h"
#include "platform/color.h"
#include "platform/geometry.h"
#include "platform/image.h"
#include "platform/platform.h"
#include "platform/text_recognition.h"
#include "platform/widgets.h"

namespace korvani {

// Window rectangles of one display in view coordinates, front-most first.
using WindowRectList = std::vector<Rect>;
using PNGData = std::vector<std::uint8_t>;

// What the user asked for when an overlay finishes.
enum ExportKind : int {
    kExportCancel = 0,
    kExportCopy = 1,
    kExportSave = 2,
    kExportCopyPath = 3,
};

enum Gesture : std::uint64_t {
    kGestureIdle = 0,
    kGesturePressed = 1,
    kGestureDrawing = 2,
    kGestureMoving = 3,
    kGestureResizing = 4,
    kGestureAnnotating = 5,
    // The picked mark is being moved (_grip Body) or reshaped by a handle.
    kGestureEditingMark = 6,
};

// Selection edges under a point; a horizontal and a vertical bit together are a corner.
enum EdgeMask : std::uint64_t {
    kEdgeNone = 0,
    kEdgeLeft = 1,
    kEdgeRight = 2,
    kEdgeTop = 4,
    kEdgeBottom = 8,
};

// Travel (in points) below which a press is still a click: outside the selection it
// selects a window, on a mark with no tool it picks the mark.
inline constexpr double kClickTravel = 3;
// How near (in points) a point must be to a selection edge to grab it.
inline constexpr double kEdgeGrabDistance = 5;
// Within this part of a pixel of a whole pixel a scaled coordinate is taken as lying
// on it: far above the rounding noise of doubles, far below anything a pointer means.
inline constexpr double kPixelGridTolerance = 1e-3;
// Gap between the selection and the toolbar.
inline constexpr double kToolbarGap = 7;
// How far (in points) a mark's paint reaches beyond the points that define it: the
// arrow's head and half the line width, with room for smoothing.
inline constexpr double kMarkMargin = 10;

// How long the selection and marks stay the same before their PNG is encoded ahead:
// longer than the pauses within one adjustment, short enough that with the encode of
// a 4K photo (40 to 150 ms) the bytes are ready 300 ms after the user stopped.
inline constexpr Milliseconds kExportAheadStillness{150};

// The annotation palette and the names its tooltip shows, indexed alike.
inline constexpr std::array<Color, 6> kAnnotationColors{
    Color::srgb(1, 0.23, 0.18, 1), Color::srgb(1, 0.81, 0.15, 1), Color::srgb(0.18, 0.79, 0.42, 1),
    Color::srgb(0.18, 0.58, 1, 1), Color::white(),                Color::black(),
};
inline constexpr std::array<const char*, 6> kAnnotationColorNames{"红", "黄", "绿", "蓝", "白", "黑"};

// A device pixel of the frozen picture, counted from its top-left.
struct PixelPoint {
    std::int64_t x = 0, y = 0;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// What the loupe shows, enough to tell when it must be drawn again.
struct LoupeReading {
    Rect frame;         // in view points, its corner on a whole device pixel
    PixelPoint centre;  // the pixel it magnifies in its middle
    Size made;          // pixels of the selection being made; zero for none
    friend bool operator==(const LoupeReading&, const LoupeReading&) = default;
};

// Which way the history keys go: "," to the capture before, "." to the one after.
enum class HistoryStep { Older, Newer };

// How a copied colour is written: "#1A2B3C", or "26, 43, 60".
enum class ColorFormat { Hex, Components };

class SelectionView : public ViewDelegate, public TextFieldDelegate {
public:
    using FinishCallback = std::function<void(int kind, std::optional<PNGData> png)>;
    using BeganSelectionCallback = std::function<void(SelectionView& view)>;
    // A key about the pointer (C, or an arrow before a selection exists) pressed on
    // this overlay while the pointer is over another display's: the controller hands
    // it to that overlay's pointerKey. True when it was used there.
    using PointerKeyCallback = std::function<bool(const KeyEvent& key)>;
    // The selection is to stay on the screen as a pin (F3, the pin button).
    using PinCallback = std::function<void(SelectionView& view)>;
    // "," or "." pressed: the controller shows another capture of the history.
    using HistoryStepCallback = std::function<void(HistoryStep step)>;

    // None when the platform cannot make the view. `frame` is (0, 0, display size).
    [[nodiscard]] static std::unique_ptr<SelectionView> initWithFrame(Platform& platform, const Rect& frame,
                                                                      Image image, WindowRectList windows);
    ~SelectionView() override;
    SelectionView(const SelectionView&) = delete;
    SelectionView& operator=(const SelectionView&) = delete;

    // The platform view this object drives; the controller adds it to the panel.
    [[nodiscard]] View& view() { return *view_; }
    [[nodiscard]] const View& view() const { return *view_; }

    // Queries.
    [[nodiscard]] Rect windowAt(Point p) const;
    [[nodiscard]] std::uint64_t edgesAt(Point p) const;
    [[nodiscard]] Point localPoint(const MouseEvent& event) const;
    [[nodiscard]] Rect pixelRect(const Rect& r) const;

    // State upkeep.
    void refresh();
    void syncTools();
    void finishText(bool commit);
    void clearSelection();

    // Hover.
    void updateTrackingAreas() override;
    void updateHover(Point p);
    void highlightUnderPointer();
    // The windows of this display, which come after the overlay is up; the window
    // under a pointer that has not started anything yet is highlighted at once.
    void setWindows(WindowRectList windows);
    void mouseEntered(const MouseEvent& event) override;
    void mouseMoved(const MouseEvent& event) override;
    void mouseExited(const MouseEvent& event) override;
    // Notes where the pointer is (off this view when `p` is outside it) and answers the
    // point that stands for it: the pixel the arrow keys placed it on while it has not
    // moved since, else `p` itself.
    Point pointerAt(Point p);
    [[nodiscard]] bool pointerIsOver() const { return _pointer.has_value(); }

    // Loupe and colour (loupe.cpp).
    [[nodiscard]] std::optional<PixelPoint> pixelUnder(Point p) const;
    // The top-left corner of a pixel, in view points.
    [[nodiscard]] Point pointOfPixel(PixelPoint pixel) const;
    // A rectangle of whole pixels in view points.
    [[nodiscard]] Rect pointsOfPixels(const Rect& pixels) const;
    // None while no loupe is shown.
    [[nodiscard]] std::optional<LoupeReading> loupe() const;
    void drawLoupe(GraphicsContext& context, const LoupeReading& loupe) const;
    // Puts the colour of the loupe's centre on the pasteboard and says so in the
    // loupe; false when no loupe is shown.
    bool copyColor(ColorFormat format);
    // Shows `text` in place of the loupe's hint for a moment.
    void showNotice(std::string text, bool failed);

    // The arrow keys and C (keyboard.cpp): true when the key was used.
    bool precisionKey(const KeyEvent& event);
    // C, and the arrows before a selection exists, with the pointer over this view.
    bool pointerKey(const KeyEvent& event);
    bool selectionKey(const KeyEvent& event);
    // Remembers a pixel the keys left the real pointer on.
    void noteRest(std::optional<PixelPoint> rest);
    // "," and "." while no text is typed.
    bool historyKey(const KeyEvent& event);

    // A capture of the history shown again (recorded_state.cpp): its selection, its
    // marks (oldest first, as if just drawn: undo takes them off one by one) and its
    // colour.
    void showRecorded(const Rect& selection, const std::vector<Mark>& marks, std::uint64_t colorIndex);

    // Text entry (text_entry.cpp).
    void beginTextAt(Point p);
    // Opens the field at `frame` in `color`, holding `text`; false when no field can be made.
    bool openTextField(const Rect& frame, Color color, const std::string& text = {});
    bool doCommandBySelector(TextField& field, TextCommand command) override;

    // Commands and keys (commands.cpp). Keyboard, pointer and toolbar reach the same
    // operations; none of them looks at who sent it.
    void undoMark();
    void redoMark();
    void copySelection();
    void copyPath();
    void saveSelection();
    void cancelOperation();
    void exportSelection(int kind);
    void pinSelection();
    // Puts back a selection with its marks, as a pin being edited again left them.
    void restoreSelection(const Rect& selection, const std::vector<Mark>& marks, std::optional<Image> mosaic);
    // What the PNG of the selection would be made of now.
    [[nodiscard]] ExportInputs exportInputs() const;
    // Hands the inputs to the encode ahead after anything that may have changed them.
    void noteExportInputs();
    bool keyDown(const KeyEvent& event) override;
    bool performKeyEquivalent(const KeyEvent& event) override;
    void rightMouseDown(const MouseEvent& event) override;

    // Pointer gestures (gestures.cpp).
    void mouseDown(const MouseEvent& event) override;
    void mouseDragged(const MouseEvent& event) override;
    void mouseUp(const MouseEvent& event) override;

    // Drawing (drawing.cpp).
    void drawRect(GraphicsContext& context, const Rect& dirty) override;
    void drawLabel(GraphicsContext& context, const std::string& text, Point point,
                   Color color = Color::white()) const;
    // Asks for a redraw of the parts whose look changed since the last request
    // (selection, hover, gesture and the mark being drawn), not the whole view.
    void redisplayChanges();
    // What the overlay shows over the dimmed picture, in outline: enough to tell
    // which parts of the view a change touches.
    struct Furniture {
        Rect highlight;
        bool selected = false;
        bool handles = false;
        bool hint = false;
        Rect draft;  // covers the mark being drawn; zero when none is drawn
        Rect picked;  // covers the picked mark and its handles; zero when none is picked
        bool pickedHandles = false;
        std::optional<LoupeReading> loupe;
        std::string notice;
        std::string textNotice;  // over the selection; empty when none is shown
        friend bool operator==(const Furniture&, const Furniture&) = default;
    };
    [[nodiscard]] Furniture furniture() const;
    // The parts of the view that look different between two states, within the view.
    [[nodiscard]] std::vector<Rect> changedAreas(const Furniture& before, const Furniture& after) const;

    // Changing marks already drawn (mark_editing.cpp). A mark is picked by a click on it
    // with no tool chosen, or with the rectangle, ellipse, arrow or mosaic tool on a mark
    // of that tool, where a click draws nothing; a press on a mark not picked does what
    // it always did. The picked mark, while no tool or its own is chosen, shows handles,
    // moves and reshapes by dragging, takes the next colour, goes with Delete, and a
    // picked text is typed again after a double click. Each change is one undo step.
    [[nodiscard]] Size textExtent(const Mark& mark) const;
    // The front-most mark under `p` inside the selection, of any kind when `tool` is
    // kToolAdjust, else of that kind.
    [[nodiscard]] std::optional<std::size_t> markAt(Point p, std::int64_t tool) const;
    // The picked mark while the chosen tool lets it be changed; none otherwise.
    [[nodiscard]] Mark* pickedMark() const;
    void pickMark(std::optional<std::size_t> index);
    // A press that takes hold of the picked mark; false leaves it to the gestures of the
    // selection and of drawing, noting the mark a click with no tool would pick. Run by
    // mouseDown once the anchor is set.
    bool pressOnMarks(int clickCount);
    // The mark the press ending at `release` (clamped into the view) picks: one that
    // moved the selection by less than a click's travel, or a shape that was dropped
    // for having no extent. Run by mouseUp before the gesture ends.
    [[nodiscard]] std::optional<std::size_t> clickedMark(Point release) const;
    void beginMarkGesture(MarkGrip grip);
    void dragMark(Point p);
    void releaseMark();
    bool removePickedMark();
    void recolorPickedMark();
    // Opens the text entry over a text mark, holding its text (text_entry.cpp).
    void retypeMark(std::size_t index);
    // The end of typing a mark again: its text replaced (or the mark removed when the
    // text was emptied) as one step, or left as it was.
    void finishRetyping(bool commit, const std::string& text);
    // A newly drawn or typed mark joins the list; what was undone cannot come back.
    void commitMark(std::unique_ptr<Mark> mark);
    void forgetRedo();
    // What the picked mark and its handles cover; zero when no mark is picked.
    [[nodiscard]] Rect pickedArea() const;
    void drawPickedHandles(GraphicsContext& context) const;

    // Copying the text in the selection (text_copy.cpp): the selection's picture as it
    // would be exported, marks and all, is read on a background thread and the text
    // goes on the pasteboard; the overlay stays, and a notice over the selection says
    // how it went. A press while a reading runs does nothing.
    void copyText();
    [[nodiscard]] bool readingText() const { return _readingText; }
    // The answer of the reading numbered `serial`, on the main thread.
    void textRead(std::uint64_t serial, const RecognizedText& result);
    // Shows `text` over the selection: for a moment, or until the next notice when
    // `lasting` (while a reading runs).
    void showTextNotice(std::string text, bool failed, bool lasting = false);

    // Toolbar (toolbar.cpp): fills _toolbar and _barButtons; run by the constructor.
    void buildToolbar();
    Button& toolButton(const std::string& title, const char* symbolName, std::function<void()> action);
    void chooseTool(Button& sender);
    void nextColor();

    // Callbacks, copied when assigned.
    [[nodiscard]] FinishCallback finish() const { return _finish; }
    void setFinish(FinishCallback callback) { _finish = std::move(callback); }
    [[nodiscard]] BeganSelectionCallback beganSelection() const { return _beganSelection; }
    void setBeganSelection(BeganSelectionCallback callback) { _beganSelection = std::move(callback); }
    [[nodiscard]] PointerKeyCallback pointerKeyElsewhere() const { return _pointerKeyElsewhere; }
    void setPointerKeyElsewhere(PointerKeyCallback callback) { _pointerKeyElsewhere = std::move(callback); }
    // Whether the capture this overlay shows is still open: text read after it ended
    // is dropped. Without one, the overlay's own life decides.
    using StillOpenCallback = std::function<bool()>;
    void setStillOpen(StillOpenCallback callback) { _stillOpen = std::move(callback); }
    void setPin(PinCallback callback) { _pin = std::move(callback); }
    void setHistoryStep(HistoryStepCallback callback) { _historyStep = std::move(callback); }

    // The state below is plain data shared by the overlay's concerns (gestures,
    // commands, text entry, drawing, toolbar); main thread only.
    Size _pixels;
    Image _frozen;
    std::vector<std::unique_ptr<Mark>> _marks;
    std::vector<std::unique_ptr<Mark>> _undone;
    std::unique_ptr<Mark> _draft;
    // The changes made to marks in _marks, interleaved with their adding and undoing.
    MarkEdits _edits;
    // The picked mark, by its place in _marks.
    std::optional<std::size_t> _picked;
    // The picked mark as the press of a mark gesture found it; drags are reckoned from it.
    std::unique_ptr<Mark> _pickedBefore;
    MarkGrip _grip = MarkGrip::None;
    // The mark under a press with no tool, picked if the press ends as a click.
    std::optional<std::size_t> _pickOnRelease;
    // The picked mark the last press took hold of, if it did.
    std::optional<std::size_t> _heldByPress;
    // The text mark being typed again in _textField, by its place in _marks; hidden meanwhile.
    std::optional<std::size_t> _retyping;
    std::optional<Image> _mosaic;
    std::int64_t _tool = kToolAdjust;
    std::vector<Button*> _toolButtons;  // owned by _barButtons
    std::vector<Color> _colors;
    std::uint64_t _colorIndex = 0;
    Button* _colorButton = nullptr;  // owned by _barButtons
    Button* _undo = nullptr;         // owned by _barButtons
    Button* _redo = nullptr;         // owned by _barButtons
    std::unique_ptr<TextField> _textField;
    WindowRectList _windows;
    Rect _selection;
    Rect _hover;
    Rect _initial;
    Point _anchor;
    std::uint64_t _edges = kEdgeNone;
    std::uint64_t _gesture = kGestureIdle;
    std::unique_ptr<StackView> _toolbar;
    // Platform widgets belong to their creator: every button of the bar lives here.
    std::vector<std::unique_ptr<Button>> _barButtons;
    std::optional<int> _tracking;
    // The furniture as of the last redraw request.
    Furniture _shown;
    // The pointer as the last event over this view put it; none while it is elsewhere.
    std::optional<Point> _pointer;
    // Where the arrow keys put the pointer before a selection: it stands in for the
    // real one, which not every window system lets us move to each pixel, until that moves.
    std::optional<PixelPoint> _keyPointer;
    // The corner the selection keys moved last: the loupe shows it until the pointer moves.
    std::optional<PixelPoint> _keyFocus;
    // The pixels the keys left the real pointer on since it last moved by hand, the
    // latest last: motion onto any of them is the keys' own (a quick run of key presses
    // overtakes the motion of the pointer warps it asked for).
    std::vector<PixelPoint> _pointerRests;
    // The selection's PNG encoded in the background once the picture stays the same.
    std::unique_ptr<ExportAhead> _exportAhead;
    // Shown in place of the loupe's hint; empty for the hint.
    std::string _notice;
    bool _noticeFailed = false;
    std::uint64_t _noticeSerial = 0;
    // The notice about copying text, shown over the selection; empty for none.
    std::string _textNotice;
    bool _textNoticeFailed = false;
    std::uint64_t _textNoticeSerial = 0;
    // A reading of the selection's text runs; the serial tells its answer from an older one's.
    bool _readingText = false;
    std::uint64_t _readingSerial = 0;

private:
    SelectionView(Platform& platform, std::unique_ptr<View> view);

    [[nodiscard]] Rect bounds() const { return view_->bounds(); }
    // The pointer sits on a pixel, never on the display's far border: on the first or
    // last pixel of a row or column it stands for the border itself.
    [[nodiscard]] Point reachingBorders(Point p) const;

    FinishCallback _finish;
    BeganSelectionCallback _beganSelection;
    PointerKeyCallback _pointerKeyElsewhere;
    StillOpenCallback _stillOpen;
    PinCallback _pin;
    HistoryStepCallback _historyStep;
    // Timers that outlive the view find it gone through this.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Platform& platform_;
    std::unique_ptr<View> view_;
};

}  // namespace korvani
