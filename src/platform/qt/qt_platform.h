#pragma once
// Entry points of the Linux desktop backend. This header names no Qt type, so the
// program's main and the tests can include it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace korvani::qt {

class QtPlatform {
public:
    virtual ~QtPlatform() = default;

    // Starts the GUI runtime on the session's display: the Wayland compositor of a
    // Wayland session, else the X display. None, with a one-line reason in `why`,
    // when there is no display to run on.
    [[nodiscard]] static std::unique_ptr<QtPlatform> create(int& argc, char** argv, std::string& why);

    [[nodiscard]] virtual Platform& platform() = 0;

    // True when a korvani of this user already runs and has taken the request to
    // start a capture; this process should then exit 0. Otherwise this process
    // becomes the one that later starts answer to.
    virtual bool handOffToRunningInstance() = 0;

    // Tests switch the capture route the backend claims to support.
    virtual void setAsyncCaptureSupported(bool supported) = 0;
};

// For rendering tests: the GUI runtime on Qt's offscreen platform, and the real
// painter and widgets without the rest of the desktop.
void initGuiRuntime(int& argc, char** argv);
[[nodiscard]] std::unique_ptr<Graphics> createGraphics();
[[nodiscard]] std::unique_ptr<Toolkit> createToolkit();

// The image as PNG through Qt's own writer at its defaults: the yardstick the
// benchmarks hold encodePNG against. None when Qt cannot write it.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> encodePNGWithQtWriter(const Image& image);

}  // namespace korvani::qt
