/*
 * Checks how freezeScreens turns a list of screens into one capture request, and the capture's
 * answer into a map of pictures by display number or an error. A test starts a freeze on a fake
 * capture, hands over the answer itself and runs the fake main queue; the completion records what
 * arrived in an Answer. On the asynchronous route the completion must wait for the main queue. On
 * the synchronous route, chosen by switching off the fake's async support, it has run by the time
 * freezeScreens returns. The routes differ on an empty list: the first ends in an error, the
 * second in an empty map.
 */
#include "capture/snapshots.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/event_log.h"
#include "platform/fake/fake_capture.h"
#include "platform/fake/fake_scheduler.h"

namespace korvani {
namespace {

using fake::solidImage;

// Expected when a map of pictures came back without all the displays asked for and no error came
// with it. An empty list of screens ends here too.
const Error kDisplaysChanged = captureError(CaptureFailure::DisplaysChanged, "显示器状态已改变，请重新截图。");

// Width and height are in points and `scale` is pixels per point: 400 x 300 at scale 2 is asked
// for as 800 x 600 pixels. `x` sets screens side by side.
Screen screen(std::uint32_t number, double width, double height, double scale = 1, double x = 0) {
    return Screen{number, Rect{x, 0, width, height}, scale};
}

// The code goes into the text, so errors made from different codes, 11 and 22 below, stay
// distinct.
Error platformError(long code) {
    return captureError(CaptureFailure::NoPicture, "capture failed " + std::to_string(code));
}

// What one freeze answered, and on which thread.
struct Answer {
    // Counted rather than flagged, so a completion called twice shows up as 2. It also tells "not
    // called yet" from an answer with neither map nor error.
    int calls = 0;
    std::optional<SnapshotMap> map;
    std::optional<Error> error;
    std::thread::id thread;
};

// The completion refers to `answer` instead of owning it, so the Answer must outlive the main
// queue run that calls it.
SnapshotCompletion recordInto(Answer& answer) {
    return [&answer](std::optional<SnapshotMap> map, std::optional<Error> error) {
        ++answer.calls;
        answer.map = std::move(map);
        answer.error = std::move(error);
        answer.thread = std::this_thread::get_id();
    };
}

class SnapshotsTest : public ::testing::Test {
protected:
    void freeze(const std::vector<Screen>& screens) { freezeScreens(capture, scheduler, screens, recordInto(answer)); }

    // Declared before the capture and the scheduler, which are built on it: members are
    // constructed in this order and destroyed in reverse.
    fake::EventLog log;
    fake::FakeScreenCapture capture{log};
    fake::FakeScheduler scheduler{log};
    Answer answer;
};

// ---- asynchronous route ----

TEST_F(SnapshotsTest, OneFreezeAsksForEveryDisplayAndItsAnswerFillsTheMapByDisplayNumber) {
    // The numbers are out of order and the screens differ in size, so pictures matched by position
    // instead of by number would come out swapped.
    freeze({screen(7, 400, 300, 2), screen(3, 1280, 800, 1, 400)});

    const auto calls = capture.freezeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].displays, (std::vector<FreezeRequest>{{7, 800, 600}, {3, 1280, 800}}));

    ASSERT_TRUE(capture.answerFreeze(FrozenPictures{{3, solidImage(1280, 800, 0x003333)},
                                                    {7, solidImage(800, 600, 0x007777)}}));
    EXPECT_EQ(answer.calls, 0) << "answers wait for the main queue";
    scheduler.runMainQueue();

    ASSERT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.error);
    ASSERT_TRUE(answer.map);
    ASSERT_EQ(answer.map->size(), 2u);
    EXPECT_EQ(answer.map->at(7).width(), 800u);
    EXPECT_TRUE(answer.map->at(7).samePixels(solidImage(800, 600, 0x007777)));
    EXPECT_TRUE(answer.map->at(3).samePixels(solidImage(1280, 800, 0x003333)));
}

TEST_F(SnapshotsTest, PixelSizeRoundsHalvesAwayFromZero) {
    struct Case {
        double points, scale;
        std::int64_t pixels;
    };
    // 683.25 x 2 is 1366.5 and must give 1367; cutting off or rounding halves to even would give
    // 1366. At scale 1 the same width lies below the half and goes down to 683.
    const Case cases[] = {{683.25, 2, 1367}, {400, 2, 800}, {683.25, 1, 683}, {1440, 1.5, 2160}, {100.2, 2.5, 251}};
    for (const Case& c : cases) {
        fake::EventLog caseLog;
        fake::FakeScreenCapture caseCapture{caseLog};
        fake::FakeScheduler caseScheduler{caseLog};
        // The request is made inside the call, so neither an answer nor a main queue run is needed
        // to read it back.
        freezeScreens(caseCapture, caseScheduler, {screen(1, c.points, c.points, c.scale)},
                      [](std::optional<SnapshotMap>, std::optional<Error>) {});
        const auto calls = caseCapture.freezeCalls();
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_EQ(calls[0].displays.size(), 1u);
        EXPECT_EQ(calls[0].displays[0].pixelWidth, c.pixels) << c.points << " x " << c.scale;
        EXPECT_EQ(calls[0].displays[0].pixelHeight, c.pixels) << c.points << " x " << c.scale;
    }
}

