// The bar of sixteen buttons beside the selection: tools, colour, history, copying
// the text, and the export, pin and cancel commands.
#include <array>
#include <string>
#include <utility>

#include "overlay/selection_view.h"

namespace korvani {

namespace {

// A title's index becomes its button's tag and then the value of _tool in chooseTool, so this
// order has to agree with kToolSymbols and with the tool constants.
constexpr std::array<const char*, 7> kToolTitles{"调整选区", "矩形", "椭圆", "箭头", "画笔", "文字", "马赛克"};
constexpr std::array<const char*, 7> kToolSymbols{"cursorarrow", "rectangle",   "circle",
                                                  "arrow.up.right", "pencil", "textformat",
                                                  "checkerboard.rectangle"};

constexpr Font kButtonFont{13, FontWeight::Semibold, false};
constexpr double kButtonHeight = 28;
constexpr double kSymbolButtonWidth = 28;
constexpr double kTitleButtonWidth = 51;
constexpr double kButtonCornerRadius = 4;

// The first UTF-8 encoded character of `text`, whatever its length in bytes.
std::string firstCharacter(const std::string& text) {
    if (text.empty()) return text;
    // Where char is signed, a byte above 0x7F would be negative and match none of the shifted
    // patterns.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 1;
    if ((lead >> 5) == 0x6) {
        length = 2;
    } else if ((lead >> 4) == 0xE) {
        length = 3;
    } else if ((lead >> 3) == 0x1E) {
        length = 4;
    }
    return text.substr(0, length);
}

}  // namespace

void SelectionView::buildToolbar() {
    if (!_toolbar) return;

    // First, so the bar, right-aligned with the selection, keeps every other button
    // where it always was.
    Button& textButton = toolButton("识别文字", "text.viewfinder", [this] { copyText(); });
    std::vector<Button*> tools;
    for (std::size_t i = 0; i < kToolTitles.size(); ++i) {
        Button& button = toolButton(kToolTitles[i], kToolSymbols[i], {});
        button.setAction([this](Button& sender) { chooseTool(sender); });
        button.setTag(static_cast<std::int64_t>(i));
        tools.push_back(&button);
    }
    _toolButtons = tools;

    _colorButton = &toolButton("切换标注颜色", "circle.inset.filled", [this] { nextColor(); });
    _undo = &toolButton("撤销（Ctrl+Z）", "arrow.uturn.backward", [this] { undoMark(); });
    _redo = &toolButton("重做（Ctrl+Shift+Z）", "arrow.uturn.forward", [this] { redoMark(); });
    Button& copyPathButton = toolButton("复制临时图片路径（Ctrl+Shift+C）", "link", [this] { copyPath(); });
    Button& pinButton = toolButton("钉在屏幕上（F3）", "pin", [this] { pinSelection(); });
    Button& cancelButton = toolButton("取消（Esc）", "xmark", [this] { cancelOperation(); });
    Button& saveButton = toolButton("保存到…（Ctrl+S）", nullptr, [this] { saveSelection(); });
    Button& copyButton = toolButton("复制（回车或 Ctrl+C）", nullptr, [this] { copySelection(); });
    // Short captions; tooltips and accessibility labels keep the full titles.
    saveButton.setTitle("保存…");
    copyButton.setTitle("✓ 复制");
    copyButton.setContentTintColor(kAccentGreen);

    _toolbar->addArrangedSubview(textButton);
    for (Button* button : tools) _toolbar->addArrangedSubview(*button);
    for (Button* button :
         {_colorButton, _undo, _redo, &copyPathButton, &pinButton, &cancelButton, &saveButton, &copyButton})
        _toolbar->addArrangedSubview(*button);
}

// The returned reference stays valid as _barButtons grows, because the vector moves the owning
// pointers and not the buttons.
Button& SelectionView::toolButton(const std::string& title, const char* symbolName, std::function<void()> action) {
    _barButtons.push_back(platform_.toolkit.createButton(title));
    Button& button = *_barButtons.back();
    button.setAction([action = std::move(action)](Button&) {
        if (action) action();
    });
    button.setBordered(false);
    // A click leaves the keyboard with the view or with an open text field.
    button.setRefusesFirstResponder(true);
    button.setFont(kButtonFont);

    double width = kTitleButtonWidth;
    if (symbolName) {
        // Without a symbol image the narrow button shows one character, so "矩形" becomes "矩"; the
        // tooltip keeps the whole title.
        if (!button.setSymbolImage(symbolName, title)) button.setTitle(firstCharacter(title));
        width = kSymbolButtonWidth;
    }
    button.setFixedSize({width, kButtonHeight});
    button.setToolTip(title);
    button.setAccessibilityLabel(title);
    button.setContentTintColor(Color::white());
    button.setCornerRadius(kButtonCornerRadius);
    return button;
}

void SelectionView::chooseTool(Button& sender) {
    finishText(true);
    _tool = sender.tag();
    // A picked mark stays picked for no tool and for its own.
    if (_picked && !pickedMark()) pickMark(std::nullopt);
    syncTools();
    if (Panel* window = view_->window()) window->makeFirstResponder(view_.get());
    highlightUnderPointer();
}

void SelectionView::nextColor() {
    finishText(true);
    if (!_colors.empty()) _colorIndex = (_colorIndex + 1) % _colors.size();
    recolorPickedMark();
    syncTools();
}

}  // namespace korvani
