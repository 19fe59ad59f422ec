/*
 * Keeps two work queues and a list of armed timers, all driven by the test rather than by real
 * time. Posted work waits in main_ or background_, while after() and repeating() put entries in
 * armed_ with a due time and a sequence number. advance() picks those entries in due order, sets
 * now_ to each one's due time, calls it and drains the main queue. queueMutex_ guards the two
 * queues alone, so the clock and the timers belong to one thread.
 */
#include "platform/fake/fake_scheduler.h"

#include <algorithm>
#include <string>

namespace korvani::fake {

// Shared by the Timer handed out, its armed_ entry and repeatingStates_, so the record stays
// readable after the Timer is gone.
struct FakeScheduler::RepeatingState {
    RepeatingRecord record;
    std::function<void()> fire;
    [[nodiscard]] bool live() const { return !record.invalidated && !record.destroyed; }
};

class FakeScheduler::FakeTimer : public Timer {
public:
    explicit FakeTimer(std::shared_ptr<RepeatingState> state) : state_(std::move(state)) {}
    // Releases the callback and what it holds, as a destroyed desktop timer does.
    ~FakeTimer() override {
        state_->record.destroyed = true;
        state_->fire = nullptr;
    }
    void invalidate() override { state_->record.invalidated = true; }

private:
    std::shared_ptr<RepeatingState> state_;
};

FakeScheduler::~FakeScheduler() = default;

void FakeScheduler::postMain(std::function<void()> work) {
    std::lock_guard lock(queueMutex_);
    main_.push_back(std::move(work));
}

void FakeScheduler::postBackground(std::function<void()> work) {
    std::lock_guard lock(queueMutex_);
    background_.push_back(std::move(work));
}

void FakeScheduler::after(Milliseconds delay, std::function<void()> work) {
    afterDelays_.push_back(delay);
    log_.append("after:" + std::to_string(delay.count()));
    // The log and afterDelays_ keep the delay as asked; the due time treats a negative one as
    // zero, so after(-5) at 100 is due at 100.
    armed_.push_back({now_ + std::max(delay, Milliseconds(0)), sequence_++, std::move(work), nullptr});
}

std::unique_ptr<Timer> FakeScheduler::repeating(Milliseconds interval, Milliseconds tolerance,
                                                std::function<void()> fire) {
    log_.append("repeating:" + std::to_string(interval.count()));
    auto state = std::make_shared<RepeatingState>();
    state->record.interval = interval;
    state->record.tolerance = tolerance;
    state->fire = std::move(fire);
    repeatingStates_.push_back(state);
    // A zero interval would fire forever within one advance; a millisecond is the
    // clock's smallest step.
    armed_.push_back({now_ + std::max(interval, Milliseconds(1)), sequence_++, nullptr, state});
    return std::make_unique<FakeTimer>(state);
}

bool FakeScheduler::isLive(const Armed& armed) const { return !armed.timer || armed.timer->live(); }

// With a 30 ms timer armed at 0, advance(100) fires it at 30, 60 and 90, leaves its next entry at
// 120, and ends with the clock at 100.
void FakeScheduler::advance(Milliseconds delta) {
    runMainQueue();
    const Milliseconds target = now_ + std::max(delta, Milliseconds(0));
    for (;;) {
        // Stopped timers leave armed_ here, not at the moment they are stopped.
        std::erase_if(armed_, [this](const Armed& a) { return !isLive(a); });
        auto next = std::min_element(armed_.begin(), armed_.end(), [](const Armed& a, const Armed& b) {
            return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
        });
        if (next == armed_.end() || next->due > target) break;
        // Taken out of armed_ before the callback runs, since the callback may arm timers and
        // reallocate the vector under next.
        Armed fired = std::move(*next);
        armed_.erase(next);
        // Delays asked for inside the callback count from this due time, not from target.
        now_ = fired.due;
        if (fired.timer) {
            auto state = fired.timer;
            ++state->record.fireCount;
            // Re-armed before firing, so a timer stopped by its own callback is
            // dropped at the next pass.
            armed_.push_back({now_ + std::max(state->record.interval, Milliseconds(1)), sequence_++, nullptr, state});
            auto fire = state->fire;  // the callback may destroy the timer
            if (fire) fire();
        } else if (fired.work) {
            fired.work();
        }
        runMainQueue();
    }
    now_ = target;
}

std::size_t FakeScheduler::runMainQueue() {
    std::size_t ran = 0;
    while (runMainOnce()) ++ran;
    return ran;
}

bool FakeScheduler::runMainOnce() {
    std::function<void()> work;
    {
        // The lock covers only the pop, so the work itself may call postMain without deadlocking
        // on the non-recursive mutex.
        std::lock_guard lock(queueMutex_);
        if (main_.empty()) return false;
        work = std::move(main_.front());
        main_.pop_front();
    }
    if (work) work();
    return true;
}

std::size_t FakeScheduler::pendingMain() const {
    std::lock_guard lock(queueMutex_);
    return main_.size();
}

std::size_t FakeScheduler::runBackground() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(queueMutex_);
            if (background_.empty()) return ran;
            work = std::move(background_.front());
            background_.pop_front();
        }
        if (work) work();
        ++ran;
    }
}

std::thread FakeScheduler::runBackgroundOnThread() {
    // The thread uses this scheduler, so it must be joined before the scheduler is destroyed.
    return std::thread([this] { runBackground(); });
}

std::size_t FakeScheduler::pendingBackground() const {
    std::lock_guard lock(queueMutex_);
    return background_.size();
}

std::vector<FakeScheduler::RepeatingRecord> FakeScheduler::repeatingTimers() const {
    std::vector<RepeatingRecord> out;
    for (auto& s : repeatingStates_) out.push_back(s->record);
    return out;
}

std::size_t FakeScheduler::liveRepeatingTimers() const {
    return std::size_t(std::count_if(repeatingStates_.begin(), repeatingStates_.end(),
                                     [](const auto& s) { return s->live(); }));
}

std::size_t FakeScheduler::pendingAfters() const {
    return std::size_t(std::count_if(armed_.begin(), armed_.end(), [](const Armed& a) { return !a.timer; }));
}

std::optional<Milliseconds> FakeScheduler::nextDue() const {
    std::optional<Milliseconds> best;
    // Stopped timers can linger in armed_ until the next advance(), so they are skipped here.
    for (auto& a : armed_)
        if (isLive(a) && (!best || a.due < *best)) best = a.due;
    return best;
}

}  // namespace korvani::fake
