#pragma once
// The application object over QApplication, the other applications over EWMH,
// and the channel through which a second start reaches the running program.
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

#include "platform/application.h"
#include "platform/qt/qt_quit_signals.h"

class QScreen;

namespace korvani::qt {

class HandOffServer;

class QtApplication final : public QObject, public Application {
public:
    QtApplication();
    ~QtApplication() override;

    void setDelegate(ApplicationDelegate* delegate) override { delegate_ = delegate; }
    int run() override;
    void terminate() override;

    void activateIgnoringOtherApps() override;
    bool isActive() const override;
    Panel* keyWindow() const override;

    std::int32_t processIdentifier() const override;
    std::shared_ptr<RunningApplication> frontmostApplication() override;

    bool openURL(const std::string& url) override;

    // The delegate hears of a change of the displays once the burst of them is over.
    void screensChanged();

private:
    void watchScreen(QScreen* screen);
    void reopen();

    ApplicationDelegate* delegate_ = nullptr;
    bool running_ = false;
    bool terminating_ = false;
    bool wasActive_ = false;
    QTimer screenChange_;
    QuitSignals quitSignals_{[this] { terminate(); }};
    // Answers later starts, when this process claimed the channel at start.
    std::unique_ptr<HandOffServer> handOff_;
};

}  // namespace korvani::qt
