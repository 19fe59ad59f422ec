#include "platform/wayland/grim.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/descriptor.h"

extern char** environ;

namespace korvani::wayland {

namespace {

using Clock = std::chrono::steady_clock;

// 16384 x 16384 pixels of RGB and a header: anything larger is not an output.
constexpr qsizetype kLargestAnswer = qsizetype(16384) * 16384 * 3 + 64;

// Waits for the child to end within `timeout`; false when it is still running.
bool waitForExit(pid_t child, std::chrono::milliseconds timeout, int& status) {
    const auto deadline = Clock::now() + timeout;
    Descriptor exited{int(::syscall(SYS_pidfd_open, child, 0))};
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) return true;
        if (done < 0 && errno != EINTR) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        if (exited.get() >= 0) {
            pollfd p{exited.get(), POLLIN, 0};
            (void)::poll(&p, 1, int(left));  // woken by the exit, a signal or the deadline
        } else {
            ::usleep(1000);  // a kernel without process descriptors
        }
    }
}

// Skips whitespace and comments, then reads one unsigned decimal field.
bool readField(const QByteArray& data, qsizetype& at, unsigned long& value) {
    for (;;) {
        while (at < data.size() && std::strchr(" \t\r\n", data[at])) ++at;
        if (at < data.size() && data[at] == '#') {
            while (at < data.size() && data[at] != '\n') ++at;
            continue;
        }
        break;
    }
    const qsizetype start = at;
    value = 0;
    while (at < data.size() && data[at] >= '0' && data[at] <= '9' && at - start < 9)
        value = value * 10 + unsigned(data[at++] - '0');
    return at > start;
}

}  // namespace

std::optional<Image> decodePPM(const QByteArray& data) {
    if (data.size() < 2 || data[0] != 'P' || data[1] != '6') return std::nullopt;
    qsizetype at = 2;
    unsigned long width = 0, height = 0, maximum = 0;
    if (!readField(data, at, width) || !readField(data, at, height) || !readField(data, at, maximum)) return std::nullopt;
    if (maximum != 255 || width == 0 || height == 0 || width > 16384 || height > 16384) return std::nullopt;
    if (at >= data.size() || !std::strchr(" \t\r\n", data[at])) return std::nullopt;
    ++at;  // exactly one whitespace byte before the samples
    const std::size_t samples = std::size_t(width) * height * 3;
    if (std::size_t(data.size() - at) < samples) return std::nullopt;

    auto image = Image::create(std::uint32_t(width), std::uint32_t(height), PixelFormat::Xrgb32);
    if (!image) return std::nullopt;
    const auto* source = reinterpret_cast<const std::uint8_t*>(data.constData() + at);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Rows of a new image are word-aligned.
        auto* out = reinterpret_cast<std::uint32_t*>(image->mutableRow(y));
        const std::uint8_t* in = source + std::size_t(y) * width * 3;
        for (std::uint32_t x = 0; x < width; ++x, in += 3)
            out[x] = 0xff000000u | (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2];
    }
    return image;
}

std::optional<Image> grabOutputWithGrim(const std::string& output, std::chrono::milliseconds timeout,
                                        std::string& why) {
    // grim writes through its C library's small stdio buffer; into a pipe that costs
    // a switch to the reader every few kilobytes, more than the capture itself. An
    // anonymous memory file takes the picture at memory speed, and has no name that
    // anyone else could open.
    Descriptor picture{::memfd_create("korvani-grim", MFD_CLOEXEC)};
    if (picture.get() < 0) {
        why = "memfd_create: " + std::string(std::strerror(errno));
        return std::nullopt;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, picture.get(), 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string tool = "grim", type = "-t", ppm = "ppm", flag = "-o", name = output, toStdout = "-";
    char* argv[] = {tool.data(), type.data(), ppm.data(), flag.data(), name.data(), toStdout.data(), nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, "grim", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        why = "grim: " + std::string(std::strerror(spawned));
        return std::nullopt;
    }

    int status = 0;
    if (!waitForExit(child, timeout, status)) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        why = "grim did not answer in time";
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = "grim failed for output " + output;
        return std::nullopt;
    }

    struct stat st {};
    if (::fstat(picture.get(), &st) != 0 || st.st_size <= 0 || st.st_size > kLargestAnswer) {
        why = "grim's answer has no sensible size";
        return std::nullopt;
    }
    void* mapped = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, picture.get(), 0);
    if (mapped == MAP_FAILED) {
        why = "mmap: " + std::string(std::strerror(errno));
        return std::nullopt;
    }
    auto image = decodePPM(QByteArray::fromRawData(static_cast<const char*>(mapped), qsizetype(st.st_size)));
    ::munmap(mapped, std::size_t(st.st_size));
    if (!image) why = "grim's answer is no picture";
    return image;
}

}  // namespace korvani::wayland
