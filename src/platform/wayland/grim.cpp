#include "platform/wayland/grim.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace korvani::qt::wayland {

namespace {

using Clock = std::chrono::steady_clock;

// 16384 x 16384 pixels of RGB and a header: anything larger is not an output.
constexpr qsizetype kLargestAnswer = qsizetype(16384) * 16384 * 3 + 64;

struct Pipe {
    int read = -1, write = -1;
    ~Pipe() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
};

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
        auto* out = image->mutableRow(y);
        const std::uint8_t* in = source + std::size_t(y) * width * 3;
        for (std::uint32_t x = 0; x < width; ++x, in += 3) {
            const std::uint32_t v = 0xff000000u | (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2];
            std::memcpy(out + x * 4, &v, 4);
        }
    }
    return image;
}

std::optional<Image> grabOutputWithGrim(const std::string& output, std::chrono::milliseconds timeout,
                                        std::string& why) {
    Pipe pipe;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        why = "pipe: " + std::string(std::strerror(errno));
        return std::nullopt;
    }
    pipe.read = ends[0];
    pipe.write = ends[1];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe.write, 1);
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
    ::close(pipe.write);
    pipe.write = -1;

    QByteArray answer;
    const auto deadline = Clock::now() + timeout;
    bool timedOut = false, tooLarge = false;
    char chunk[1 << 16];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{pipe.read, POLLIN, 0};
        const int n = ::poll(&p, 1, int(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            timedOut = n == 0;
            break;
        }
        const ssize_t got = ::read(pipe.read, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // grim closed its end
        if (answer.size() + got > kLargestAnswer) {
            tooLarge = true;
            break;
        }
        answer.append(chunk, qsizetype(got));
    }
    if (timedOut || tooLarge) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        why = "grim did not answer in time";
        return std::nullopt;
    }
    if (tooLarge || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = "grim failed for output " + output;
        return std::nullopt;
    }
    auto image = decodePPM(answer);
    if (!image) why = "grim's answer is no picture";
    return image;
}

}  // namespace korvani::qt::wayland
