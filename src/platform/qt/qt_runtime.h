#pragma once
// The shared Qt pieces on their own, for rendering tests and benchmarks. Names no
// Qt type.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics.h"
#include "platform/image.h"
#include "platform/widgets.h"

namespace korvani::qt {

// For rendering tests: the GUI runtime on Qt's offscreen platform, and the real
// painter and widgets without the rest of the desktop.
void initGuiRuntime(int& argc, char** argv);
[[nodiscard]] std::unique_ptr<Graphics> createGraphics();
[[nodiscard]] std::unique_ptr<Toolkit> createToolkit();

// The image as PNG through Qt's own writer at its defaults: the yardstick the
// benchmarks hold encodePNG against. None when Qt cannot write it.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> encodePNGWithQtWriter(const Image& image);

}  // namespace korvani::qt
