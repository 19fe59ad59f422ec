/*
 * Ties the program's life to Qt's event loop and turns Qt's application and screen signals into
 * calls on one delegate. The terminating flag is shared by both ways out of the loop, so the
 * delegate hears of termination once. A second start meets the first at a local socket in a folder
 * private to the user: handOffToRunningInstance() either passes on a capture request or starts
 * listening itself, and the requests it then receives are handled inside the loop that run()
 * starts.
 */
#include "platform/qt/qt_application.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLocalSocket>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/qt/qt_toolkit_internal.h"
#include "platform/qt/qt_window_system.h"

namespace korvani::qt {

namespace {

// lstat() does not follow a link, so a link to a directory fails S_ISDIR. The mask 077 covers
// group and others: mode 0700 passes, while 0750 leaves 050 and is refused.
bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

// Only a process of this user may ask us for anything.
bool peerIsUs(qintptr descriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The kernel supplies these credentials, not the peer. A failed query counts as a stranger.
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == ::getuid();
}

// The newline lets the server tell a whole request from a partial one. Both sides compare with the
// newline included, so the strings must change together with the reads.
constexpr const char* kCaptureRequest = "capture\n";
constexpr const char* kCaptureAccepted = "ok\n";

}  // namespace

std::optional<std::string> privateRuntimeFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && isPrivateFolder(runtime)) return runtime;
    const std::string folder = "/tmp/korvani-" + std::to_string(::getuid());
    // EEXIST is no failure, as an earlier run may have made the folder. Whether it can be used is
    // settled by the check that follows.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!isPrivateFolder(folder)) return std::nullopt;  // someone else's, a link, or too open
    return folder;
}

QtApplication::QtApplication() {
    // Alerts and the save panel close as the last visible windows; the program stays.
    QApplication::setQuitOnLastWindowClosed(false);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        const bool active = state == Qt::ApplicationActive;
        // Reported only on the step from active to another state; a change between two inactive
        // states tells the delegate nothing.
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
    // Each signal restarts the 50 ms: changes at 0, 30 and 60 ms give one call at about 110 ms.
    screenChange_.setInterval(50);
    connect(&screenChange_, &QTimer::timeout, this, [this] {
        if (delegate_) delegate_->applicationDidChangeScreenParameters();
    });
    // Takes the state at construction, so that the first change is compared with what really held
    // before it.
    wasActive_ = isActive();
    // Qt may end the loop by itself (the session manager's "die"): the delegate hears
    // of it as of any other quit.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        // terminate() sets the flag before it ends the loop, so the signal that follows from it
        // stops here and the delegate is not told twice.
        if (terminating_) return;
        terminating_ = true;
        if (delegate_) delegate_->applicationWillTerminate();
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

// Works in a fixed order under the lock: ask a running instance, clear the old socket, then
// listen. False also covers a missing folder, a path that is too long and a failed listen, which
// leave this process without a server.
bool QtApplication::handOffToRunningInstance() {
    const auto folder = privateRuntimeFolder();
    if (!folder) return false;  // nowhere safe to meet: run without the channel
    const std::string path = *folder + "/korvani.socket";
    // sun_path must also hold the terminating null, hence >= and not >.
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return false;

    // Two starts at once must not both decide to serve.
    const std::string lockPath = *folder + "/korvani.lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Blocks while another start holds the lock. Closing the descriptor releases it, so Unlock
    // ends the hold on each return path below.
    if (lock >= 0) ::flock(lock, LOCK_EX);
    struct Unlock {
        int fd;
        ~Unlock() {
            if (fd >= 0) ::close(fd);
        }
    } unlock{lock};

    const QString name = QString::fromStdString(path);
    {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(1000)) {
            socket.write(kCaptureRequest);
            socket.flush();
            // The reply may come in pieces. The wait ends with the 3 bytes of the reply in hand,
            // or when 3 seconds pass without new data or the connection drops.
            while (socket.bytesAvailable() < qint64(std::strlen(kCaptureAccepted)) && socket.waitForReadyRead(3000)) {
            }
            if (socket.readAll() == kCaptureAccepted) return true;
        }
    }
    // Nobody answered: what is left is a socket of a run that ended without cleaning up.
    QLocalServer::removeServer(name);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        server_.reset();
        return false;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!peerIsUs(socket->socketDescriptor())) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // A request can arrive split: after "capt" alone this returns, and the next
                // readyRead tries again.
                if (!socket->canReadLine()) return;
                if (socket->readLine() != kCaptureRequest) {
                    socket->abort();
                    socket->deleteLater();
                    return;
                }
                // The reply leaves before reopen() because the other process is blocked waiting
                // for it, and the delegate's work may take longer than that wait.
                socket->write(kCaptureAccepted);
                socket->flush();
                socket->disconnectFromServer();
                reopen();
            });
        }
    });
    return false;
}

void QtApplication::reopen() {
    if (delegate_) delegate_->applicationShouldHandleReopen();
}

}  // namespace korvani::qt
