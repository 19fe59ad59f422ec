#pragma once
// The resident's side of the hand-off (posix/single_instance.h is the start's):
// answers later starts on the socket handOffToRunningInstance claimed, on the main
// event loop, and keeps that socket in place for the whole run.
#include <functional>
#include <memory>
#include <optional>

namespace korvani::qt {

class HandOffServer {
public:
    // None when this process claimed no socket. `capture` runs on the main loop
    // once for every start that asked, with the delay in seconds it asked for, if any.
    [[nodiscard]] static std::unique_ptr<HandOffServer> start(std::function<void(std::optional<int>)> capture);
    ~HandOffServer();
    HandOffServer(const HandOffServer&) = delete;
    HandOffServer& operator=(const HandOffServer&) = delete;

    struct Impl;

private:
    explicit HandOffServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvani::qt
