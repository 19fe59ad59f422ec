#include "app/korvani_main.h"

#include <memory>

#include "app/capture_app.h"

namespace korvani {

int korvaniMain(Platform& platform) {
    // The application does not own its delegate: this keeps it for the whole run.
    auto controller = std::make_shared<CaptureApp>(platform);
    platform.application.setDelegate(controller.get());
    platform.application.run();
    platform.application.setDelegate(nullptr);
    return 0;
}

}  // namespace korvani
