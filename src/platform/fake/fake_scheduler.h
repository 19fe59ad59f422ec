#pragma once
// Queues and timers on a manual clock. Nothing runs by itself: the test drains the
// main queue with runMainQueue(), moves time with advance(), and runs background
// work with runBackground() or on a real thread with runBackgroundOnThread().
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/fake/event_log.h"
#include "platform/services.h"

namespace korvani::fake {

class FakeScheduler : public Scheduler {
public:
    explicit FakeScheduler(EventLog& log) : log_(log) {}
    ~FakeScheduler() override;

    // Thread-safe.
    void postMain(std::function<void()> work) override;
    // Thread-safe; recorded until the test runs it.
    void postBackground(std::function<void()> work) override;
    // Logs "after:<ms>".
    void after(Milliseconds delay, std::function<void()> work) override;
    // Logs "repeating:<ms>". Destroying the timer stops it, as invalidate() does.
    [[nodiscard]] std::unique_ptr<Timer> repeating(Milliseconds interval, Milliseconds tolerance,
                                                   std::function<void()> fire) override;

    // ---- the clock ----
    [[nodiscard]] Milliseconds now() const { return now_; }
    // Moves the clock forward by `delta`. Runs the main queue first; then every
    // timer due by the new time, earliest first (ties in the order they were
    // armed), each at its own due time, with the main queue drained after each
    // firing. A repeating timer fires every interval until it is stopped; timers
    // armed by a firing fire in the same call when they fall due in time.
    void advance(Milliseconds delta);

    // Runs main-queue work in posting order until the queue is empty, including
    // work posted meanwhile; answers how many items ran.
    std::size_t runMainQueue();
    // Runs the one oldest piece of main-queue work, if any; answers whether one ran.
    bool runMainOnce();
    [[nodiscard]] std::size_t pendingMain() const;

    // Runs the recorded background work on the calling thread, oldest first,
    // including work posted meanwhile; answers how many items ran.
    std::size_t runBackground();
    // The same on a new thread; the caller joins it.
    [[nodiscard]] std::thread runBackgroundOnThread();
    [[nodiscard]] std::size_t pendingBackground() const;

    // ---- timers ----
    struct RepeatingRecord {
        Milliseconds interval{};
        Milliseconds tolerance{};
        int fireCount = 0;
        bool invalidated = false;  // by invalidate()
        bool destroyed = false;    // the Timer object is gone
    };
    // Every repeating timer made so far, in creation order.
    [[nodiscard]] std::vector<RepeatingRecord> repeatingTimers() const;
    // Repeating timers neither invalidated nor destroyed.
    [[nodiscard]] std::size_t liveRepeatingTimers() const;
    // One-shot delays not yet fired.
    [[nodiscard]] std::size_t pendingAfters() const;
    // The delays asked of after(), in call order.
    [[nodiscard]] const std::vector<Milliseconds>& afterDelays() const { return afterDelays_; }
    // The time at which the next timer would fire, if any.
    [[nodiscard]] std::optional<Milliseconds> nextDue() const;

private:
    struct RepeatingState;
    class FakeTimer;
    struct Armed {
        Milliseconds due{};
        std::uint64_t sequence = 0;
        std::function<void()> work;              // one-shot
        std::shared_ptr<RepeatingState> timer;  // repeating
    };
    [[nodiscard]] bool isLive(const Armed& armed) const;

    EventLog& log_;
    Milliseconds now_{0};
    std::uint64_t sequence_ = 0;
    std::vector<Armed> armed_;
    std::vector<std::shared_ptr<RepeatingState>> repeatingStates_;
    std::vector<Milliseconds> afterDelays_;

    mutable std::mutex queueMutex_;
    std::deque<std::function<void()>> main_;
    std::deque<std::function<void()>> background_;
};

}  // namespace korvani::fake
