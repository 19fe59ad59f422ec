#pragma once
// Text recognition with Tesseract, on this machine: the engine reads only the pixels
// it is handed and the language data installed with it.
#include <memory>

#include "platform/text_recognition.h"

namespace korvani::tesseract {

// Each call starts its own engine and ends it before answering, so nothing of the
// language data (some 50 MB once loaded) stays in memory between calls.
[[nodiscard]] std::unique_ptr<TextRecognizer> createTesseractRecognizer();

}  // namespace korvani::tesseract
