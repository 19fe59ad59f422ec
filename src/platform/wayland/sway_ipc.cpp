/*
 * Speaks sway's IPC protocol over a Unix socket and turns its window tree into flat lists that the
 * rest of the program can use. A request opens its own connection, and one absolute deadline
 * covers connecting, sending and receiving, so a slow compositor cannot stretch the wait step by
 * step. A subscription makes the same exchange but hands the open socket to the caller. The tree's
 * JSON is walked output by output and workspace by workspace into shown windows, topmost group
 * first, and hidden ones. Two such layouts can then be compared to build the commands that bring
 * back full screen and focus.
 */
#include "platform/wayland/sway_ipc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/descriptor.h"

namespace korvani::wayland {

namespace {

// Spelled as single characters so that no terminating zero is counted: sizeof is 6, exactly what
// goes on the wire.
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
// The magic, then two 32-bit words, payload length and message type: 6 + 8 = 14 bytes.
constexpr std::size_t kHeaderSize = sizeof kMagic + 8;

using Clock = std::chrono::steady_clock;

// Waits for `events` until `deadline`; false on timeout or error.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // Worked out anew on each round, so a poll interrupted by a signal goes on with the time
        // left rather than the full wait. Less than a whole millisecond left rounds down to 0 and
        // counts as a timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(left));
        // A descriptor that reports only an error or a hang-up, without the event asked for,
        // counts as failure.
        if (n > 0) return (p.revents & events) != 0;
        if (n < 0 && errno != EINTR) return false;
    }
}

// Sends all `size` bytes or returns false, carrying on after partial sends. With size 0 it
// succeeds without touching the socket, which is how an empty payload passes.
bool writeAll(int fd, const char* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!waitFor(fd, POLLOUT, deadline)) return false;
        // Without MSG_NOSIGNAL, a peer that has closed its end would raise SIGPIPE, which by
        // default ends the process; this way it is an ordinary error.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool readAll(int fd, char* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!waitFor(fd, POLLIN, deadline)) return false;
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Zero means the peer closed the connection before the full count arrived, so a reply cut
        // short is a failure and is never passed on as a shorter one.
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Keeps a missing or null value apart from an empty string; windowOf falls back to the window
// class only for the former.
std::optional<std::string> textOf(const QJsonValue& v) {
    if (!v.isString()) return std::nullopt;
    return v.toString().toStdString();
}

QRectF rectOf(const QJsonValue& v) {
    const QJsonObject r = v.toObject();
    return {r.value(QLatin1String("x")).toDouble(), r.value(QLatin1String("y")).toDouble(),
            r.value(QLatin1String("width")).toDouble(), r.value(QLatin1String("height")).toDouble()};
}

// A view is a container with no children of either kind. The type check comes first so that an
// empty workspace, which has no children either, is not taken for a window.
bool isView(const QJsonObject& node) {
    const QString type = node.value(QLatin1String("type")).toString();
    if (type != QLatin1String("con") && type != QLatin1String("floating_con")) return false;
    return node.value(QLatin1String("nodes")).toArray().isEmpty() &&
           node.value(QLatin1String("floating_nodes")).toArray().isEmpty();
}

// `titleBars`: how many title bars sit above the view's rect, which leaves them out:
// its own, or in a stacked container all of its siblings'.
SwayWindow windowOf(const QJsonObject& node, int titleBars) {
    SwayWindow w;
    w.id = std::int64_t(node.value(QLatin1String("id")).toDouble());
    w.rect = rectOf(node.value(QLatin1String("rect")));
    const double titleBar = rectOf(node.value(QLatin1String("deco_rect"))).height();
    // Only the top edge moves; the bottom stays. With y = 100, height 500, a 20 high title bar and
    // 3 of them in the stack, the rect becomes y = 40, height 560.
    if (titleBar > 0) w.rect.adjust(0, -titleBar * titleBars, 0, 0);
    w.appId = textOf(node.value(QLatin1String("app_id")));
    // X11 windows have no app_id; their class stands in for it.
    if (!w.appId) w.appId = textOf(node.value(QLatin1String("window_properties")).toObject().value(QLatin1String("class")));
    w.title = textOf(node.value(QLatin1String("name")));
    if (const QJsonValue pid = node.value(QLatin1String("pid")); pid.isDouble() && pid.toInt() > 0)
        w.pid = std::int32_t(pid.toInt());
    w.focused = node.value(QLatin1String("focused")).toBool();
    switch (node.value(QLatin1String("fullscreen_mode")).toInt()) {
        case 0: break;
        case 2: w.fullScreen = SwayFullScreen::Global; break;
        default: w.fullScreen = SwayFullScreen::Workspace; break;
    }
    return w;
}

