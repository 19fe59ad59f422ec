#pragma once
// Every output's picture in this process, through the compositor's wlr-screencopy.
// A thread of its own with a Wayland connection of its own asks for every output at
// once: a protocol error there ends that connection only, never Qt's, and nothing
// waits on Qt's event loop. The compositor writes each output into a memory file that
// then is the picture itself; nothing of it is kept once the pictures are dropped, and
// the compositor lets go of its side a second after its copy.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image.h"

namespace korvani::wayland {

class Screencopy {
public:
    Screencopy();
    // Whatever is still waiting is answered as failed.
    ~Screencopy();
    Screencopy(const Screencopy&) = delete;
    Screencopy& operator=(const Screencopy&) = delete;

    // Why a capture gave no pictures: the compositor could not or would not copy an
    // output (or it is gone), or it did not answer in time.
    enum class Failure { Refused, TimedOut };
    // The pictures in the order of the outputs asked for, or none and why.
    using Done = std::function<void(std::optional<std::vector<Image>>, Failure, std::string why)>;
    // Takes the outputs named (as the compositor names them) all at once and calls
    // `done` exactly once, on the capture's thread.
    void capture(std::vector<std::string> outputs, std::chrono::milliseconds timeout, Done done);

private:
    struct Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace korvani::wayland
