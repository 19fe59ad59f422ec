#pragma once
// The application object, other running applications and the delegate callbacks.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace korvani {

class Panel;

class RunningApplication {
public:
    virtual ~RunningApplication() = default;
    [[nodiscard]] virtual std::int32_t processIdentifier() const = 0;
    // On X11 the WM_CLASS class name of the application's window.
    [[nodiscard]] virtual std::optional<std::string> bundleIdentifier() const = 0;
    [[nodiscard]] virtual bool isTerminated() const = 0;
    // Gives the application the focus back (options 0).
    virtual void activate() = 0;
};

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching() {}
    virtual void applicationWillTerminate() {}
    virtual void applicationDidResignActive() {}
    virtual void applicationDidChangeScreenParameters() {}
    // The running program was started again; answer whether the platform should go on.
    virtual bool applicationShouldHandleReopen() { return true; }
    // The running program was started again with a delay for its capture, in seconds.
    virtual void applicationDidAskForDelayedCapture(int seconds) { (void)seconds; }
};

class Application {
public:
    virtual ~Application() = default;

    // Not owned: the caller keeps the delegate alive for the whole run.
    virtual void setDelegate(ApplicationDelegate* delegate) = 0;
    // Runs the event loop until terminate(); returns the exit status.
    virtual int run() = 0;
    // Ends the event loop after applicationWillTerminate.
    virtual void terminate() = 0;

    virtual void activateIgnoringOtherApps() = 0;
    [[nodiscard]] virtual bool isActive() const = 0;
    // The panel that has the keyboard focus, if it is one of ours.
    [[nodiscard]] virtual Panel* keyWindow() const = 0;

    [[nodiscard]] virtual std::int32_t processIdentifier() const = 0;
    [[nodiscard]] virtual std::shared_ptr<RunningApplication> frontmostApplication() = 0;

    // Opens a URL with the desktop's handler; false when nothing could open it.
    virtual bool openURL(const std::string& url) = 0;
};

}  // namespace korvani
