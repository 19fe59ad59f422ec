#pragma once
// Reading the text in a picture, on this machine alone: no picture or text leaves it.
#include <optional>
#include <string>

#include "platform/image.h"

namespace korvani {

// Why no text could be read, the same value on every backend.
enum class RecognitionFailure {
    EmptyPicture,         // nothing to read: no pixels
    LanguageDataMissing,  // the Chinese or the English language data is not installed
    EngineFailed,         // the engine could not start or gave up on the picture
};

// The text read, or why none could be; empty text when the picture holds none.
struct RecognizedText {
    std::string text;  // UTF-8, lines separated by '\n', no trailing blank lines
    std::optional<RecognitionFailure> failure;
};

class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;
    // Simplified Chinese and English together. Blocks for as long as the engine reads,
    // so it runs on a background thread; calls from several threads at once are safe.
    // `pixelsPerPoint` is the scale of the display the picture was taken on, which
    // tells how many pixels high its text is likely to be.
    [[nodiscard]] virtual RecognizedText recognize(const Image& picture, double pixelsPerPoint) = 0;
};

}  // namespace korvani
