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

#include "platform/qt/qt_hand_off_server.h"
#include "platform/qt/qt_toolkit_internal.h"
#include "platform/qt/qt_window_system.h"

namespace korvani::qt {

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
    // Qt may end the loop by itself (the session manager's "die"): the delegate hears
    // of it as of any other quit.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (terminating_) return;
        terminating_ = true;
        if (delegate_) delegate_->applicationWillTerminate();
    });
    handOff_ = HandOffServer::start([this](std::optional<int> delaySeconds) {
        if (!delaySeconds) return reopen();
        if (delegate_) delegate_->applicationDidAskForDelayedCapture(*delaySeconds);
    });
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
    // The delegate may call terminate() while it finishes launching. QCoreApplication::exit() has
    // no effect before the loop runs, so entering it then would leave the program running.
    const int status = terminating_ ? 0 : QApplication::exec();
    running_ = false;
    return status;
}

void QtApplication::terminate() {
    if (terminating_) return;
    // Set before the delegate is called, so that a terminate() from inside its handler returns at
    // once.
    terminating_ = true;
    if (delegate_) delegate_->applicationWillTerminate();
    QCoreApplication::exit(0);
}

void QtApplication::activateIgnoringOtherApps() {
    // X has no active application, only an active window: bring up ours.
    QWindow* target = QGuiApplication::focusWindow();
    // The choice goes from the focus window to the active modal widget, then to the first visible
    // top-level window that is no tooltip or popup. A modal widget without a native window yet
    // gives null and falls through to that search.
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
    return windowSystem().frontmostApplication();
}

bool QtApplication::openURL(const std::string& url) {
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void QtApplication::reopen() {
    if (delegate_) delegate_->applicationShouldHandleReopen();
}

}  // namespace korvani::qt
