#include "platform/wayland/sway_keeper.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace korvani::wayland {

namespace {

// As for the window list: sway answers in a few milliseconds.
constexpr std::chrono::milliseconds kSwayAnswer{500};
// After the overlays went, the last window event is normally there within a frame.
constexpr int kLateCheckMs = 1000;

}  // namespace

std::optional<SwayKeeper::Ahead> SwayKeeper::readAhead() {
    const char* socketPath = std::getenv("SWAYSOCK");
    if (!socketPath || !*socketPath) return std::nullopt;
    // Subscribed before the layout is read, so that no change falls between the two.
    Descriptor events = swaySubscribe(socketPath, R"(["window","workspace"])", kSwayAnswer);
    if (!events) return std::nullopt;
    const auto tree = swayRequest(socketPath, SwayMessage::GetTree, kSwayAnswer);
    if (!tree) return std::nullopt;
    return Ahead{socketPath, parseSwayTree(*tree), std::move(events)};
}

std::unique_ptr<SwayKeeper> SwayKeeper::start(std::function<void()> hidden,
                                              std::function<bool(const SwayWindow&)> staying,
                                              std::optional<Ahead> ahead) {
    // An event waiting on the subscription: the layout has changed since it was read.
    pollfd waiting{ahead ? ahead->events.get() : -1, POLLIN, 0};
    if (!ahead || ::poll(&waiting, 1, 0) != 0) ahead = readAhead();
    if (!ahead) return nullptr;
    return std::unique_ptr<SwayKeeper>(new SwayKeeper(std::move(ahead->socketPath), std::move(ahead->layout),
                                                      std::move(ahead->events), std::move(hidden),
                                                      std::move(staying)));
}

SwayKeeper::SwayKeeper(std::string socketPath, SwayLayout before, Descriptor events, std::function<void()> hidden,
                       std::function<bool(const SwayWindow&)> staying)
    : socketPath_(std::move(socketPath)),
      before_(std::move(before)),
      events_(std::move(events)),
      notifier_(events_.get(), QSocketNotifier::Read),
      hidden_(std::move(hidden)),
      staying_(std::move(staying)) {
    connect(&notifier_, &QSocketNotifier::activated, this, [this] { eventsArrived(); });
    lateCheck_.setSingleShot(true);
    connect(&lateCheck_, &QTimer::timeout, this, [this] { check(); });
}

SwayKeeper::~SwayKeeper() { notifier_.setEnabled(false); }

void SwayKeeper::overlaysShown() {
    shown_ = true;
    lateCheck_.stop();
}

void SwayKeeper::overlaysGone() {
    if (done_ || !shown_) return;
    shown_ = false;
    lateCheck_.start(kLateCheckMs);
}

void SwayKeeper::eventsArrived() {
    // What changed is read from the layout itself: the events only say when to look.
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(events_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) notifier_.setEnabled(false);  // sway has gone
        break;
    }
    check();
}

void SwayKeeper::check() {
    if (done_) return;
    const auto tree = swayRequest(socketPath_, SwayMessage::GetTree, kSwayAnswer);
    if (!tree) return;
    const SwayLayout now = parseSwayTree(*tree);
    const std::int32_t self = std::int32_t(::getpid());
    const auto ours = [this, self](const SwayWindow& w) { return w.pid == self && !(staying_ && staying_(w)); };

    if (shown_) {
        const bool overlayHidden = std::any_of(now.hidden.begin(), now.hidden.end(), [&](const SwayWindow& w) {
            return ours(w) && w.fullScreen != SwayFullScreen::None;
        });
        if (overlayHidden && !outOfSight_) {
            outOfSight_ = true;
            if (hidden_) hidden_();
        }
        return;
    }
    // A dialog of ours is still open: the layout is given back once it has gone too.
    if (std::any_of(now.windows.begin(), now.windows.end(), ours) ||
        std::any_of(now.hidden.begin(), now.hidden.end(), ours))
        return;

    done_ = true;
    lateCheck_.stop();
    notifier_.setEnabled(false);
    events_.reset();
    std::optional<std::int64_t> focus;
    if (!outOfSight_ && before_.focused) focus = before_.focused->id;
    // A floating window given the focus rises over the pins that stay, and sway keeps
    // no window above the floating ones: the focus stays with the pin then.
    const bool pinsStay = staying_ && std::any_of(now.windows.begin(), now.windows.end(), staying_);
    if (focus && pinsStay && before_.focused->floating) focus.reset();
    const QByteArray commands = swayRestoreCommands(before_, now, focus);
    // A window that went meanwhile makes its command fail; nothing more can be done.
    if (!commands.isEmpty()) (void)swayRequest(socketPath_, SwayMessage::RunCommand, kSwayAnswer, commands);
}

}  // namespace korvani::wayland
