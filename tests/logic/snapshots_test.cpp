/*
 * Drives freezeScreens against a fake capture service and a fake scheduler, and checks the single
 * answer it gives: a map of images keyed by display number, an error, or neither. The asynchronous
 * tests script two stages by hand, first the list of shareable displays and then a picture per
 * request, and drain the main queue after each stage, since replies take effect only there. The
 * synchronous tests switch asynchronous capture off, so pictures are scripted before the freeze
 * and the answer is there when the call returns. Table tests build new fakes for each row, so that
 * requests and call counts do not carry over.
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

// Expected on the asynchronous route when a picture is lacking and no capture error was reported:
// a display is not on the shareable list, a reply brings neither image nor error, or the list of
// screens is empty.
constexpr const char* kDisplaysChanged = "显示器状态已改变，请重新截图。";

// Width and height are in points, and scale turns them into pixels: screen(7, 400, 300, 2) is
// expected to be requested as 800 by 600. Tests with several displays pass x to place them side by
// side.
Screen screen(std::uint32_t number, double width, double height, double scale = 1, double x = 0) {
    return Screen{number, Rect{x, 0, width, height}, scale};
}

// The code is repeated in the text, and the domain differs from captureError's, so a comparison
// shows both which failure was reported and that it came from the service.
Error platformError(long code) {
    return Error{"SCStreamErrorDomain", code, "capture failed " + std::to_string(code)};
}

// What one freeze answered, and on which thread.
struct Answer {
    // Stays 0 until the completion runs. Tests expect exactly 1, so a second answer fails them
    // just as a lacking one does.
    int calls = 0;
    // Map and error are separate optionals because a freeze can also end with neither.
    std::optional<SnapshotMap> map;
    std::optional<Error> error;
    std::thread::id thread;
};

class SnapshotsTest : public ::testing::Test {
protected:
    // The completion writes to the fixture through `this`. It overwrites the map and error on a
    // repeated call but keeps counting, so a test checks the count before it trusts the other
    // fields.
    void freeze(const std::vector<Screen>& screens) {
        freezeScreens(capture, scheduler, screens, [this](std::optional<SnapshotMap> map, std::optional<Error> error) {
            ++answer.calls;
            answer.map = std::move(map);
            answer.error = std::move(error);
            answer.thread = std::this_thread::get_id();
        });
    }

    // Declared first because both fakes are built from it, and members are initialized in
    // declaration order.
    fake::EventLog log;
    fake::FakeScreenCapture capture{log};
    fake::FakeScheduler scheduler{log};
    Answer answer;
};

TEST(CaptureError, IsTheProgramsOwnDomainAndCode) {
    const Error e = captureError("无法读取显示器画面。");
    EXPECT_EQ(e.domain, "Korvani");
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.description, "无法读取显示器画面。");
}

// ---- asynchronous route ----

TEST_F(SnapshotsTest, AnswersInReverseOrderFillTheMapByDisplayNumber) {
    // The screen list has 7 before 3 while the service offers 3 before 7; the request order
    // checked below therefore follows the screen list.
    freeze({screen(7, 400, 300, 2), screen(3, 1280, 800, 1, 400)});
    ASSERT_TRUE(capture.answerContent(std::vector<std::uint32_t>{3, 7}));
    scheduler.runMainQueue();

    const auto requests = capture.captureRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].displayID, 7u);
    EXPECT_EQ(requests[0].pixelWidth, 800);
    EXPECT_EQ(requests[0].pixelHeight, 600);
    EXPECT_FALSE(requests[0].showsCursor);
    EXPECT_EQ(requests[1].displayID, 3u);
    EXPECT_EQ(requests[1].pixelWidth, 1280);

    // Pictures arrive in the reverse of the request order, each with its own size and fill. Filing
    // them by arrival would put them under the wrong number and fail the pixel comparison.
    ASSERT_TRUE(capture.answerCaptureFor(3, solidImage(1280, 800, 0x003333)));
    ASSERT_TRUE(capture.answerCaptureFor(7, solidImage(800, 600, 0x007777)));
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
    // 683.25 points at scale 2 is 1366.5 pixels and must become 1367, where truncating or rounding
    // halves to even would give 1366. At scale 1 the same width goes down to 683.
    const Case cases[] = {{683.25, 2, 1367}, {400, 2, 800}, {683.25, 1, 683}, {1440, 1.5, 2160}, {100.2, 2.5, 251}};
    for (const Case& c : cases) {
        fake::EventLog caseLog;
        fake::FakeScreenCapture caseCapture{caseLog};
        fake::FakeScheduler caseScheduler{caseLog};
        // The completion ignores its arguments: the size is read from the recorded request, so no
        // picture has to be supplied.
        freezeScreens(caseCapture, caseScheduler, {screen(1, c.points, c.points, c.scale)},
                      [](std::optional<SnapshotMap>, std::optional<Error>) {});
        caseCapture.answerContent(std::vector<std::uint32_t>{1});
        caseScheduler.runMainQueue();
        const auto requests = caseCapture.captureRequests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].pixelWidth, c.pixels) << c.points << " x " << c.scale;
        EXPECT_EQ(requests[0].pixelHeight, c.pixels) << c.points << " x " << c.scale;
    }
}

TEST_F(SnapshotsTest, FailedAnswersDecideTheError) {
    // Two displays, 1 and 2, both shareable; answers are applied in the order listed.
    struct Reply {
        std::uint32_t display;
        // Independent of errorCode, so that one reply can carry both or neither.
        bool image;
        std::optional<long> errorCode;
    };
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        bool succeeds;
        std::optional<long> expectedCode;  // none: the displays-changed error
    };
    // An image counts even if an error comes with it. Among failed replies the last error applied
    // is kept, and a reply with nothing in it does not erase an earlier one: 11 for display 1
    // followed by an empty reply for display 2 still reports 11.
    const Case cases[] = {
        {"one fails with an error", {{1, true, {}}, {2, false, 11}}, false, 11},
        {"both fail, last applied wins", {{1, false, 11}, {2, false, 22}}, false, 22},
        {"both fail, reverse order", {{2, false, 22}, {1, false, 11}}, false, 11},
        {"neither image nor error", {{1, true, {}}, {2, false, {}}}, false, {}},
        {"neither beside another's error", {{1, false, 11}, {2, false, {}}}, false, 11},
        {"image with an error counts", {{1, true, 11}, {2, true, {}}}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::EventLog caseLog;
        fake::FakeScreenCapture caseCapture{caseLog};
        fake::FakeScheduler caseScheduler{caseLog};
        Answer got;
        freezeScreens(caseCapture, caseScheduler, {screen(1, 100, 100), screen(2, 100, 100, 1, 100)},
                      [&got](std::optional<SnapshotMap> map, std::optional<Error> error) {
                          ++got.calls;
                          got.map = std::move(map);
                          got.error = std::move(error);
                      });
        caseCapture.answerContent(std::vector<std::uint32_t>{1, 2});
        caseScheduler.runMainQueue();
        for (const Reply& r : c.replies) {
            std::optional<Image> image;
            if (r.image) image = solidImage(100, 100);
            std::optional<Error> error;
            if (r.errorCode) error = platformError(*r.errorCode);
            ASSERT_TRUE(caseCapture.answerCaptureFor(r.display, image, error));
            // Draining after each reply makes the table order the order of application. A first
            // failure with 11 ends as 22 once the second reply is in, so the freeze has to wait
            // for both before it answers.
            caseScheduler.runMainQueue();
        }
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
            EXPECT_EQ(*got.error, captureError(kDisplaysChanged));
        }
    }
}

TEST_F(SnapshotsTest, UnmatchedDisplayIsNotAskedForAndFailsTheFreeze) {
    freeze({screen(1, 100, 100), screen(9, 100, 100, 1, 100)});
    // Display 9 is wanted but not offered, and 2 is offered but not wanted. Only 1 is on both
    // lists, so only 1 is requested.
    capture.answerContent(std::vector<std::uint32_t>{1, 2});
    scheduler.runMainQueue();
    const auto requests = capture.captureRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].displayID, 1u);

    // Display 1 succeeds, yet no partial map is handed out: a freeze delivers all its displays or
    // none.
    capture.answerCaptureFor(1, solidImage(100, 100));
    scheduler.runMainQueue();
    ASSERT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.map);
    EXPECT_EQ(answer.error, captureError(kDisplaysChanged));
}

TEST_F(SnapshotsTest, UnmatchedDisplayBesideAnotherDisplaysErrorReportsThatError) {
    // The unmatched display comes first and would by itself give the displays-changed error; the
    // service's error for display 1 still takes precedence.
    freeze({screen(9, 100, 100), screen(1, 100, 100, 1, 100)});
    capture.answerContent(std::vector<std::uint32_t>{1});
    scheduler.runMainQueue();
    capture.answerCaptureFor(1, std::nullopt, platformError(5));
    scheduler.runMainQueue();
    ASSERT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.error, platformError(5));
}

TEST_F(SnapshotsTest, EmptyListFailsInALaterTurn) {
    freeze({});
    capture.answerContent(std::vector<std::uint32_t>{1});
    // There is no picture to wait for, but the answer must not come from inside answerContent; it
    // is held until the queue is drained.
    EXPECT_EQ(answer.calls, 0);
    scheduler.runMainQueue();
    ASSERT_EQ(answer.calls, 1);
    EXPECT_TRUE(capture.captureRequests().empty());
    EXPECT_FALSE(answer.map);
    EXPECT_EQ(answer.error, captureError(kDisplaysChanged));
}

TEST_F(SnapshotsTest, MissingContentPassesTheServiceErrorOnUnchanged) {
    freeze({screen(1, 100, 100)});
    capture.answerContent(std::nullopt, platformError(-3801));
    EXPECT_EQ(answer.calls, 0);
    scheduler.runMainQueue();
    ASSERT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.map);
    EXPECT_EQ(answer.error, platformError(-3801));
    EXPECT_TRUE(capture.captureRequests().empty());
    EXPECT_EQ(capture.preflightCalls(), 0) << "this route makes no permission check";
}

TEST_F(SnapshotsTest, MissingContentWithoutErrorAnswersNeither) {
    freeze({screen(1, 100, 100)});
    capture.answerContent(std::nullopt, std::nullopt);
    scheduler.runMainQueue();
    // The completion is called with both arguments empty, so a caller that tests only the error
    // would mistake this for success.
    ASSERT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.map);
    EXPECT_FALSE(answer.error);
}

TEST_F(SnapshotsTest, AnswersFromOtherThreadsAreAppliedOnTheMainQueue) {
    freeze({screen(1, 100, 100), screen(2, 100, 100, 1, 100)});
    // Joining at once means the reply is fully delivered before the check, so the empty request
    // list shows deferred work and not a thread that is still running.
    std::thread([this] { capture.answerContent(std::vector<std::uint32_t>{1, 2}); }).join();
    EXPECT_TRUE(capture.captureRequests().empty()) << "requests are made on the main queue";
    scheduler.runMainQueue();
    std::thread([this] {
        capture.answerCaptureFor(2, solidImage(100, 100));
        capture.answerCaptureFor(1, solidImage(100, 100));
    }).join();
    EXPECT_EQ(answer.calls, 0);
    scheduler.runMainQueue();
    ASSERT_EQ(answer.calls, 1);
    // The test thread drains the queue, so its id is the one the completion has to record, not
    // that of a thread that delivered a reply.
    EXPECT_EQ(answer.thread, std::this_thread::get_id());
    ASSERT_TRUE(answer.map);
    EXPECT_EQ(answer.map->size(), 2u);
}

// ---- synchronous route ----

class SyncSnapshotsTest : public SnapshotsTest {
protected:
    // Runs before each test body, so the route is chosen before freeze is called. The tests on
    // this fixture do not drain the queue.
    void SetUp() override { capture.setSupportsAsyncCapture(false); }
};

TEST_F(SyncSnapshotsTest, AnswersBeforeReturningWithEveryDisplay) {
    capture.setDisplayImage(1, solidImage(800, 600));
    capture.setDisplayImage(2, solidImage(100, 100));
    freeze({screen(1, 400, 300, 2), screen(2, 100, 100, 1, 400)});
    ASSERT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.error);
    ASSERT_TRUE(answer.map);
    EXPECT_EQ(answer.map->at(1).width(), 800u);
    EXPECT_EQ(answer.map->at(2).width(), 100u);
    // This route reads the displays directly and does not ask for the list of shareable content.
    EXPECT_EQ(capture.contentRequestCount(), 0u);
}

TEST_F(SyncSnapshotsTest, PermissionIsAskedForOnlyWhenThePreflightRefuses) {
    struct Case {
        bool preflight, request;
        int requestCalls;
        bool succeeds;
    };
    // The request result matters only after a refused preflight. Row one would fail if its false
    // request were consulted, and row two succeeds on the request alone.
    const Case cases[] = {{true, false, 0, true}, {false, true, 1, true}, {false, false, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "preflight " << c.preflight << " request " << c.request);
        fake::EventLog caseLog;
        fake::FakeScreenCapture caseCapture{caseLog};
        fake::FakeScheduler caseScheduler{caseLog};
        caseCapture.setSupportsAsyncCapture(false);
        caseCapture.setPreflightResult(c.preflight);
        caseCapture.setRequestResult(c.request);
        // Scripted for all three rows, so the last one can fail only for lack of permission.
        caseCapture.setDisplayImage(1, solidImage(10, 10));
        Answer got;
        freezeScreens(caseCapture, caseScheduler, {screen(1, 10, 10)},
                      [&got](std::optional<SnapshotMap> map, std::optional<Error> error) {
                          ++got.calls;
                          got.map = std::move(map);
                          got.error = std::move(error);
                      });
        ASSERT_EQ(got.calls, 1);
        EXPECT_EQ(caseCapture.requestCalls(), c.requestCalls);
        EXPECT_EQ(got.map.has_value(), c.succeeds);
        if (!c.succeeds) {
            EXPECT_EQ(got.error, captureError("需要屏幕录制权限。"));
            EXPECT_TRUE(caseCapture.displayCreateImageCalls().empty());
        }
    }
}

TEST_F(SyncSnapshotsTest, StopsAtTheFirstDisplayWithoutAPicture) {
    capture.setDisplayImage(1, solidImage(10, 10));
    capture.setDisplayImage(3, solidImage(10, 10));  // display 2 is unscripted: no picture
    freeze({screen(1, 10, 10), screen(2, 10, 10, 1, 10), screen(3, 10, 10, 1, 20)});
    ASSERT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.map);
    EXPECT_EQ(answer.error, captureError("无法读取显示器画面。"));
    // Display 3 has a picture but is not tried once 2 has failed, and the picture already read
    // from 1 is dropped.
    EXPECT_EQ(capture.displayCreateImageCalls(), (std::vector<std::uint32_t>{1, 2}));
}

// With nothing to read nothing fails, so this route reports success where the asynchronous one
// reports an error for the same empty list.
TEST_F(SyncSnapshotsTest, EmptyListGivesAnEmptyMap) {
    freeze({});
    ASSERT_EQ(answer.calls, 1);
    ASSERT_TRUE(answer.map);
    EXPECT_TRUE(answer.map->empty());
    EXPECT_FALSE(answer.error);
}

}  // namespace
}  // namespace korvani
