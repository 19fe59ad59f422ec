#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "platform/services.h"

namespace korvani {

bool isExistingDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<Error> writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& data) {
    // The temporary name sits in the same folder so the final rename cannot cross
    // file systems; O_EXCL keeps us from writing through someone else's file.
    std::random_device rd;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = path + ".kv-" + std::to_string(rd()) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno != EEXIST) return posixError(errno);
    }
    if (fd < 0) return posixError(EEXIST);
    auto fail = [&](int number) {
        ::close(fd);
        ::unlink(temp.c_str());
        return posixError(number);
    };
    // Files take the usual permissions of new files, not the temporary 0644 guess.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0) return fail(errno);
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        written += std::size_t(n);
    }
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        const int number = errno;
        ::unlink(temp.c_str());
        return posixError(number);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int number = errno;
        ::unlink(temp.c_str());
        return posixError(number);
    }
    return std::nullopt;
}

}  // namespace korvani
