#pragma once
// A whole scripted platform for logic tests: one of each fake service, wired to
// one shared event log (entry formats in event_log.h).
//
//     fake::FakePlatform fake;
//     fake.displays().setScreens({{1, {0, 0, 1440, 900}, 2}});
//     CaptureApp app(fake.platform());
//     ...
//     EXPECT_LT(*fake.eventLog().find("panel#1.orderOut"), *fake.eventLog().find("savePanel"));
//
// Widgets, panels, timers and status items made through it must not outlive it.
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/event_log.h"
#include "platform/fake/fake_application.h"
#include "platform/fake/fake_capture.h"
#include "platform/fake/fake_displays.h"
#include "platform/fake/fake_hot_keys.h"
#include "platform/fake/fake_scheduler.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_status_bar.h"
#include "platform/fake/fake_text_recognition.h"
#include "platform/fake/fake_toolkit.h"
#include "platform/platform.h"

namespace korvani::fake {

// Drawing for tests that do not draw: every bitmap context is refused.
class NullGraphics : public Graphics {
public:
    [[nodiscard]] std::unique_ptr<BitmapContext> createBitmapContext(std::uint32_t, std::uint32_t) override {
        return nullptr;
    }
};

class FakePlatform {
public:
    // `graphics` (not owned) is the painter handed to the logic; tests that draw
    // pass the desktop backend's. Without one, bitmap contexts are refused.
    explicit FakePlatform(Graphics* graphics = nullptr);
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    [[nodiscard]] Platform& platform() { return platform_; }

    [[nodiscard]] FakeApplication& app() { return app_; }
    [[nodiscard]] FakeDisplays& displays() { return displays_; }
    [[nodiscard]] FakeScreenCapture& capture() { return capture_; }
    [[nodiscard]] FakePasteboard& pasteboard() { return pasteboard_; }
    [[nodiscard]] FakeDialogs& dialogs() { return dialogs_; }
    [[nodiscard]] FakeUserDefaults& defaults() { return defaults_; }
    [[nodiscard]] FakeFiles& files() { return files_; }
    [[nodiscard]] FakeScheduler& scheduler() { return scheduler_; }
    [[nodiscard]] FakeHotKeys& hotKeys() { return hotKeys_; }
    [[nodiscard]] FakeStatusBar& statusBar() { return statusBar_; }
    [[nodiscard]] FakeToolkit& toolkit() { return toolkit_; }
    [[nodiscard]] Graphics& graphics() { return graphics_; }
    [[nodiscard]] FakeTextRecognizer& textRecognizer() { return textRecognizer_; }

    [[nodiscard]] EventLog& eventLog() { return log_; }
    // A copy of the log so far.
    [[nodiscard]] std::vector<std::string> log() const { return log_.entries(); }
    void clearLog() { log_.clear(); }

private:
    EventLog log_;
    NullGraphics nullGraphics_;
    Graphics& graphics_;
    FakeApplication app_{log_};
    FakeDisplays displays_{log_};
    FakeScreenCapture capture_{log_};
    FakePasteboard pasteboard_{log_};
    FakeDialogs dialogs_{log_};
    FakeUserDefaults defaults_{log_};
    FakeFiles files_;
    FakeScheduler scheduler_{log_};
    FakeHotKeys hotKeys_{log_};
    FakeStatusBar statusBar_{log_};
    FakeToolkit toolkit_{log_, app_};
    FakeTextRecognizer textRecognizer_{log_};
    Platform platform_;
};

}  // namespace korvani::fake
