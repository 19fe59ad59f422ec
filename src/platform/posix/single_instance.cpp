// The start's side of the hand-off: finding the resident, asking it to capture, or
// claiming the display for this process. Plain POSIX, no Qt: the program runs it
// before the desktop (and with it Qt) is loaded at all.
#include "platform/posix/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/posix/single_instance_internal.h"

namespace korvani::posix {

namespace handoff {

std::optional<Claimed>& claimed() {
    static std::optional<Claimed> channel;
    return channel;
}

bool peerIsUs(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == ::getuid();
}

void warn(const std::string& line) { std::fprintf(stderr, "korvani: %s\n", line.c_str()); }

}  // namespace handoff

namespace {

using namespace handoff;

// How long a start waits for a resident that holds the lock: long enough for one
// that is still starting up, short enough that a user sees why nothing happens.
constexpr auto kAnswerWait = std::chrono::seconds(4);

using Clock = std::chrono::steady_clock;

std::string sanitized(std::string_view text) {
    std::string out;
    for (const char c : text.substr(0, 40)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        out += plain ? c : '_';
    }
    return out;
}

std::string describeOwner(uid_t uid) { return "uid " + std::to_string(uid); }

std::optional<std::string> lockRefusal(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::string("its lock file cannot be examined: ") + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return std::string("its lock file is not a regular file");
    if (st.st_uid != ::getuid()) return "its lock file belongs to " + describeOwner(st.st_uid);
    return std::nullopt;
}

bool fitsSocketAddress(const std::string& path) { return path.size() < sizeof(sockaddr_un{}.sun_path); }

sockaddr_un socketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}


// A folder created 0700 if missing, and its parents (for the cache folder).
void makeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    ::mkdir(path.c_str(), 0700);
}

// The folders to meet in, best first. The per-user runtime folder; the classic
// per-user folder in the temporary directory ($TMPDIR or /tmp); and, since anyone
// can take that name there first, one under the user's own cache folder, which
// nobody else can create.
std::vector<std::string> candidateFolders() {
    std::vector<std::string> folders;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) folders.emplace_back(runtime);
    const char* tmp = std::getenv("TMPDIR");
    folders.push_back(std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/korvani-" + std::to_string(::getuid()));
    std::string cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
        cache = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        cache = std::string(home) + "/.cache";
    if (!cache.empty()) folders.push_back(cache + "/korvani");
    return folders;
}

// Connects without blocking past `deadline`. Invalid when nobody listens (yet).
Descriptor connectBefore(const std::string& path, Clock::time_point deadline) {
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return {};
    const sockaddr_un address = socketAddress(path);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    if (errno != EINPROGRESS) return {};  // ENOENT, ECONNREFUSED, EAGAIN (backlog full): try again later
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd.get(), POLLOUT, 0};
    if (left <= 0 || ::poll(&p, 1, int(left)) != 1) return {};
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return {};
    return fd;
}

// Sends the request; true when the answer came before `deadline`.
bool askToCapture(int fd, Clock::time_point deadline, const std::string& request) {
    if (!peerIsUs(fd)) return false;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return false;
    std::string answer;
    while (answer.size() < 16) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[16];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        answer.append(buffer, std::size_t(n));
        if (answer.find('\n') != std::string::npos) break;
    }
    return answer == kCaptureAccepted;
}

}  // namespace

namespace handoff {

std::string captureRequest(std::optional<int> delaySeconds) {
    if (!delaySeconds) return kCaptureRequest;
    return kDelayedCaptureRequest + std::to_string(*delaySeconds) + "\n";
}

std::optional<CaptureAsked> parseCaptureRequest(std::string_view line) {
    if (line == kCaptureRequest) return CaptureAsked{};
    const std::string_view prefix = kDelayedCaptureRequest;
    if (!line.starts_with(prefix) || !line.ends_with('\n')) return std::nullopt;
    const std::string_view digits = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const int seconds = std::stoi(std::string(digits));
    if (seconds < 1 || seconds > 3600) return std::nullopt;
    return CaptureAsked{seconds};
}

Descriptor listenAt(const std::string& path, std::string& why) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            why = path + " is there and is not a socket";
            return {};
        }
        ::unlink(path.c_str());
    }
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const sockaddr_un address = socketAddress(path);
    // The folder is private already; the socket's own mode says the same.
    const mode_t mask = ::umask(0077);
    const bool bound = fd && ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(mask);
    if (!bound || ::listen(fd.get(), 16) != 0) {
        why = "cannot listen on " + path + ": " + std::strerror(errno);
        return {};
    }
    return fd;
}

}  // namespace handoff

