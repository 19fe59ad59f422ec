#pragma once
// Every service the logic uses, handed in at construction. The desktop backend
// (platform/qt) and the scripted fake (platform/fake) each fill one.
#include "platform/application.h"
#include "platform/capture.h"
#include "platform/displays.h"
#include "platform/graphics.h"
#include "platform/services.h"
#include "platform/text_recognition.h"
#include "platform/widgets.h"

namespace korvani {

struct Platform {
    Application& application;
    Displays& displays;
    ScreenCapture& capture;
    Pasteboard& pasteboard;
    Dialogs& dialogs;
    UserDefaults& defaults;
    Files& files;
    Scheduler& scheduler;
    HotKeys& hotKeys;
    StatusBar& statusBar;
    Toolkit& toolkit;
    Graphics& graphics;
    TextRecognizer& textRecognizer;
};

}  // namespace korvani
