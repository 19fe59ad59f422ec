/*
 * Binds the platform's references to the fakes held as members, with the refusing graphics
 * standing in for a null pointer.
 */
#include "platform/fake/fake_platform.h"

namespace korvani::fake {

FakePlatform::FakePlatform(Graphics* graphics)
    : graphics_(graphics ? *graphics : static_cast<Graphics&>(nullGraphics_)),
      platform_{app_,   displays_,  capture_,   pasteboard_, dialogs_, defaults_,
                files_, scheduler_, hotKeys_,  statusBar_,  toolkit_, graphics_,
                textRecognizer_} {}

}  // namespace korvani::fake