namespace {

struct Place {
    std::string folder;
    std::string socketPath;
    Descriptor lock;
};

// The first candidate folder fit to meet in, with its lock file open. Says on
// standard error why each refused one was refused.
std::optional<Place> meetingPlace(const std::string& key) {
    const std::vector<std::string> folders = candidateFolders();
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const std::string& folder = folders[i];
        // The runtime folder is the session's, never ours to make.
        if (!runtime || folder != runtime) makeFolders(folder);
        Place place{folder, folder + "/korvani-" + key + ".socket", {}};
        std::optional<std::string> why = folderRefusal(folder);
        if (!why && !fitsSocketAddress(place.socketPath)) why = "the socket path would be too long";
        if (!why) {
            struct stat st {};
            if (::lstat(place.socketPath.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode))
                why = "its korvani-" + key + ".socket is not a socket";
        }
        if (!why) {
            const std::string lockPath = folder + "/korvani-" + key + ".lock";
            place.lock = Descriptor(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
            if (!place.lock)
                why = errno == ELOOP ? "its lock file is a symbolic link"
                                     : std::string("its lock file cannot be opened: ") + std::strerror(errno);
            else
                why = lockRefusal(place.lock.get());
        }
        if (!why) return place;
        const bool last = i + 1 == folders.size();
        warn("not meeting other starts in " + folder + ": " + *why +
             (last ? "; using an abstract socket name instead" : "; using " + folders[i + 1] + " instead"));
    }
    return std::nullopt;
}

std::string residentPid(int lock) {
    char text[32] = {};
    const ssize_t n = ::pread(lock, text, sizeof text - 1, 0);
    const long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
    return pid > 0 ? " (pid " + std::to_string(pid) + ")" : std::string();
}

void writePid(int lock) {
    const std::string text = std::to_string(::getpid()) + "\n";
    if (::ftruncate(lock, 0) == 0 && ::pwrite(lock, text.data(), text.size(), 0) == ssize_t(text.size())) return;
    // Without it the message of a waiting start names no pid; nothing else depends on it.
}

// The last resort when no folder will do: a name in the abstract socket namespace,
// carrying the uid and display. Binding it is the lock (the kernel frees it with
// the process); another user can take it first, which the peer check reveals.
std::optional<int> handOffByAbstractName(const std::string& key, Clock::time_point deadline,
                                        const std::string& request) {
    const std::string name = "korvani-" + std::to_string(::getuid()) + "-" + key;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    for (;;) {
        Descriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!listener) break;
        if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            if (::listen(listener.get(), 16) != 0) break;
            claimed() = Claimed{Descriptor(), std::move(listener), std::string()};
            return std::nullopt;
        }
        if (errno != EADDRINUSE) break;
        Descriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (connection && ::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            ucred credentials{};
            socklen_t size = sizeof credentials;
            if (::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
                credentials.uid != ::getuid()) {
                warn("the abstract socket name @" + name + " is held by " + describeOwner(credentials.uid) +
                     "; running without the hand-off");
                return std::nullopt;
            }
            if (askToCapture(connection.get(), deadline, request)) return 0;
        }
        if (Clock::now() >= deadline) {
            warn("korvani is running on this display but did not answer within " +
                 std::to_string(kAnswerWait.count()) + " seconds; not starting a second one");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    warn(std::string("cannot use the abstract socket name @") + name + ": " + std::strerror(errno) +
         "; running without the hand-off");
    return std::nullopt;
}

}  // namespace

