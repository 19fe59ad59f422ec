// The encode ahead on the scripted clock and queues, with an encoder that writes down
// what it was given: when it starts, what a change does to it, what a copy gets while
// it is queued, running or done, and that an ended overlay keeps nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "annotate/export_ahead.h"
#include "platform/fake/event_log.h"
#include "platform/fake/fake_scheduler.h"

namespace korvani {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr Milliseconds kStill{150};

// Bytes that name the inputs they were made from: the crop's x and the marks' starts.
Bytes bytesFor(const Rect& pixelRect, const std::vector<std::unique_ptr<Mark>>& marks) {
    Bytes bytes{std::uint8_t(pixelRect.x)};
    for (const auto& mark : marks) bytes.push_back(std::uint8_t(mark->start.x));
    return bytes;
}

// Holds the worker inside the encoder until the test lets it go.
class Gate {
public:
    void enterAndWait() {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void waitUntilEntered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false, open_ = false;
};

class ExportAheadTest : public ::testing::Test {
protected:
    ExportAheadTest() : frozen(*Image::create(64, 48, PixelFormat::Xrgb32)) { renew(); }

    // A fresh encode ahead, as a new overlay has.
    void renew() {
        ahead = std::make_unique<ExportAhead>(
            scheduler,
            [this](const ExportSnapshot& s, const std::atomic<bool>& cancelled) -> std::optional<Bytes> {
                ++encodes;
                if (gate) gate->enterAndWait();
                sawCancel = cancelled.load();
                return bytesFor(s.pixelRect, s.marks);
            },
            kStill);
    }

    ExportInputs inputs() const { return {frozen, marks, mosaic, pixelRect, {0, 0, 64, 48}}; }
    void note(bool encodable = true) { ahead->inputsMayHaveChanged(inputs(), encodable); }
    Bytes current() const { return bytesFor(pixelRect, marks); }
    void addMark(double x) {
        auto mark = std::make_unique<Mark>();
        mark->tool = kToolRectangle;
        mark->start = {x, 2};
        mark->end = {x + 5, 9};
        mark->color = Color::srgb(1, 0, 0, 1);
        marks.push_back(std::move(mark));
    }

