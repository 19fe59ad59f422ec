// The resident's side of the hand-off: answers later starts on the socket that
// handOffToRunningInstance claimed, on the main event loop.
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/posix/single_instance_internal.h"
#include "platform/qt/qt_hand_off_server.h"

namespace korvani::qt {

using namespace posix::handoff;

struct HandOffServer::Impl : QObject {
    struct Client {
        Descriptor fd;
        std::unique_ptr<QSocketNotifier> notifier;
        std::unique_ptr<QTimer> idle;
        std::string request;
    };

    Impl(Claimed channel, std::function<void(std::optional<int>)> capture)
        : lock_(std::move(channel.lock)), path_(std::move(channel.socketPath)), capture_(std::move(capture)) {
        // Kept for the moment the descriptor table is full: closing it frees one to
        // accept and drop a connection, which stops the listener from waking us forever.
        spare_ = Descriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        adopt(std::move(channel.listener));
        check_.setInterval(kSocketCheckMs);
        QObject::connect(&check_, &QTimer::timeout, this, [this] { keepSocket(); });
        check_.start();
    }

    ~Impl() override {
        clients_.clear();
        notifier_.reset();
        // Only our own socket is removed; the lock goes with the process.
        if (!path_.empty() && listener_ && isOurSocket()) ::unlink(path_.c_str());
    }

    // The notifier may be the one calling: it is deleted once back in the loop.
    void retireNotifier() {
        if (!notifier_) return;
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater();
    }

    void adopt(Descriptor listener) {
        retireNotifier();
        listener_ = std::move(listener);
        if (!listener_) return;
        struct stat st {};
        if (::stat(path_.c_str(), &st) == 0) {
            device_ = st.st_dev;
            inode_ = st.st_ino;
        }
        notifier_ = std::make_unique<QSocketNotifier>(qintptr(listener_.get()), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { acceptAll(); });
    }

    [[nodiscard]] bool isOurSocket() const {
        struct stat st {};
        return ::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == device_ && st.st_ino == inode_;
    }

    // The socket file can be deleted or replaced under us; a start would then find
    // the lock held and nobody listening. Listen anew at the path.
    void keepSocket() {
        if (path_.empty() || (listener_ && isOurSocket())) return;  // an abstract name cannot be lost
        std::string why;
        Descriptor fresh = listenAt(path_, why);
        if (!fresh) {
            if (why != lastWarning_) warn(why);
            lastWarning_ = why;
            return;
        }
        lastWarning_.clear();
        adopt(std::move(fresh));
    }

    void acceptAll() {
        for (;;) {
            Descriptor fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!fd) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EAGAIN) return;
                if ((errno == EMFILE || errno == ENFILE) && spare_) {
                    spare_.reset();
                    Descriptor(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
                    spare_ = Descriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC));
                    continue;
                }
                // Anything else means the listener itself is broken: make a new one.
                warn(std::string("the hand-off socket failed: ") + std::strerror(errno) + "; listening anew");
                retireNotifier();
                listener_.reset();
                keepSocket();
                return;
            }
            if (clients_.size() >= kMaxClients || !peerIsUs(fd.get())) continue;  // closed at once
            addClient(std::move(fd));
        }
    }

    void addClient(Descriptor fd) {
        const int id = fd.get();
        Client& client = clients_[id];
        client.fd = std::move(fd);
        client.notifier = std::make_unique<QSocketNotifier>(qintptr(id), QSocketNotifier::Read);
        QObject::connect(client.notifier.get(), &QSocketNotifier::activated, this, [this, id] { readFrom(id); });
        client.idle = std::make_unique<QTimer>();
        client.idle->setSingleShot(true);
        QObject::connect(client.idle.get(), &QTimer::timeout, this, [this, id] { drop(id); });
        client.idle->start(kClientIdleMs);
    }

    void drop(int id) {
        const auto it = clients_.find(id);
        if (it == clients_.end()) return;
        // The notifier and timer may be the ones calling: delete them once back in the loop.
        it->second.notifier->setEnabled(false);
        it->second.notifier.release()->deleteLater();
        it->second.idle->stop();
        it->second.idle.release()->deleteLater();
        clients_.erase(it);
    }

    void readFrom(int id) {
        const auto it = clients_.find(id);
        if (it == clients_.end()) return;
        Client& client = it->second;
        char buffer[kMaxRequest];
        const ssize_t n = ::recv(id, buffer, kMaxRequest - client.request.size(), 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (n <= 0) return drop(id);
        client.request.append(buffer, std::size_t(n));
        const std::size_t newline = client.request.find('\n');
        if (newline == std::string::npos) {
            if (client.request.size() >= kMaxRequest) drop(id);  // no request is that long
            return;
        }
        const std::optional<CaptureAsked> asked =
            parseCaptureRequest(std::string_view(client.request).substr(0, newline + 1));
        if (asked) {
            // Deliberately unchecked: a start that has gone no longer needs to know.
            (void)::send(id, kCaptureAccepted, std::strlen(kCaptureAccepted), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        drop(id);
        if (asked && capture_) capture_(asked->delaySeconds);
    }

    Descriptor lock_;
    std::string path_;
    std::function<void(std::optional<int>)> capture_;
    Descriptor listener_;
    Descriptor spare_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer check_;
    std::map<int, Client> clients_;
    std::string lastWarning_;
};

std::unique_ptr<HandOffServer> HandOffServer::start(std::function<void(std::optional<int>)> capture) {
    std::optional<Claimed>& channel = claimed();
    if (!channel) return nullptr;
    auto impl = std::make_unique<Impl>(std::move(*channel), std::move(capture));
    channel.reset();
    return std::unique_ptr<HandOffServer>(new HandOffServer(std::move(impl)));
}

HandOffServer::HandOffServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HandOffServer::~HandOffServer() = default;

}  // namespace korvani::qt
