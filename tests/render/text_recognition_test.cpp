// Tesseract on screen text: a table of rendered fixtures (Chinese, English, mixed; light
// and dark; 10 to 16 pixel fonts at scale 1 and 2) with the character accuracy each
// reaches, hostile pictures, and the tidying of the engine's text.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/qt/qt_image.h"
#include "platform/tesseract/screen_text.h"
#include "platform/tesseract/tesseract_recognizer.h"
#include "support/temp_dir.h"

namespace korvani {
namespace {

std::u32string codePoints(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        const std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
        char32_t c = n == 1 ? lead : n == 2 ? lead & 0x1f : n == 3 ? lead & 0x0f : lead & 0x07;
        for (std::size_t k = 1; k < n && i + k < s.size(); ++k) c = (c << 6) | (s[i + k] & 0x3f);
        out.push_back(c);
        i += n;
    }
    return out;
}

// Every run of white space as one space, none at the ends: line breaks are the
// layout's, not the text's.
std::u32string normalised(const std::string& s) {
    std::u32string out;
    for (char32_t c : codePoints(s)) {
        const bool space = c == U' ' || c == U'\n' || c == U'\t';
        if (space) {
            if (!out.empty() && out.back() != U' ') out.push_back(U' ');
        } else {
            out.push_back(c);
        }
    }
    while (!out.empty() && out.back() == U' ') out.pop_back();
    return out;
}

std::size_t editDistance(const std::u32string& a, const std::u32string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// 1 - edit distance / expected length, after white space is normalised.
double characterAccuracy(const std::string& expected, const std::string& read) {
    const std::u32string e = normalised(expected), r = normalised(read);
    const double distance = double(editDistance(e, r));
    return std::max(0.0, 1.0 - distance / double(e.size()));
}

enum class Theme { Light, Dark };

// One line of `text` as an application window would show it: `pointSize`-pixel text on
// a display of `scale` device pixels per point, with some room around it.
// `pad` device pixels around the text; 1 stands for a selection cut tight around it.
Image renderedText(const std::string& text, double pointSize, double scale, Theme theme, int pad = -1) {
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(int(pointSize * scale));
    font.setHintingPreference(QFont::PreferFullHinting);
    const QString line = QString::fromStdString(text);
    const QFontMetrics metrics(font);
    if (pad < 0) pad = int(8 * scale);
    QImage image(metrics.horizontalAdvance(line) + 2 * pad, metrics.height() + 2 * pad, QImage::Format_RGB32);
    image.fill(theme == Theme::Light ? QColor(0xfa, 0xfa, 0xfa) : QColor(0x1e, 0x1f, 0x22));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(font);
    painter.setPen(theme == Theme::Light ? QColor(0x1f, 0x23, 0x28) : QColor(0xd4, 0xd7, 0xdc));
    painter.drawText(QPoint(pad, pad + metrics.ascent()), line);
    painter.end();
    return *qt::fromQImage(image);
}

struct Sample {
    const char* name;
    const char* text;
};

constexpr Sample kSamples[] = {
    {"zh", "截图完成后可以识别选区中的文字并复制到剪贴板"},
    {"zh", "请在桌面设置中绑定快捷键，然后重新启动程序。"},
    {"en", "The quick brown fox jumps over the lazy dog 2024"},
    {"en", "Error: cannot open file /home/user/notes.txt (permission denied)"},
    {"mixed", "使用 Tesseract 识别中文和 English 混合的文本"},
    {"mixed", "版本 1.2.3 已发布，下载地址见 README 文件"},
};

// The floor each case must keep. Measured here, every case read at least 95.5 % (one
// wrong character in 22); at 10 and 12 pixels on a scale-1 display the glyphs are only
// a few pixels high and small changes of the engine's settings cost up to a tenth.
double floorFor(double pointSize, double scale) {
    if (pointSize >= 13 || scale >= 2) return 0.95;
    return 0.90;
}

TEST(TextRecognitionTest, RenderedScreenTextReadsAtTheMeasuredAccuracy) {
    std::unique_ptr<TextRecognizer> recognizer = tesseract::createTesseractRecognizer();
    std::printf("%-6s %-5s %5s %5s  %8s  %s\n", "text", "theme", "px", "scale", "accuracy", "read");
    double sum = 0;
    int cases = 0;
    for (const Sample& sample : kSamples) {
        for (const double scale : {1.0, 2.0}) {
            for (const Theme theme : {Theme::Light, Theme::Dark}) {
                for (const double size : {10.0, 12.0, 13.0, 14.0, 16.0}) {
                    const char* themeName = theme == Theme::Light ? "light" : "dark";
                    SCOPED_TRACE(std::string(sample.name) + " " + themeName + " " + std::to_string(int(size)) +
                                 "px @" + std::to_string(int(scale)));
                    const RecognizedText read =
                        recognizer->recognize(renderedText(sample.text, size, scale, theme), scale);
                    ASSERT_FALSE(read.failure);
                    const double accuracy = characterAccuracy(sample.text, read.text);
                    std::printf("%-6s %-5s %5.0f %5.0f  %7.1f%%  %s\n", sample.name, themeName, size, scale,
                                100 * accuracy, read.text.c_str());
                    EXPECT_GE(accuracy, floorFor(size, scale)) << read.text;
                    sum += accuracy;
                    ++cases;
                }
            }
        }
    }
    std::printf("mean accuracy over %d cases: %.2f%%\n", cases, 100 * sum / cases);
}

TEST(TextRecognitionTest, ASelectionCutTightAroundTheTextStillReads) {
    std::unique_ptr<TextRecognizer> recognizer = tesseract::createTesseractRecognizer();
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.text);
        const RecognizedText read = recognizer->recognize(renderedText(sample.text, 13, 1, Theme::Light, 1), 1);
        ASSERT_FALSE(read.failure);
        const double accuracy = characterAccuracy(sample.text, read.text);
        std::printf("tight %-6s %7.1f%%  %s\n", sample.name, 100 * accuracy, read.text.c_str());
        EXPECT_GE(accuracy, 0.95) << read.text;
    }
}

