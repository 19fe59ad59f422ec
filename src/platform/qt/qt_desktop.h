#pragma once
// Every service the logic uses on a Linux desktop: the Qt pieces X11 and Wayland
// share, over one window system's own pieces. Names no Qt type.
#include <memory>

#include "platform/platform.h"

namespace korvani::qt {

struct WindowSystemBackend;

class Desktop {
public:
    virtual ~Desktop() = default;
    [[nodiscard]] virtual Platform& platform() = 0;
    // Tests switch the capture route the backend claims to support.
    virtual void setAsyncCaptureSupported(bool supported) = 0;
};

// Makes a window system's pieces; runs once the GUI runtime is up, since they talk
// to the window system through it.
using BackendMaker = WindowSystemBackend (*)();

// Starts the GUI runtime on the platform QT_QPA_PLATFORM names and assembles the
// services around the backend `makeBackend` makes.
[[nodiscard]] std::unique_ptr<Desktop> startDesktop(int& argc, char** argv, BackendMaker makeBackend);

}  // namespace korvani::qt
