// A Wayland freeze's per-output answers gathered into its one answer.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fake/fake_capture.h"
#include "platform/wayland/output_answers.h"

namespace korvani {
namespace {

using fake::solidImage;
using wayland::OutputAnswers;

// The code goes into the message, so two failures built with different numbers read differently
// and the same number gives the same text again.
Error failure(long code) { return captureError(CaptureFailure::NoPicture, "output failed " + std::to_string(code)); }

// What the handler was given, with a count of its calls. A second call would overwrite the
// pictures and the error, so only the count shows that it happened.
struct Answer {
    int calls = 0;
    std::optional<FrozenPictures> pictures;
    std::optional<Error> error;
};

// The handler keeps a reference, so the Answer must outlive whatever holds the handler. The tests
// therefore declare it first.
ScreenCapture::FreezeHandler recordInto(Answer& answer) {
    return [&answer](std::optional<FrozenPictures> pictures, std::optional<Error> error) {
        ++answer.calls;
        answer.pictures = std::move(pictures);
        answer.error = std::move(error);
    };
}

TEST(OutputAnswers, TheFreezeIsAnsweredOnceEveryOutputHasAnswered) {
    // Outputs 1 and 2; replies are given in the order listed.
    enum class Kind { Picture, Nothing, Failure };
    struct Reply {
        std::uint32_t display;
        Kind kind;
        long code = 0;
    };
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        std::set<std::uint32_t> pictured;  // with no error
        // When set, the freeze must end in this failure and the pictured set is not looked at.
        std::optional<long> expectedCode;  // none: the pictures
    };
    const Case cases[] = {
        {"both pictured, in reverse order", {{2, Kind::Picture}, {1, Kind::Picture}}, {1, 2}, {}},
        {"one fails", {{1, Kind::Picture}, {2, Kind::Failure, 11}}, {}, 11},
        {"both fail, the last answered wins", {{1, Kind::Failure, 11}, {2, Kind::Failure, 22}}, {}, 22},
        {"both fail, reverse order", {{2, Kind::Failure, 22}, {1, Kind::Failure, 11}}, {}, 11},
        {"neither picture nor failure", {{1, Kind::Picture}, {2, Kind::Nothing}}, {1}, {}},
        {"nothing beside another's failure", {{1, Kind::Failure, 11}, {2, Kind::Nothing}}, {}, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pair for each case, as the call count must start from 0.
        Answer got;
        OutputAnswers answers(2, recordInto(got));
        for (std::size_t i = 0; i < c.replies.size(); ++i) {
            // Checked before each reply, the last included: with two outputs the count is still 0
            // after the first reply and becomes 1 only after the second.
            EXPECT_EQ(got.calls, 0) << "answered before every output did";
            const Reply& r = c.replies[i];
            if (r.kind == Kind::Failure) {
                answers.failure(failure(r.code));
            } else {
                // An output with nothing to show still counts as having answered. Picture from 1
                // and nothing from 2 ends the freeze with the set {1} and no error.
                answers.picture(r.display, r.kind == Kind::Picture ? std::optional(solidImage(10, 10)) : std::nullopt);
            }
        }
        ASSERT_EQ(got.calls, 1);
        if (c.expectedCode) {
            EXPECT_FALSE(got.pictures);
            // Replies 11 then 22 must give failure(22), and 22 then 11 must give failure(11): the
            // order of answering decides, not the output's number.
            EXPECT_EQ(got.error, failure(*c.expectedCode));
            continue;
        }
        EXPECT_FALSE(got.error);
        ASSERT_TRUE(got.pictures);
        std::set<std::uint32_t> numbers;
        for (const auto& [number, picture] : *got.pictures) numbers.insert(number);
        EXPECT_EQ(numbers, c.pictured);
    }
}

TEST(OutputAnswers, ARouteThatTakesOverAnswersAloneAndLaterOutputsAreDropped) {
    Answer got;
    OutputAnswers answers(2, recordInto(got));
    // One of two outputs has answered, so the freeze is still open when the other route takes
    // over.
    answers.failure(failure(1));
    auto whole = answers.takeOver();
    ASSERT_TRUE(whole);
    EXPECT_FALSE(answers.takeOver()) << "taken once";
    // This would have been the second and last answer. It must not reach the handler, which now
    // belongs to the caller.
    answers.picture(2, solidImage(10, 10));
    EXPECT_EQ(got.calls, 0) << "the outputs no longer answer";
    // The handler taken over is the recording one, so what is passed here is the whole answer and
    // the earlier failure(1) plays no part.
    whole(FrozenPictures{{1, solidImage(10, 10)}, {2, solidImage(10, 10)}}, std::nullopt);
    ASSERT_EQ(got.calls, 1);
    ASSERT_TRUE(got.pictures);
    EXPECT_EQ(got.pictures->size(), 2u);
}

TEST(OutputAnswers, EachPictureIsToldAsItComesBeforeTheFreezeIsAnswered) {
    Answer got;
    std::vector<std::pair<std::uint32_t, int>> told;  // display, answers given by then
    OutputAnswers answers(3, recordInto(got), [&](std::uint32_t display, Image picture) {
        EXPECT_EQ(picture.width(), 10u);
        // Noting the call count shows the order: a 0 beside display 1, the last to answer, means
        // its picture was told before the freeze's answer went out.
        told.emplace_back(display, got.calls);
    });
    answers.picture(2, solidImage(10, 10));
    answers.picture(3, std::nullopt);
    answers.picture(1, solidImage(10, 10));
    EXPECT_EQ(told, (std::vector<std::pair<std::uint32_t, int>>{{2, 0}, {1, 0}})) << "none for an output without one";
    EXPECT_EQ(got.calls, 1);

    // The list is shared with the second object's callback, so it must be empty for the check at
    // the end to mean anything.
    told.clear();
    OutputAnswers takenOver(2, recordInto(got), [&](std::uint32_t display, Image) { told.emplace_back(display, 0); });
    ASSERT_TRUE(takenOver.takeOver());
    takenOver.picture(1, solidImage(10, 10));
    EXPECT_TRUE(told.empty()) << "another route answers: its pictures are the ones";
}

TEST(OutputAnswers, OutputsAnsweringOnThreadsOfTheirOwnAnswerOnce) {
    Answer got;
    constexpr std::uint32_t kOutputs = 8;
    OutputAnswers answers(kOutputs, recordInto(got));
    std::vector<std::thread> outputs;
    // The number is captured by value because the loop changes it while threads may still be
    // starting.
    for (std::uint32_t n = 1; n <= kOutputs; ++n)
        outputs.emplace_back([&answers, n] { answers.picture(n, solidImage(4, 4)); });
    // The Answer has no lock of its own. Joining first orders the threads' writes before the reads
    // below and keeps the objects alive while they are used.
    for (std::thread& t : outputs) t.join();
    ASSERT_EQ(got.calls, 1);
    ASSERT_TRUE(got.pictures);
    // Numbers 1 to 8 are all different, so a size of 8 means no picture was lost between threads.
    EXPECT_EQ(got.pictures->size(), std::size_t(kOutputs));
}

}  // namespace
}  // namespace korvani