// Separate lines stay separate; the engine may put a blank line between blocks.
TEST(TextRecognitionTest, TwoLinesComeBackAsTwoLines) {
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(14);
    QImage image(420, 70, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(10, 25), QStringLiteral("第一行文字"));
    painter.drawText(QPoint(10, 55), QStringLiteral("Second line"));
    painter.end();
    const RecognizedText read = tesseract::createTesseractRecognizer()->recognize(*qt::fromQImage(image), 1);
    ASSERT_FALSE(read.failure);
    std::string lines = read.text;
    while (lines.find("\n\n") != std::string::npos) lines.replace(lines.find("\n\n"), 2, "\n");
    EXPECT_EQ(lines, "第一行文字\nSecond line");
}

// Pictures no selection on a real display gives, and the empty one: a clear answer each,
// in a bounded time and memory, never a crash.
TEST(TextRecognitionTest, HostilePicturesAnswerPlainly) {
    std::unique_ptr<TextRecognizer> recognizer = tesseract::createTesseractRecognizer();
    EXPECT_EQ(recognizer->recognize(Image(), 1).failure, RecognitionFailure::EmptyPicture);

    const RecognizedText one = recognizer->recognize(*Image::create(1, 1, PixelFormat::Xrgb32), 1);
    EXPECT_FALSE(one.failure);
    EXPECT_EQ(one.text, "");

    // 16384 pixels wide: more than the engine is handed at once after enlarging.
    QImage wide(16384, 40, QImage::Format_RGB32);
    wide.fill(Qt::white);
    QPainter painter(&wide);
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans")});
    font.setPixelSize(16);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(20, 28), QStringLiteral("Wide picture"));
    painter.end();
    const RecognizedText read = recognizer->recognize(*qt::fromQImage(wide), 1);
    EXPECT_FALSE(read.failure);
    EXPECT_NE(read.text.find("Wide"), std::string::npos) << read.text;
}

TEST(TextRecognitionTest, LargePicturesAreShrunkWithinTheCaps) {
    struct Case {
        std::uint32_t width, height;
        double scale;
    };
    const Case cases[] = {{16384, 40, 1}, {16384, 4096, 1}, {40000, 2, 2}, {3840, 2160, 2}, {1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const tesseract::GreyPicture prepared =
            tesseract::prepareScreenText(*Image::create(c.width, c.height, PixelFormat::Xrgb32), c.scale);
        EXPECT_LE(std::uint64_t(prepared.width) * prepared.height,
                  tesseract::kMostPixelsRead + 4 * tesseract::kMargin * (prepared.width + prepared.height));
        EXPECT_LE(prepared.width, tesseract::kLongestSideRead);
        EXPECT_LE(prepared.height, tesseract::kLongestSideRead);
        EXPECT_GT(prepared.width, 2 * tesseract::kMargin);
        EXPECT_GT(prepared.height, 2 * tesseract::kMargin);
    }
}

TEST(TextRecognitionTest, ADarkThemeIsReadAsDarkTextOnLight) {
    for (const Theme theme : {Theme::Light, Theme::Dark}) {
        const tesseract::GreyPicture prepared = tesseract::prepareScreenText(renderedText("Text", 13, 1, theme), 1);
        // The margin is white, and so is the background next to it.
        EXPECT_EQ(prepared.pixels[0], 255);
        EXPECT_GT(prepared.pixels[std::size_t(tesseract::kMargin + 2) * prepared.width + tesseract::kMargin + 2], 200);
    }
}

TEST(TextRecognitionTest, WithoutLanguageDataItSaysSo) {
    test::TempDir empty;
    const char* before = std::getenv("TESSDATA_PREFIX");
    const std::string saved = before ? before : "";
    setenv("TESSDATA_PREFIX", empty.path().c_str(), 1);
    const RecognizedText read =
        tesseract::createTesseractRecognizer()->recognize(renderedText("Text", 13, 1, Theme::Light), 1);
    if (before) {
        setenv("TESSDATA_PREFIX", saved.c_str(), 1);
    } else {
        unsetenv("TESSDATA_PREFIX");
    }
    EXPECT_EQ(read.failure, RecognitionFailure::LanguageDataMissing);
}

TEST(TextRecognitionTest, SpacesBetweenCJKCharactersGo) {
    struct Case {
        const char* engine;
        const char* tidy;
    };
    const Case cases[] = {
        {"截 图 完 成", "截图完成"},
        {"使 用 Tesseract 识 别", "使用 Tesseract 识别"},
        {"你 好 ， 世 界 。", "你好，世界。"},
        {"Hello world  ", "Hello world"},
        {"\n\n第 一 行\n\nSecond  line \n\n", "第一行\n\nSecond  line"},
        {"  缩 进", "  缩进"},
        {"", ""},
        {" \n \n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        EXPECT_EQ(tesseract::tidyRecognizedText(c.engine), c.tidy);
    }
}

}  // namespace
}  // namespace korvani
