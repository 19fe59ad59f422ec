// Copying the selection's text: the toolbar button hands the exported picture to the
// recogniser on the background queue, the answer comes back on the main queue, and the
// text goes on the pasteboard with a notice over the selection. A press while a reading
// runs does nothing; the answer of a capture that ended goes nowhere.
#include <gtest/gtest.h>

#include <string>

#include "app/capture_app.h"
#include "logic/overlay_fixture.h"

namespace korvani {
namespace {

constexpr const char* kReading = "正在识别文字…";

Button* textButton(SelectionView& view) {
    for (const auto& b : view._barButtons)
        if (b->toolTip() == "识别文字") return b.get();
    return nullptr;
}

class TextCopyTest : public OverlayTest {
protected:
    // A display of 720 x 450 points at scale 2, its picture a pattern, a selection on it.
    void SetUp() override {
        makeViewOver(patternImage(1440, 900), {0, 0, 720, 450});
        view->_selection = {100, 50, 100, 50};
        view->refresh();
    }

    void pressTextButton() { button(textButton(*view)).performClick(); }

    // Runs the reading and delivers its answer.
    void finishReading() {
        fake.scheduler().runBackground();
        fake.scheduler().runMainQueue();
    }
};

TEST_F(TextCopyTest, TheButtonReadsTheSelectionOnTheWorkerAndCopiesTheText) {
    fake.textRecognizer().answer({"截图工具\nScreenshot", std::nullopt});
    pressTextButton();

    // Nothing is read on the main thread: the press only queues the reading.
    EXPECT_TRUE(fake.textRecognizer().requests().empty());
    EXPECT_EQ(fake.scheduler().pendingBackground(), 1u);
    EXPECT_TRUE(view->readingText());
    EXPECT_EQ(view->_textNotice, kReading);
    EXPECT_EQ(view->furniture().textNotice, kReading);
    EXPECT_EQ(fake.pasteboard().writeCount(), 0);

    finishReading();
    const auto requests = fake.textRecognizer().requests();
    ASSERT_EQ(requests.size(), 1u);
    // The selection's picture at the display's full resolution, with its scale.
    EXPECT_EQ(requests[0].width, 200u);
    EXPECT_EQ(requests[0].height, 100u);
    EXPECT_EQ(requests[0].pixelsPerPoint, 2);
    EXPECT_TRUE(requests[0].picture.samePixels(*patternImage(1440, 900).cropped({200, 100, 200, 100})));

    EXPECT_EQ(fake.pasteboard().string(), "截图工具\nScreenshot");
    EXPECT_EQ(fake.pasteboard().item()->types(), std::vector<PasteboardType>{PasteboardType::String});
    EXPECT_FALSE(view->readingText());
    EXPECT_EQ(view->_textNotice, "已复制 14 个字符");
    EXPECT_FALSE(view->_textNoticeFailed);
    // The overlay stays open, selection and all.
    EXPECT_TRUE(finishes.empty());
    EXPECT_EQ(view->_selection, (Rect{100, 50, 100, 50}));

    fake.scheduler().advance(Milliseconds(1999));
    EXPECT_EQ(view->_textNotice, "已复制 14 个字符");
    fake.scheduler().advance(Milliseconds(1));
    EXPECT_EQ(view->_textNotice, "");
}

TEST_F(TextCopyTest, EachAnswerHasItsNotice) {
    struct Case {
        const char* name;
        RecognizedText answer;
        bool refuseWrites;
        const char* notice;
        bool failed;
        int writes;  // attempts to write the pasteboard
    };
    const Case cases[] = {
        {"text", {"Hello 世界", std::nullopt}, false, "已复制 8 个字符", false, 1},
        {"no text", {"", std::nullopt}, false, "未识别到文字", false, 0},
        {"no language data",
         {"", RecognitionFailure::LanguageDataMissing},
         false,
         "缺少文字识别数据，请安装 tesseract-ocr-chi-sim 和 tesseract-ocr-eng",
         true,
         0},
        {"engine failed", {"", RecognitionFailure::EngineFailed}, false, "文字识别失败，可重试", true, 0},
        {"empty picture", {"", RecognitionFailure::EmptyPicture}, false, "请先选择要识别文字的区域", true, 0},
        {"pasteboard refused", {"文字", std::nullopt}, true, "剪贴板写入失败，可重试", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fake.pasteboard().setContents(std::nullopt);
        fake.pasteboard().setRefuseWrites(c.refuseWrites);
        const int writesBefore = fake.pasteboard().writeCount();
        fake.textRecognizer().answer(c.answer);
        pressTextButton();
        finishReading();
        EXPECT_EQ(view->_textNotice, c.notice);
        EXPECT_EQ(view->_textNoticeFailed, c.failed);
        EXPECT_EQ(fake.pasteboard().writeCount() - writesBefore, c.writes);
        EXPECT_EQ(fake.pasteboard().string().has_value(), c.writes == 1 && !c.refuseWrites);
        EXPECT_FALSE(view->readingText());
    }
}

TEST_F(TextCopyTest, APressWhileTheReadingRunsDoesNothing) {
    fake.textRecognizer().answer({"first", std::nullopt});
    fake.textRecognizer().answer({"second", std::nullopt});
    pressTextButton();
    pressTextButton();
    pressTextButton();
    EXPECT_EQ(fake.scheduler().pendingBackground(), 1u);
    finishReading();
    EXPECT_EQ(fake.textRecognizer().requests().size(), 1u);
    EXPECT_EQ(fake.pasteboard().string(), "first");
    EXPECT_EQ(fake.pasteboard().writeCount(), 1);

    // Once it has answered, the next press reads again.
    pressTextButton();
    finishReading();
    EXPECT_EQ(fake.textRecognizer().requests().size(), 2u);
    EXPECT_EQ(fake.pasteboard().string(), "second");
}

TEST_F(TextCopyTest, TheReadingRunsOnAnotherThread) {
    fake.textRecognizer().answer({"线程", std::nullopt});
    pressTextButton();
    std::thread worker = fake.scheduler().runBackgroundOnThread();
    worker.join();
    EXPECT_EQ(fake.pasteboard().writeCount(), 0) << "the answer waits for the main queue";
    fake.scheduler().runMainQueue();
    EXPECT_EQ(fake.pasteboard().string(), "线程");
}

TEST_F(TextCopyTest, NoReadingStartsWithoutAPicture) {
    struct Case {
        const char* name;
        bool selection;
        bool mark;  // the fake's graphics draw nothing: a picture with marks cannot be made
        const char* notice;
    };
    const Case cases[] = {
        {"no selection", false, false, "请先选择要识别文字的区域"},
        {"picture not made", true, true, "无法读取选区的图像，可重试"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (!c.selection) view->_selection = kZeroRect;
        if (c.mark) view->_marks.push_back(mark({120, 60}, {150, 80}));
        view->copyText();
        EXPECT_EQ(fake.scheduler().pendingBackground(), 0u);
        EXPECT_FALSE(view->readingText());
        EXPECT_EQ(view->_textNotice, c.notice);
        EXPECT_TRUE(view->_textNoticeFailed);
    }
}

TEST_F(TextCopyTest, AnAnswerForAnOverlayThatIsGoneIsDropped) {
    fake.textRecognizer().answer({"gone", std::nullopt});
    pressTextButton();
    fake.scheduler().runBackground();
    view.reset();
    fake.scheduler().runMainQueue();
    EXPECT_EQ(fake.pasteboard().writeCount(), 0);
}

// Two displays as the controller covers them; the text button of the first overlay.
class TextCopyCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.displays().setScreens({{1, {0, 0, 1000, 800}, 2}, {2, {1000, 0, 1000, 800}, 1}});
        fake.app().setDelegate(app.get());
    }
    void TearDown() override { fake.app().setDelegate(nullptr); }

    void startAndSelect() {
        app->startCapture();
        fake.capture().answerFreeze(FrozenPictures{{1, fake::solidImage(2000, 1600, 0xffffff)},
                                                   {2, fake::solidImage(1000, 800, 0xffffff)}});
        fake.scheduler().runMainQueue();
        ASSERT_TRUE(app->panels);
        SelectionView& view = *(*app->panels)[0]->overlayView();
        view._selection = {10, 10, 300, 100};
        view.refresh();
    }

    SelectionView& overlay() { return *(*app->panels)[0]->overlayView(); }

    fake::FakePlatform fake;
    std::shared_ptr<CaptureApp> app = std::make_shared<CaptureApp>(fake.platform());
};

TEST_F(TextCopyCaptureTest, TheAnswerOfAnEndedCaptureGoesNowhere) {
    struct Case {
        const char* name;
        // Whether the answer is already queued for the overlay when the capture ends,
        // so it arrives while the ended capture's overlays still exist.
        bool answeredBeforeTheEnd;
        bool nextCaptureStarted;
    };
    const Case cases[] = {
        {"ended, then read", false, false},
        {"read, then ended", true, false},
        {"read, ended, next capture open", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAndSelect();
        fake.textRecognizer().answer({"late", std::nullopt});
        dynamic_cast<fake::FakeButton&>(*textButton(overlay())).performClick();
        if (c.answeredBeforeTheEnd) fake.scheduler().runBackground();
        const int writes = fake.pasteboard().writeCount();
        app->endSelection();
        if (c.nextCaptureStarted) app->startCapture();
        fake.scheduler().runBackground();
        fake.scheduler().runMainQueue();
        EXPECT_EQ(fake.pasteboard().writeCount(), writes);
        if (c.nextCaptureStarted) {
            fake.capture().answerFreeze(FrozenPictures{{1, fake::solidImage(2000, 1600)},
                                                       {2, fake::solidImage(1000, 800)}});
            fake.scheduler().runMainQueue();
        }
        app->endSelection();
        fake.scheduler().runMainQueue();
    }
}

TEST_F(TextCopyCaptureTest, TheAnswerOfTheOpenCaptureIsCopied) {
    startAndSelect();
    fake.textRecognizer().answer({"open", std::nullopt});
    dynamic_cast<fake::FakeButton&>(*textButton(overlay())).performClick();
    fake.scheduler().runBackground();
    fake.scheduler().runMainQueue();
    EXPECT_EQ(fake.pasteboard().string(), "open");
    EXPECT_EQ(app->state(), CaptureState::Presenting);
    EXPECT_EQ(overlay()._textNotice, "已复制 4 个字符");
}

}  // namespace
}  // namespace korvani
