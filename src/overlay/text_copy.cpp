// Copying the text in the selection: the picture goes to the recogniser on a
// background thread, the text to the pasteboard, and a notice over the selection
// says how many characters were copied or why none were.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "annotate/export.h"
#include "overlay/selection_view.h"
#include "platform/png.h"

namespace korvani {

namespace {

constexpr Milliseconds kTextNoticeTime{2000};
// Failures say what to do, which takes longer to read.
constexpr Milliseconds kTextFailureTime{4000};
constexpr const char* kReading = "正在识别文字…";
constexpr const char* kNothingFound = "未识别到文字";
constexpr const char* kNoSelection = "请先选择要识别文字的区域";
constexpr const char* kNoPicture = "无法读取选区的图像，可重试";
constexpr const char* kLanguageDataMissing = "缺少文字识别数据，请安装 tesseract-ocr-chi-sim 和 tesseract-ocr-eng";
constexpr const char* kEngineFailed = "文字识别失败，可重试";
constexpr const char* kCopyFailed = "剪贴板写入失败，可重试";

// Characters as the user counts them: code points, line breaks left out.
std::size_t characterCount(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80 && c != '\n') ++count;
    }
    return count;
}

const char* failureText(RecognitionFailure failure) {
    switch (failure) {
    case RecognitionFailure::EmptyPicture:
        return kNoSelection;
    case RecognitionFailure::LanguageDataMissing:
        return kLanguageDataMissing;
    case RecognitionFailure::EngineFailed:
        break;
    }
    return kEngineFailed;
}

}  // namespace

void SelectionView::copyText() {
    if (_readingText) return;
    finishText(true);
    if (isEmpty(_selection)) {
        showTextNotice(kNoSelection, true);
        return;
    }
    // The exported picture, as the user sees it: marks drawn, the draft left out.
    std::optional<PNGData> png =
        renderSelection(platform_.graphics, _frozen, _marks, _mosaic, pixelRect(_selection), bounds());
    if (!png) {
        showTextNotice(kNoPicture, true);
        return;
    }
    _readingText = true;
    const std::uint64_t serial = ++_readingSerial;
    showTextNotice(kReading, false, true);
    const double scale = bounds().width > 0 ? _pixels.width / bounds().width : 1;
    // The worker holds the encoded picture alone: nothing it reads belongs to the
    // overlay, which may be gone by the time it answers.
    platform_.scheduler.postBackground([&recognizer = platform_.textRecognizer, &scheduler = platform_.scheduler,
                                        png = std::move(*png), scale, serial, this,
                                        alive = std::weak_ptr<bool>(alive_)] {
        const std::optional<Image> picture = decodePNG(png);
        RecognizedText result = picture ? recognizer.recognize(*picture, scale)
                                        : RecognizedText{{}, RecognitionFailure::EngineFailed};
        scheduler.postMain([this, alive, serial, result = std::move(result)] {
            if (!alive.expired()) textRead(serial, result);
        });
    });
}

void SelectionView::textRead(std::uint64_t serial, const RecognizedText& result) {
    if (serial != _readingSerial || !_readingText) return;
    _readingText = false;
    // The capture ended meanwhile: its text goes nowhere.
    if (_stillOpen && !_stillOpen()) return;
    if (result.failure) {
        showTextNotice(failureText(*result.failure), true);
        return;
    }
    const std::size_t count = characterCount(result.text);
    if (count == 0) {
        showTextNotice(kNothingFound, false);
        return;
    }
    PasteboardItem item;
    item.setString(result.text, PasteboardType::String);
    platform_.pasteboard.clearContents();
    if (!platform_.pasteboard.writeItem(item)) {
        showTextNotice(kCopyFailed, true);
        return;
    }
    showTextNotice("已复制 " + std::to_string(count) + " 个字符", false);
}

void SelectionView::showTextNotice(std::string text, bool failed, bool lasting) {
    _textNotice = std::move(text);
    _textNoticeFailed = failed;
    const std::uint64_t serial = ++_textNoticeSerial;
    if (!lasting) {
        platform_.scheduler.after(failed ? kTextFailureTime : kTextNoticeTime,
                                  [this, alive = std::weak_ptr<bool>(alive_), serial] {
                                      if (alive.expired() || serial != _textNoticeSerial) return;
                                      _textNotice.clear();
                                      redisplayChanges();
                                  });
    }
    redisplayChanges();
}

}  // namespace korvani
