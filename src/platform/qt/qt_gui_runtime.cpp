#include <QApplication>

#include "platform/qt/qt_graphics.h"
#include "platform/qt/qt_runtime.h"

namespace korvani::qt {

void initGuiRuntime(int& argc, char** argv) {
    if (QCoreApplication::instance()) return;
    // Lives until the process ends: widgets made by tests may outlive any scope here.
    new QApplication(argc, argv);
}

std::unique_ptr<Graphics> createGraphics() { return std::make_unique<QtGraphics>(); }

}  // namespace korvani::qt