std::optional<std::string> displayKey(const char* x11Display, const char* waylandDisplay, const char* qpaPlatform) {
    const bool forcedX11 = qpaPlatform && std::string_view(qpaPlatform).starts_with("xcb");
    if (waylandDisplay && *waylandDisplay && !forcedX11) {
        std::string_view name(waylandDisplay);
        if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
        return "wl-" + sanitized(name);
    }
    if (!x11Display || !*x11Display) return std::nullopt;
    const std::string_view display(x11Display);
    const auto colon = display.rfind(':');
    if (colon == std::string_view::npos) return "x11-" + sanitized(display);
    const std::string_view host = display.substr(0, colon);
    std::string_view number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));  // screens of one server share it
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos)
        return "x11-" + sanitized(display);
    // A path before the colon names a local socket (as launchd gives it).
    const bool local = host.empty() || host == "unix" || host == "localhost" || host.find('/') != std::string_view::npos;
    return local ? "x11-" + std::string(number) : "x11-" + sanitized(host) + "-" + std::string(number);
}

std::optional<std::string> folderRefusal(const std::string& path) {
    struct stat st {};
    if (path.empty() || path[0] != '/') return std::string("it is not an absolute path");
    if (::lstat(path.c_str(), &st) != 0) return std::string("it cannot be examined: ") + std::strerror(errno);
    if (S_ISLNK(st.st_mode)) return std::string("it is a symbolic link");
    if (!S_ISDIR(st.st_mode)) return std::string("it is not a directory");
    if (st.st_uid != ::getuid())
        return "it belongs to " + describeOwner(st.st_uid) + ", not to you (uid " + std::to_string(::getuid()) + ")";
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        return std::string("others may enter it (mode ") + mode + ")";
    }
    return std::nullopt;
}

std::optional<int> handOffToRunningInstance(std::optional<int> delaySeconds) {
    const std::string request = captureRequest(delaySeconds);
    const std::optional<std::string> key =
        displayKey(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("QT_QPA_PLATFORM"));
    if (!key) return std::nullopt;  // no display: starting the GUI says so
    const Clock::time_point deadline = Clock::now() + kAnswerWait;
    std::optional<Place> place = meetingPlace(*key);
    if (!place) return handOffByAbstractName(*key, deadline, request);

    // Whoever holds the lock is the resident: the kernel lets it go when that process
    // ends however it ends, so a slow answer never passes for a dead instance.
    for (;;) {
        if (::flock(place->lock.get(), LOCK_EX | LOCK_NB) == 0) {
            writePid(place->lock.get());
            std::string why;
            Descriptor listener = listenAt(place->socketPath, why);
            if (!listener) warn(why + "; the resident will try again");
            claimed() = Claimed{std::move(place->lock), std::move(listener), place->socketPath};
            return std::nullopt;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            warn("cannot lock in " + place->folder + ": " + std::strerror(errno) +
                 "; using an abstract socket name instead");
            return handOffByAbstractName(*key, deadline, request);
        }
        // Without an answer the resident may still be starting, or it turned us away
        // while busy with other clients: ask again until the deadline.
        if (Descriptor connection = connectBefore(place->socketPath, deadline))
            if (askToCapture(connection.get(), deadline, request)) return 0;
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    warn("korvani" + residentPid(place->lock.get()) + " is running on this display but did not answer within " +
         std::to_string(kAnswerWait.count()) + " seconds; not starting a second one");
    return 1;
}

std::optional<ClaimedChannel> takeClaimedChannel() {
    std::optional<Claimed>& channel = claimed();
    if (!channel) return std::nullopt;
    ClaimedChannel out{channel->lock.release(), channel->listener.release(), channel->socketPath};
    channel.reset();
    return out;
}

void adoptClaimedChannel(ClaimedChannel channel) {
    claimed() = Claimed{Descriptor(channel.lock), Descriptor(channel.listener), std::move(channel.socketPath)};
}

}  // namespace korvani::posix
