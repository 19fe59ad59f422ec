#pragma once
// The application object over QApplication, the other applications over EWMH,
// and the channel through which a second start reaches the running program.
#include <QLocalServer>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

#include "platform/application.h"
#include "platform/qt/qt_quit_signals.h"

class QScreen;

namespace korvani::qt {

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

    // True when a running instance took the request to capture; otherwise this
    // process answers later starts.
    bool handOffToRunningInstance();

private:
    void watchScreen(QScreen* screen);
    void screensChanged();
    void reopen();

    ApplicationDelegate* delegate_ = nullptr;
    bool running_ = false;
    bool terminating_ = false;
    bool wasActive_ = false;
    QTimer screenChange_;
    std::unique_ptr<QLocalServer> server_;
    QuitSignals quitSignals_{[this] { terminate(); }};
};

// A folder only this user can reach: $XDG_RUNTIME_DIR when it is ours and private,
// else /tmp/korvani-<uid>, created 0700 if needed. None when neither passes.
std::optional<std::string> privateRuntimeFolder();

}  // namespace korvani::qt
