#pragma once
// The tray item and its menu.
#include "platform/services.h"

namespace korvani::qt {

class QtStatusBar final : public StatusBar {
public:
    std::unique_ptr<StatusItem> createStatusItem() override;
};

}  // namespace korvani::qt