TEST_F(SnapshotsTest, TheCapturesAnswerDecidesTheOutcome) {
    // Two displays, 1 and 2; the capture answers with pictures of `pictured` (none:
    // no map at all) and the error of `errorCode`, if any.
    struct Case {
        const char* name;
        // No vector means that no map is passed; an empty vector means a map without pictures. The
        // second counts as displays changed, the first passes on the error.
        std::optional<std::vector<std::uint32_t>> pictured;
        std::optional<long> errorCode;
        bool succeeds;
        std::optional<long> expectedCode;  // none: the displays-changed error, or no error with no map
    };
    // Success needs a picture for both displays; an error beside them is then ignored and extra
    // pictures are dropped. Otherwise the capture's own error is passed on, and displays-changed
    // is used if a map came without one. The row with 1 and 9 has two pictures for two displays,
    // so comparing counts would wrongly accept it.
    const Case cases[] = {
        {"every picture", std::vector<std::uint32_t>{1, 2}, {}, true, {}},
        {"every picture beside an error counts", std::vector<std::uint32_t>{1, 2}, 11, true, {}},
        {"a picture of a display not asked for is dropped", std::vector<std::uint32_t>{1, 2, 9}, {}, true, {}},
        {"one short, with an error", std::vector<std::uint32_t>{1}, 11, false, 11},
        {"one short, without an error", std::vector<std::uint32_t>{1}, {}, false, {}},
        {"one short, another display instead", std::vector<std::uint32_t>{1, 9}, {}, false, {}},
        {"an empty answer", std::vector<std::uint32_t>{}, {}, false, {}},
        {"no pictures, the error", std::nullopt, 22, false, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::EventLog caseLog;
        fake::FakeScreenCapture caseCapture{caseLog};
        fake::FakeScheduler caseScheduler{caseLog};
        Answer got;
        freezeScreens(caseCapture, caseScheduler, {screen(1, 100, 100), screen(2, 100, 100, 1, 100)}, recordInto(got));
        std::optional<FrozenPictures> pictures;
        // An empty list must still produce a map, or that row would test the no-map answer
        // instead.
        if (c.pictured) {
            pictures.emplace();
            for (std::uint32_t number : *c.pictured) pictures->insert_or_assign(number, solidImage(100, 100));
        }
        std::optional<Error> error;
        if (c.errorCode) error = platformError(*c.errorCode);
        ASSERT_TRUE(caseCapture.answerFreeze(pictures, error));
        caseScheduler.runMainQueue();

        ASSERT_EQ(got.calls, 1);
        if (c.succeeds) {
            ASSERT_TRUE(got.map);
            EXPECT_EQ(got.map->size(), 2u);
            EXPECT_FALSE(got.error);
            continue;
        }
        EXPECT_FALSE(got.map);
        ASSERT_TRUE(got.error);
        if (c.expectedCode) {
            EXPECT_EQ(*got.error, platformError(*c.expectedCode));
        } else {
            EXPECT_EQ(*got.error, kDisplaysChanged);
        }
    }
}

TEST_F(SnapshotsTest, EmptyListFailsInALaterTurn) {
    freeze({});
    // Even an empty list is passed on to the capture, as one request without displays, so its
    // failure takes the same way through the main queue as the others.
    const auto calls = capture.freezeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].displays.empty());
    capture.answerFreeze(FrozenPictures{});
    EXPECT_EQ(answer.calls, 0);
    scheduler.runMainQueue();
    ASSERT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.map);
    EXPECT_EQ(answer.error, kDisplaysChanged);
}

TEST_F(SnapshotsTest, ARefusalPassesOnUnchanged) {
    const Error refused = captureError(CaptureFailure::Refused, "截图请求被拒绝。");
    freeze({screen(1, 100, 100)});
    // With no map, the capture's own error must arrive as given and not be replaced by
    // displays-changed.
    capture.answerFreeze(std::nullopt, refused);
    EXPECT_EQ(answer.calls, 0);
    scheduler.runMainQueue();
    ASSERT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.map);
    EXPECT_EQ(answer.error, refused);
}