    fake::EventLog log;
    fake::FakeScheduler scheduler{log};
    Image frozen;
    std::vector<std::unique_ptr<Mark>> marks;
    std::optional<Image> mosaic;
    Rect pixelRect{4, 4, 20, 20};
    std::atomic<int> encodes{0};
    std::atomic<bool> sawCancel{false};
    Gate* gate = nullptr;
    std::unique_ptr<ExportAhead> ahead;
};

// A change at `changeAt` ms (none when negative) during the overlay's life, then a
// copy at `copyAt` ms: when the encode ran, and what the copy found.
TEST_F(ExportAheadTest, OnlyInputsStillForTheWholeDelayAreEncoded) {
    struct Case {
        const char* name;
        int changeAt;
        int copyAt;
        bool encodedAhead;  // the copy got bytes from the worker
    };
    const Case cases[] = {
        {"copy long after stillness", -1, 1000, true},
        {"copy before the delay is over", -1, 149, false},
        {"change half way: the delay starts again", 100, 249, false},
        {"change half way, copy once the new inputs were still", 100, 250, true},
        {"change after the encode: its bytes are for the old inputs", 400, 420, false},
        {"change after the encode, copy once the new inputs were still", 400, 550, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renew();
        pixelRect = {4, 4, 20, 20};
        const Milliseconds start = scheduler.now();
        note();
        const auto runUntil = [&](int ms) {
            scheduler.advance(start + Milliseconds(ms) - scheduler.now());
            scheduler.runBackground();
        };
        if (c.changeAt >= 0) {
            runUntil(c.changeAt);
            pixelRect.x = 9;
            note();
        }
        runUntil(c.copyAt);
        const std::optional<Bytes> taken = ahead->take(inputs());
        EXPECT_EQ(taken.has_value(), c.encodedAhead);
        if (taken) {
            EXPECT_EQ(*taken, current());
        }
        // Handed over: a second copy of the same inputs encodes them itself, and they
        // are not encoded ahead again.
        EXPECT_FALSE(ahead->take(inputs()));
        note();
        scheduler.advance(1000ms);
        EXPECT_EQ(scheduler.pendingBackground(), 0u);
        // Until they change.
        pixelRect.x = 12;
        note();
        scheduler.advance(kStill);
        EXPECT_EQ(scheduler.pendingBackground(), 1u);
        scheduler.runBackground();
    }
}

TEST_F(ExportAheadTest, NothingIsEncodedWhileThePictureIsBeingShaped) {
    note(false);
    scheduler.advance(1000ms);
    EXPECT_EQ(scheduler.pendingBackground(), 0u);
    note(true);
    scheduler.advance(149ms);
    EXPECT_EQ(scheduler.pendingBackground(), 0u);
    // A gesture that changes nothing still holds the encode off while it lasts.
    note(false);
    scheduler.advance(1000ms);
    EXPECT_EQ(scheduler.pendingBackground(), 0u);
    note(true);
    scheduler.advance(150ms);
    EXPECT_EQ(scheduler.pendingBackground(), 1u);
    scheduler.runBackground();
    EXPECT_EQ(ahead->take(inputs()), current());
}

TEST_F(ExportAheadTest, ACopyOfAQueuedEncodeTakesItOver) {
    note();
    scheduler.advance(200ms);
    ASSERT_EQ(scheduler.pendingBackground(), 1u);
    EXPECT_FALSE(ahead->take(inputs())) << "the caller encodes, as quickly as a worker not yet started";
    scheduler.runBackground();
    EXPECT_EQ(encodes, 0) << "the worker finds its encode taken";
}

TEST_F(ExportAheadTest, ACopyWaitsForTheRunningEncodeOfItsOwnInputs) {
    Gate held;
    gate = &held;
    addMark(30);
    note();
    scheduler.advance(200ms);
    std::thread worker = scheduler.runBackgroundOnThread();
    held.waitUntilEntered();
    std::thread opener([&held] {
        std::this_thread::sleep_for(20ms);
        held.open();
    });
    const std::optional<Bytes> taken = ahead->take(inputs());
    opener.join();
    worker.join();
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, current());
    EXPECT_EQ(encodes, 1);
    EXPECT_FALSE(sawCancel);
}

TEST_F(ExportAheadTest, AChangeStopsTheRunningEncodeAndACopyDoesNotWaitForIt) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"selection moved", [this] { pixelRect.y += 1; }},
        {"mark added", [this] { addMark(40); }},
        {"mark moved", [this] { marks[0]->end.x += 1; }},
        {"mark recoloured", [this] { marks[0]->color = Color::srgb(0, 0, 1, 1); }},
        {"mark undone", [this] { marks.pop_back(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gate held;
        gate = &held;
        sawCancel = false;
        marks.clear();
        addMark(30);
        renew();
        note();
        scheduler.advance(200ms);
        std::thread worker = scheduler.runBackgroundOnThread();
        held.waitUntilEntered();
        c.change();
        // Taken before the hooks saw the change: the inputs decide, not the hooks.
        EXPECT_FALSE(ahead->take(inputs()));
        held.open();
        worker.join();
        EXPECT_TRUE(sawCancel);
        gate = nullptr;
    }
}

TEST_F(ExportAheadTest, AnOverlayEndedDuringTheEncodeKeepsNothing) {
    // Pixels of our own, so the test can tell when the last holder lets go.
    std::shared_ptr<std::uint8_t[]> pixels(new std::uint8_t[64 * 48 * 4]());
    std::weak_ptr<std::uint8_t[]> watched = pixels;
    frozen = Image(std::move(pixels), 64, 48, 64 * 4, PixelFormat::Xrgb32);
    Gate held;
    gate = &held;
    note();
    scheduler.advance(200ms);
    std::thread worker = scheduler.runBackgroundOnThread();
    held.waitUntilEntered();
    ahead.reset();
    frozen = Image();
    EXPECT_FALSE(watched.expired()) << "the running encode still reads the picture";
    held.open();
    worker.join();
    EXPECT_TRUE(sawCancel);
    EXPECT_TRUE(watched.expired()) << "the snapshot and its bytes went with the encode";
    scheduler.advance(1000ms);
    EXPECT_EQ(scheduler.pendingBackground(), 0u);
}

TEST_F(ExportAheadTest, TheTimerOfAnEndedOverlayDoesNothing) {
    note();
    ahead.reset();
    scheduler.advance(1000ms);
    EXPECT_EQ(scheduler.pendingBackground(), 0u);
}

TEST_F(ExportAheadTest, SnapshotsMatchOnlyTheSamePicture) {
    addMark(10);
    marks[0]->tool = kToolPen;
    marks[0]->stroke = std::make_shared<Path>();
    marks[0]->stroke->moveTo({1, 1});
    marks[0]->stroke->lineTo({5, 5});
    addMark(20);
    marks[1]->tool = kToolText;
    marks[1]->text = "hi";
    const ExportSnapshot snapshot = ExportSnapshot::of(inputs());
    EXPECT_TRUE(snapshot.matches(inputs()));
    // Deep: the pen gesture appends to the stroke it shares with the live mark.
    marks[0]->stroke->lineTo({9, 9});
    EXPECT_FALSE(snapshot.matches(inputs()));
    EXPECT_EQ(snapshot.marks[0]->stroke->elementCount(), 2u);

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"crop", [this] { pixelRect.width -= 1; }},
        {"another frozen picture of the same size", [this] { frozen = *Image::create(64, 48, PixelFormat::Xrgb32); }},
        {"a mosaic made", [this] { mosaic = Image::create(8, 6, PixelFormat::Xrgb32); }},
        {"text", [this] { marks[1]->text = "ho"; }},
        {"stroke width", [this] { marks[0]->stroke->lineWidth = 5; }},
        {"order", [this] { std::swap(marks[0], marks[1]); }},
        {"one more", [this] { addMark(30); }},
        {"one fewer", [this] { marks.pop_back(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        marks[0]->stroke->lineWidth = 1;
        const ExportSnapshot before = ExportSnapshot::of(inputs());
        const Image keptFrozen = frozen;
        ExportSnapshot copy = ExportSnapshot::of(inputs());
        ASSERT_TRUE(before.matches(inputs()));
        c.change();
        EXPECT_FALSE(before.matches(inputs()));
        // Put back for the next case.
        frozen = keptFrozen;
        mosaic.reset();
        pixelRect = {4, 4, 20, 20};
        marks = std::move(copy.marks);
    }
}

}  // namespace
}  // namespace korvani
