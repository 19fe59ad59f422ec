#include "platform/tesseract/tesseract_recognizer.h"

#include <malloc.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/tesseract/screen_text.h"

namespace korvani::tesseract {

namespace {

// Simplified Chinese first: its model also reads Latin letters and digits, and English
// after it fills what it misses.
constexpr const char* kLanguages = "chi_sim+eng";

class TesseractRecognizer final : public TextRecognizer {
public:
    RecognizedText recognize(const Image& picture, double pixelsPerPoint) override {
        RecognizedText read = readText(picture, pixelsPerPoint);
        // The engine's hundred megabytes or more were freed into this worker thread's
        // heap, which keeps them from the system until asked to let go.
        malloc_trim(0);
        return read;
    }

private:
    static RecognizedText readText(const Image& picture, double pixelsPerPoint) {
        const GreyPicture prepared = prepareScreenText(picture, pixelsPerPoint);
        if (prepared.pixels.empty()) return {{}, RecognitionFailure::EmptyPicture};

        ::tesseract::TessBaseAPI engine;
        // The engine's own diagnostics are no use to the user; the answer says what failed.
        engine.SetVariable("debug_file", "/dev/null");
        // Null: the data folder the engine was built with, or TESSDATA_PREFIX.
        if (engine.Init(nullptr, kLanguages, ::tesseract::OEM_LSTM_ONLY) != 0)
            return {{}, RecognitionFailure::LanguageDataMissing};
        engine.SetPageSegMode(::tesseract::PSM_AUTO);
        engine.SetImage(prepared.pixels.data(), int(prepared.width), int(prepared.height), 1, int(prepared.width));
        // A display point is a 96th of an inch; told so, the engine need not guess
        // (and warn) from the picture.
        const double scale = pixelsPerPoint > 0 ? pixelsPerPoint : 1;
        engine.SetSourceResolution(int(std::clamp(std::lround(96 * scale * prepared.factor), 70L, 2400L)));

        const std::unique_ptr<char[]> text(engine.GetUTF8Text());
        engine.End();
        RecognizedText read{{}, RecognitionFailure::EngineFailed};
        if (text) read = {tidyRecognizedText(text.get()), std::nullopt};
        return read;
    }
};

}  // namespace

std::unique_ptr<TextRecognizer> createTesseractRecognizer() { return std::make_unique<TesseractRecognizer>(); }

}  // namespace korvani::tesseract
