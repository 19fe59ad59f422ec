#include "platform/descriptor.h"
#include "platform/wayland/sway_ipc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace korvani::wayland {

namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t kHeaderSize = sizeof kMagic + 8;

using Clock = std::chrono::steady_clock;

// Waits for `events` until `deadline`; false on timeout or error.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(left));
        if (n > 0) return (p.revents & events) != 0;
        if (n < 0 && errno != EINTR) return false;
    }
}

bool writeAll(int fd, const char* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!waitFor(fd, POLLOUT, deadline)) return false;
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
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

std::optional<std::string> textOf(const QJsonValue& v) {
    if (!v.isString()) return std::nullopt;
    return v.toString().toStdString();
}

QRectF rectOf(const QJsonValue& v) {
    const QJsonObject r = v.toObject();
    return {r.value(QLatin1String("x")).toDouble(), r.value(QLatin1String("y")).toDouble(),
            r.value(QLatin1String("width")).toDouble(), r.value(QLatin1String("height")).toDouble()};
}

bool isView(const QJsonObject& node) {
    const QString type = node.value(QLatin1String("type")).toString();
    if (type != QLatin1String("con") && type != QLatin1String("floating_con")) return false;
    return node.value(QLatin1String("nodes")).toArray().isEmpty() &&
           node.value(QLatin1String("floating_nodes")).toArray().isEmpty();
}

SwayWindow windowOf(const QJsonObject& node) {
    SwayWindow w;
    w.rect = rectOf(node.value(QLatin1String("rect")));
    w.appId = textOf(node.value(QLatin1String("app_id")));
    if (!w.appId) w.appId = textOf(node.value(QLatin1String("window_properties")).toObject().value(QLatin1String("class")));
    w.title = textOf(node.value(QLatin1String("name")));
    if (const QJsonValue pid = node.value(QLatin1String("pid")); pid.isDouble() && pid.toInt() > 0)
        w.pid = std::int32_t(pid.toInt());
    w.focused = node.value(QLatin1String("focused")).toBool();
    return w;
}

// The views below `node`, each with whether it is shown now and whether it is full screen.
struct Found {
    SwayWindow window;
    bool visible;
    bool fullscreen;
};

void collect(const QJsonObject& node, std::vector<Found>& out, int depth) {
    if (depth > 64) return;  // a tree this deep is not sway's
    if (isView(node)) {
        out.push_back({windowOf(node), node.value(QLatin1String("visible")).toBool(true),
                       node.value(QLatin1String("fullscreen_mode")).toInt() != 0});
        return;
    }
    for (const QJsonValue child : node.value(QLatin1String("nodes")).toArray()) collect(child.toObject(), out, depth + 1);
    // Floating windows are drawn in list order, the last on top.
    const QJsonArray floating = node.value(QLatin1String("floating_nodes")).toArray();
    for (const QJsonValue child : floating) collect(child.toObject(), out, depth + 1);
}

}  // namespace

std::optional<QByteArray> swayRequest(const std::string& socketPath, SwayMessage type,
                                      std::chrono::milliseconds timeout) {
    sockaddr_un address{};
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);

    Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (socket.get() < 0) return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS || !waitFor(socket.get(), POLLOUT, deadline)) return std::nullopt;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return std::nullopt;
    }
    // Only the user's own compositor is believed about the layout.
    ucred peer{};
    socklen_t peerLength = sizeof peer;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0 || peer.uid != ::getuid())
        return std::nullopt;

    char header[kHeaderSize];
    std::memcpy(header, kMagic, sizeof kMagic);
    const std::uint32_t fields[2] = {0, std::uint32_t(type)};
    std::memcpy(header + sizeof kMagic, fields, sizeof fields);
    if (!writeAll(socket.get(), header, sizeof header, deadline)) return std::nullopt;

    char reply[kHeaderSize];
    if (!readAll(socket.get(), reply, sizeof reply, deadline)) return std::nullopt;
    if (std::memcmp(reply, kMagic, sizeof kMagic) != 0) return std::nullopt;
    std::uint32_t answer[2];
    std::memcpy(answer, reply + sizeof kMagic, sizeof answer);
    if (answer[1] != std::uint32_t(type) || answer[0] > kSwayReplyLimit) return std::nullopt;
    QByteArray payload{qsizetype(answer[0]), Qt::Uninitialized};
    if (!readAll(socket.get(), payload.data(), std::size_t(payload.size()), deadline)) return std::nullopt;
    return payload;
}

SwayLayout parseSwayTree(const QByteArray& json) {
    SwayLayout layout;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return layout;

    std::optional<SwayWindow> focused;
    std::vector<SwayWindow> fullscreen, floating, tiled;
    for (const QJsonValue outputValue : document.object().value(QLatin1String("nodes")).toArray()) {
        const QJsonObject output = outputValue.toObject();
        if (output.value(QLatin1String("type")).toString() != QLatin1String("output")) continue;
        const QString outputName = output.value(QLatin1String("name")).toString();
        if (outputName == QLatin1String("__i3")) continue;  // the scratchpad: never shown
        const QString current = output.value(QLatin1String("current_workspace")).toString();
        for (const QJsonValue workspaceValue : output.value(QLatin1String("nodes")).toArray()) {
            const QJsonObject workspace = workspaceValue.toObject();
            if (workspace.value(QLatin1String("type")).toString() != QLatin1String("workspace")) continue;
            if (workspace.value(QLatin1String("name")).toString() != current) continue;

            std::vector<Found> tiledHere, floatingHere;
            for (const QJsonValue child : workspace.value(QLatin1String("nodes")).toArray())
                collect(child.toObject(), tiledHere, 1);
            for (const QJsonValue child : workspace.value(QLatin1String("floating_nodes")).toArray())
                collect(child.toObject(), floatingHere, 1);
            for (const Found& f : tiledHere) {
                if (f.window.focused) focused = f.window;
                if (!f.visible) continue;
                (f.fullscreen ? fullscreen : tiled).push_back(f.window);
            }
            for (auto it = floatingHere.rbegin(); it != floatingHere.rend(); ++it) {
                if (it->window.focused) focused = it->window;
                if (!it->visible) continue;
                (it->fullscreen ? fullscreen : floating).push_back(it->window);
            }
        }
    }

    layout.focused = focused;
    if (focused) layout.windows.push_back(*focused);
    for (auto* group : {&fullscreen, &floating, &tiled})
        for (SwayWindow& w : *group)
            if (!w.focused) layout.windows.push_back(std::move(w));
    return layout;
}

SwayLayout readSwayLayout() {
    const char* socketPath = std::getenv("SWAYSOCK");
    if (!socketPath || !*socketPath) return {};
    const auto reply = swayRequest(socketPath, SwayMessage::GetTree, std::chrono::milliseconds(500));
    return reply ? parseSwayTree(*reply) : SwayLayout{};
}

}  // namespace korvani::wayland
