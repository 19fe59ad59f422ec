#pragma once
// SIGTERM, SIGINT and SIGHUP as an orderly quit on the main thread.
#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace korvani::qt {

// While it lives, the signals call `quit` from the event loop instead of ending the
// process on the spot; a session that ends, `kill` and Ctrl+C then quit as the menu
// does, and what was copied still reaches a clipboard manager. A signal the process
// was started with ignored (nohup) stays ignored. One at a time per process.
class QuitSignals {
public:
    explicit QuitSignals(std::function<void()> quit);
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    std::function<void()> quit_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace korvani::qt
