#pragma once
// One owned file descriptor, closed when its owner goes. Plain POSIX, so the store,
// the hand-off and every backend share it.
#include <unistd.h>

#include <utility>

namespace korvani {

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }

    // Closes what it held (ignoring close's answer) and takes `fd`.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Hands the descriptor over; the caller closes it.
    [[nodiscard]] int release() { return std::exchange(fd_, -1); }
    // Closes now and reports close's own failure, which can carry a delayed write error.
    [[nodiscard]] bool close() { return ::close(release()) == 0; }

private:
    int fd_ = -1;
};

}  // namespace korvani