// The views below `node`, each with whether it is shown now.
struct Found {
    SwayWindow window;
    bool visible;
};

// Gives the `titleBars` value for the direct tiled children of `container`: in a stack of 3 each
// child has 3 title bars above it, in other layouts 1.
int titleBarsOfChildren(const QJsonObject& container) {
    if (container.value(QLatin1String("layout")).toString() != QLatin1String("stacked")) return 1;
    return int(container.value(QLatin1String("nodes")).toArray().size());
}

void collect(const QJsonObject& node, int titleBars, std::vector<Found>& out, int depth) {
    if (depth > 64) return;  // a tree this deep is not sway's
    if (isView(node)) {
        // A node that does not say whether it is visible is taken as shown.
        out.push_back({windowOf(node, titleBars), node.value(QLatin1String("visible")).toBool(true)});
        return;
    }
    const int below = titleBarsOfChildren(node);
    for (const QJsonValue child : node.value(QLatin1String("nodes")).toArray())
        collect(child.toObject(), below, out, depth + 1);
    // Floating children are not part of the container's stack, so each counts just its own title
    // bar.
    for (const QJsonValue child : node.value(QLatin1String("floating_nodes")).toArray())
        collect(child.toObject(), 1, out, depth + 1);
}

Descriptor connectTo(const std::string& socketPath, Clock::time_point deadline) {
    sockaddr_un address{};
    // The path must leave room for its terminating zero, which the copy below takes along (size +
    // 1).
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) return {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);

    // Non-blocking, so that waiting happens in waitFor, where the deadline applies.
    Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (socket.get() < 0) return {};
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS || !waitFor(socket.get(), POLLOUT, deadline)) return {};
        // Becoming writable only says that the connection attempt is over; SO_ERROR tells whether
        // it succeeded.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return {};
    }
    // Only the user's own compositor is believed about the layout, or told anything.
    ucred peer{};
    socklen_t peerLength = sizeof peer;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0 || peer.uid != ::getuid())
        return {};
    return socket;
}

// Sends one message and reads one reply. The socket must have no other message waiting, since the
// next header read has to be the answer to this type.
std::optional<QByteArray> exchange(int fd, SwayMessage type, const QByteArray& payload, Clock::time_point deadline) {
    char header[kHeaderSize];
    std::memcpy(header, kMagic, sizeof kMagic);
    // Both words go out, and are read back, in the machine's own byte order.
    const std::uint32_t fields[2] = {std::uint32_t(payload.size()), std::uint32_t(type)};
    std::memcpy(header + sizeof kMagic, fields, sizeof fields);
    if (!writeAll(fd, header, sizeof header, deadline)) return std::nullopt;
    if (!writeAll(fd, payload.constData(), std::size_t(payload.size()), deadline)) return std::nullopt;

    char reply[kHeaderSize];
    if (!readAll(fd, reply, sizeof reply, deadline)) return std::nullopt;
    if (std::memcmp(reply, kMagic, sizeof kMagic) != 0) return std::nullopt;
    std::uint32_t answer[2];
    std::memcpy(answer, reply + sizeof kMagic, sizeof answer);
    // The length is checked before the body is allocated, so a bogus header cannot ask for up to 4
    // GiB.
    if (answer[1] != std::uint32_t(type) || answer[0] > kSwayReplyLimit) return std::nullopt;
    QByteArray body{qsizetype(answer[0]), Qt::Uninitialized};
    if (!readAll(fd, body.data(), std::size_t(body.size()), deadline)) return std::nullopt;
    return body;
}

// Looks through shown and hidden windows alike. The pointer leads into `layout` and holds only as
// long as its lists are left unchanged.
const SwayWindow* findWindow(const SwayLayout& layout, std::int64_t id) {
    for (const auto* list : {&layout.windows, &layout.hidden})
        for (const SwayWindow& w : *list)
            if (w.id == id) return &w;
    return nullptr;
}

}  // namespace

std::optional<QByteArray> swayRequest(const std::string& socketPath, SwayMessage type,
                                      std::chrono::milliseconds timeout, const QByteArray& payload) {
    const auto deadline = Clock::now() + timeout;
    const Descriptor socket = connectTo(socketPath, deadline);
    if (!socket) return std::nullopt;
    return exchange(socket.get(), type, payload, deadline);
}

// The returned socket is still non-blocking and carries the events that follow. A reply that is
// not JSON, or that lacks a true `success`, gives an empty descriptor.
Descriptor swaySubscribe(const std::string& socketPath, const QByteArray& events, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    Descriptor socket = connectTo(socketPath, deadline);
    if (!socket) return {};
    const auto reply = exchange(socket.get(), SwayMessage::Subscribe, events, deadline);
    if (!reply || !QJsonDocument::fromJson(*reply).object().value(QLatin1String("success")).toBool()) return {};
    return socket;
}