TEST_F(SnapshotsTest, NoPicturesWithoutErrorAnswersNeither) {
    freeze({screen(1, 100, 100)});
    capture.answerFreeze(std::nullopt, std::nullopt);
    scheduler.runMainQueue();
    ASSERT_EQ(answer.calls, 1);
    // Neither map nor error is a possible outcome, so a caller must not take a missing map as
    // proof that there is an error to read.
    EXPECT_FALSE(answer.map);
    EXPECT_FALSE(answer.error);
}

TEST_F(SnapshotsTest, AnAnswerFromAnotherThreadIsAppliedOnTheMainQueue) {
    freeze({screen(1, 100, 100), screen(2, 100, 100, 1, 100)});
    EXPECT_EQ(capture.freezeCalls().size(), 1u) << "asked at once, for every display";
    // Joined before the checks, so the answer has certainly been given while `calls` is still 0.
    // Answer needs no lock, because the completion writes it during the main queue run on the
    // test's thread.
    std::thread([this] {
        capture.answerFreeze(FrozenPictures{{2, solidImage(100, 100)}, {1, solidImage(100, 100)}});
    }).join();
    EXPECT_EQ(answer.calls, 0);
    scheduler.runMainQueue();
    ASSERT_EQ(answer.calls, 1);
    // runMainQueue() works on the thread that calls it, so this id shows that the completion did
    // not run on the answering thread.
    EXPECT_EQ(answer.thread, std::this_thread::get_id());
    ASSERT_TRUE(answer.map);
    EXPECT_EQ(answer.map->size(), 2u);
}

// A capture that answers inside the call, as the desktop's does when it cannot
// even start.
class AnsweringInsideTheCall final : public ScreenCapture {
public:
    void freeze(const std::vector<FreezeRequest>&, FreezeHandler handler) override { handler(std::nullopt, error); }
    // Selects the asynchronous route; on the other one an answer before the return would be
    // expected.
    [[nodiscard]] bool supportsAsyncCapture() const override { return true; }
    Error error = captureError(CaptureFailure::TooManyOpenFiles, "打开的文件太多，无法开始截图。");
};

TEST_F(SnapshotsTest, AnAnswerGivenInsideTheCallStillComesInALaterTurn) {
    AnsweringInsideTheCall inside;
    freezeScreens(inside, scheduler, {screen(1, 100, 100)}, recordInto(answer));
    // The handler has already run by now, yet the completion waits, so callers see one order of
    // events however early the capture answers.
    EXPECT_EQ(answer.calls, 0);
    scheduler.runMainQueue();
    ASSERT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.error, inside.error);
}

// ---- synchronous route ----

class SyncSnapshotsTest : public SnapshotsTest {
protected:
    // Must be set before a freeze starts, since freezeScreens picks its route by it.
    void SetUp() override { capture.setSupportsAsyncCapture(false); }
};

TEST_F(SyncSnapshotsTest, AnswersBeforeReturningWithEveryDisplay) {
    // Pictures are scripted beforehand, because this route leaves no moment between request and
    // completion to answer in.
    capture.setDisplayImage(1, solidImage(800, 600));
    capture.setDisplayImage(2, solidImage(100, 100));
    freeze({screen(1, 400, 300, 2), screen(2, 100, 100, 1, 400)});
    ASSERT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.error);
    ASSERT_TRUE(answer.map);
    EXPECT_EQ(answer.map->at(1).width(), 800u);
    EXPECT_EQ(answer.map->at(2).width(), 100u);
    const auto calls = capture.freezeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].displays, (std::vector<FreezeRequest>{{1, 800, 600}, {2, 100, 100}}));
}

TEST_F(SyncSnapshotsTest, ADisplayWithoutAPictureFailsTheFreezeAsUnreadable) {
    capture.setDisplayImage(1, solidImage(10, 10));
    capture.setDisplayImage(3, solidImage(10, 10));  // display 2 is unscripted: no picture
    // One missing picture fails the whole freeze: those of displays 1 and 3 are not handed over as
    // a partial map. The error is also another than the asynchronous route gives for a missing
    // display.
    freeze({screen(1, 10, 10), screen(2, 10, 10, 1, 10), screen(3, 10, 10, 1, 20)});
    ASSERT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.map);
    EXPECT_EQ(answer.error, captureError(CaptureFailure::NoPicture, "无法读取显示器画面。"));
    EXPECT_EQ(capture.freezeCalls().size(), 1u);
}

// No display lacks a picture here, so this is a success with nothing in it, unlike the
// asynchronous route's error for the same list.
TEST_F(SyncSnapshotsTest, EmptyListGivesAnEmptyMap) {
    freeze({});
    ASSERT_EQ(answer.calls, 1);
    ASSERT_TRUE(answer.map);
    EXPECT_TRUE(answer.map->empty());
    EXPECT_FALSE(answer.error);
}

}  // namespace
}  // namespace korvani
