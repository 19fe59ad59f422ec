#include "app/korvani_main.h"

#include <memory>

#include "app/autostart.h"
#include "app/capture_app.h"

namespace korvani {

int korvaniMain(Platform& platform, const CommandLine& command) {
    // The application does not own its delegate: this keeps it for the whole run.
    auto controller = std::make_shared<CaptureApp>(platform);
    controller->autostart = currentAutostartEntry();
    platform.application.setDelegate(controller.get());
    if (command.action == CommandAction::Capture) {
        // Runs in the event loop's first turn, once the tray and the shortcut are set up.
        platform.scheduler.postMain([weak = std::weak_ptr<CaptureApp>(controller), delay = command.delaySeconds] {
            auto self = weak.lock();
            if (!self) return;
            if (delay) return self->startDelayedCapture(*delay);
            self->startCapture();
        });
    }
    platform.application.run();
    platform.application.setDelegate(nullptr);
    return 0;
}

}  // namespace korvani
