#include "platform/qt/qt_application.h"

#include <QApplication>
#include <QDesktopServices>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/qt/qt_single_instance.h"
#include "platform/qt/qt_toolkit_internal.h"
#include "platform/qt/qt_x11.h"

namespace korvani::qt {

namespace {

// An application in front, known by its top-level window.
class X11RunningApplication final : public RunningApplication {
public:
    X11RunningApplication(xcb_window_t window, std::int32_t pid, std::optional<std::string> cls)
        : window_(window), pid_(pid), class_(std::move(cls)) {}

    std::int32_t processIdentifier() const override { return pid_; }
    std::optional<std::string> bundleIdentifier() const override { return class_; }
    bool isTerminated() const override {
        xcb_connection_t* c = x11::qtConnection();
        if (c && !x11::windowExists(c, window_)) return true;
        return pid_ > 0 && ::kill(pid_, 0) != 0 && errno == ESRCH;
    }
    void activate() override {
        xcb_connection_t* c = x11::qtConnection();
        if (!c) return;
        x11::requestActivation(c, window_, x11::activeWindow(c).value_or(XCB_WINDOW_NONE));
    }

private:
    xcb_window_t window_;
    std::int32_t pid_;
    std::optional<std::string> class_;
};

bool isOurWindow(xcb_window_t w) {
    for (const QWindow* window : QGuiApplication::allWindows())
        if (window->handle() && window->winId() == w) return true;
    return false;
}

// Without a window manager the focus window stands in for the active one; it may
// be a child, so climb to the top-level window below the root.
std::optional<xcb_window_t> focusedTopLevel(xcb_connection_t* c) {
    x11::Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    const xcb_window_t root = x11::rootWindow(c);
    if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
        focus->focus == root)
        return std::nullopt;
    xcb_window_t w = focus->focus;
    for (int depth = 0; depth < 64; ++depth) {
        x11::Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        if (!tree) return std::nullopt;
        if (tree->parent == root) return w;
        w = tree->parent;
    }
    return std::nullopt;
}

}  // namespace

QtApplication::QtApplication() {
    // Alerts and the save panel close as the last visible windows; the program stays.
    QApplication::setQuitOnLastWindowClosed(false);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        const bool active = state == Qt::ApplicationActive;
        if (wasActive_ && !active && delegate_) delegate_->applicationDidResignActive();
        wasActive_ = active;
    });
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* s) {
        watchScreen(s);
        screensChanged();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this](QScreen*) { screensChanged(); });
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, [this](QScreen*) { screensChanged(); });
    for (QScreen* s : QGuiApplication::screens()) watchScreen(s);
    // One change of the layout arrives as a burst of signals over several turns of
    // the loop; the delegate hears of it once, when the burst is over.
    screenChange_.setSingleShot(true);
    screenChange_.setInterval(50);
    connect(&screenChange_, &QTimer::timeout, this, [this] {
        if (delegate_) delegate_->applicationDidChangeScreenParameters();
    });
    wasActive_ = isActive();
    handOff_ = HandOffServer::start([this] { reopen(); });
}

QtApplication::~QtApplication() = default;

void QtApplication::watchScreen(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, [this](const QRect&) { screensChanged(); });
    connect(screen, &QScreen::physicalDotsPerInchChanged, this, [this](qreal) { screensChanged(); });
}

void QtApplication::screensChanged() { screenChange_.start(); }

int QtApplication::run() {
    running_ = true;
    if (delegate_) delegate_->applicationDidFinishLaunching();
    const int status = terminating_ ? 0 : QApplication::exec();
    running_ = false;
    return status;
}

void QtApplication::terminate() {
    if (terminating_) return;
    terminating_ = true;
    if (delegate_) delegate_->applicationWillTerminate();
    QCoreApplication::exit(0);
}

void QtApplication::activateIgnoringOtherApps() {
    // X has no active application, only an active window: bring up ours.
    QWindow* target = QGuiApplication::focusWindow();
    if (!target) {
        if (QWidget* modal = QApplication::activeModalWidget()) target = modal->windowHandle();
    }
    if (!target) {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->isVisible() && w->type() != Qt::ToolTip && w->type() != Qt::Popup) {
                target = w;
                break;
            }
    }
    if (target) target->requestActivate();
}

bool QtApplication::isActive() const { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

Panel* QtApplication::keyWindow() const { return keyPanel(); }

std::int32_t QtApplication::processIdentifier() const { return std::int32_t(::getpid()); }

std::shared_ptr<RunningApplication> QtApplication::frontmostApplication() {
    xcb_connection_t* c = x11::qtConnection();
    if (!c) return nullptr;
    std::optional<xcb_window_t> window = x11::activeWindow(c);
    if (!window) window = focusedTopLevel(c);
    if (!window) return nullptr;
    std::int32_t pid = -1;
    if (isOurWindow(*window)) {
        pid = processIdentifier();
    } else if (const auto p = x11::cardinal(c, *window, x11::atom(c, x11::Atom::NetWmPid))) {
        pid = std::int32_t(*p);
    }
    return std::make_shared<X11RunningApplication>(*window, pid, x11::windowClass(c, *window));
}

bool QtApplication::openURL(const std::string& url) {
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void QtApplication::reopen() {
    if (delegate_) delegate_->applicationShouldHandleReopen();
}

}  // namespace korvani::qt