SwayLayout parseSwayTree(const QByteArray& json) {
    SwayLayout layout;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return layout;

    std::vector<SwayWindow> fullScreen, floating, tiled;
    const auto place = [&](std::vector<Found>& found, std::vector<SwayWindow>& shownOnes, bool shownWorkspace) {
        for (Found& f : found) {
            // Copied before the window is moved into a list below; a focused window is recorded
            // even when it ends up hidden.
            if (f.window.focused) layout.focused = f.window;
            if (!shownWorkspace || !f.visible)
                layout.hidden.push_back(std::move(f.window));
            else
                (f.window.fullScreen != SwayFullScreen::None ? fullScreen : shownOnes).push_back(std::move(f.window));
        }
    };
    for (const QJsonValue outputValue : document.object().value(QLatin1String("nodes")).toArray()) {
        const QJsonObject output = outputValue.toObject();
        if (output.value(QLatin1String("type")).toString() != QLatin1String("output")) continue;
        // "__i3" holds the scratchpad, which is never shown.
        const bool scratchpad = output.value(QLatin1String("name")).toString() == QLatin1String("__i3");
        const QString current = output.value(QLatin1String("current_workspace")).toString();
        for (const QJsonValue workspaceValue : output.value(QLatin1String("nodes")).toArray()) {
            const QJsonObject workspace = workspaceValue.toObject();
            if (workspace.value(QLatin1String("type")).toString() != QLatin1String("workspace")) continue;
            // Each output has its own current workspace, so with two outputs the windows of two
            // workspaces can be shown at once.
            const bool shown = !scratchpad && workspace.value(QLatin1String("name")).toString() == current;

            std::vector<Found> tiledHere, floatingHere;
            // A workspace may be stacked itself, so its direct children need the same count as
            // those of a container.
            const int titleBars = titleBarsOfChildren(workspace);
            for (const QJsonValue child : workspace.value(QLatin1String("nodes")).toArray())
                collect(child.toObject(), titleBars, tiledHere, 1);
            for (const QJsonValue child : workspace.value(QLatin1String("floating_nodes")).toArray())
                collect(child.toObject(), 1, floatingHere, 1);
            // Floating windows are drawn in list order, the last on top; a focused
            // one is moved to the end of the list.
            std::reverse(floatingHere.begin(), floatingHere.end());
            // Set before `place` moves the windows on, so a floating window that is full screen
            // keeps the mark in the full-screen group.
            for (Found& f : floatingHere) f.window.floating = true;
            place(tiledHere, tiled, shown);
            place(floatingHere, floating, shown);
        }
    }

    // The order of the groups is the stacking order, topmost first. Floating windows listed as A,
    // B come out as B, A, ahead of the tiled ones and behind those in full screen.
    for (auto* group : {&fullScreen, &floating, &tiled})
        for (SwayWindow& w : *group) layout.windows.push_back(std::move(w));
    return layout;
}

// An unset socket path, a failed request and an unreadable tree all give the same empty layout.
SwayLayout readSwayLayout() {
    const char* socketPath = std::getenv("SWAYSOCK");
    if (!socketPath || !*socketPath) return {};
    const auto reply = swayRequest(socketPath, SwayMessage::GetTree, std::chrono::milliseconds(500));
    return reply ? parseSwayTree(*reply) : SwayLayout{};
}

// Only full screen that was lost or changed its kind is put back; windows that have gone since are
// skipped. If window 7 lost its workspace full screen and is also `focus`, the result is
// "[con_id=7] fullscreen enable; [con_id=7] focus". With nothing to restore it is empty.
QByteArray swayRestoreCommands(const SwayLayout& before, const SwayLayout& now, std::optional<std::int64_t> focus) {
    QByteArrayList commands;
    for (const SwayWindow& was : before.windows) {
        if (was.fullScreen == SwayFullScreen::None) continue;
        const SwayWindow* is = findWindow(now, was.id);
        if (!is || is->fullScreen == was.fullScreen) continue;
        commands.push_back(QByteArray("[con_id=") + QByteArray::number(was.id) + "] fullscreen enable" +
                           (was.fullScreen == SwayFullScreen::Global ? " global" : ""));
    }
    // Last: a window made full screen on the focused workspace takes the focus.
    if (focus) {
        const SwayWindow* is = findWindow(now, *focus);
        // Even a window that has the focus now is focused again when full-screen commands precede
        // it, as they may take the focus away.
        if (is && (!is->focused || !commands.isEmpty()))
            commands.push_back(QByteArray("[con_id=") + QByteArray::number(*focus) + "] focus");
    }
    return commands.join("; ");
}

}  // namespace korvani::wayland
