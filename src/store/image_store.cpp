#include "store/image_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <utility>

#include "platform/descriptor.h"

namespace korvani {
namespace {

constexpr std::string_view kStoredPrefix = "kv-";
constexpr std::string_view kStoredSuffix = ".png";
// Temporary files start with a dot, so their names can never pass for stored files.
constexpr std::string_view kTempPrefix = ".kv-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kUUIDLength = 36;

// Owns a directory listing opened on a descriptor.
class Listing {
public:
    explicit Listing(DIR* dir) : dir_(dir) {}
    ~Listing() {
        if (dir_) ::closedir(dir_);
    }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    [[nodiscard]] DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

std::string joinPath(const std::string& base, std::string_view component) {
    if (base.empty()) return std::string(component);
    const std::size_t end = base.find_last_not_of('/');
    if (end == std::string::npos) return "/" + std::string(component);
    return base.substr(0, end + 1) + "/" + std::string(component);
}

// Why a folder with these attributes may not hold the store; none when it may. The
// reasons come in the order a user would put them right.
const char* refusalReason(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return "是符号链接";
    if (!S_ISDIR(st.st_mode)) return "不是文件夹";
    if (st.st_uid != ::getuid()) return "不属于当前用户";
    if ((st.st_mode & 077) != 0) return "允许其他用户访问";
    return nullptr;
}

bool isPrivate(const struct stat& st) { return refusalReason(st) == nullptr; }

// The store's own refusal: no permission was denied, so it names the folder and what is
// wrong with it instead of the system's text for EACCES.
Error unsafeFolderError(const std::string& folder, const char* reason) {
    Error error = posixError(EACCES);
    error.description = "存储文件夹不安全：" + folder + " " + reason;
    return error;
}

// Why `folder` cannot be used as it is on disk now; none when it can.
std::optional<Error> folderRefusal(const std::string& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return posixError(errno);
    if (const char* reason = refusalReason(st)) return unsafeFolderError(folder, reason);
    return std::nullopt;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The hyphenated 8-4-4-4-12 text form; either case of hex digit is read, as UUID parsers do.
bool parsesAsUUID(std::string_view text) {
    if (text.size() != kUUIDLength) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !isHexDigit(text[i])) return false;
    }
    return true;
}

bool hasShape(std::string_view name, std::string_view prefix, std::string_view suffix) {
    return name.size() == prefix.size() + kUUIDLength + suffix.size() && name.starts_with(prefix) &&
           name.ends_with(suffix) && parsesAsUUID(name.substr(prefix.size(), kUUIDLength));
}

// Upper-case text of a new random (version 4) UUID; none, with errno set, when the
// system has no randomness to give.
std::optional<std::string> randomUUIDString() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        filled += std::size_t(n);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(kUUIDLength);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

// Opens the folder itself (never through a link) and checks the opened object again, so
// what is read or written afterwards is the folder that passed the checks even if the
// path is swapped in the meantime.
std::optional<int> openPrivateFolder(const std::string& folder, Error* why = nullptr) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int number = errno;
        // The open's own errno (ELOOP, ENOTDIR) says less than a look at what is there now.
        if (why) *why = folderRefusal(folder).value_or(posixError(number));
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        if (why) *why = posixError(errno);
        ::close(fd);
        return std::nullopt;
    }
    if (const char* reason = refusalReason(st)) {
        if (why) *why = unsafeFolderError(folder, reason);
        ::close(fd);
        return std::nullopt;
    }
    return fd;
}

bool isExpired(int folderFd, const std::string& name) {
    // Crash-left temporaries age out under the same rules as stored files; a live one is
    // seconds old and a later write never reads it.
    if (!hasShape(name, kStoredPrefix, kStoredSuffix) && !hasShape(name, kTempPrefix, kTempSuffix)) return false;
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if ((st.st_mode & S_IFMT) != S_IFREG) return false;
    if (st.st_uid != ::getuid()) return false;
    return std::difftime(std::time(nullptr), st.st_mtime) > kStoredFileLifetime;
}

// A temporary file beside the final name, removed when it goes unless it was linked.
class TempFile {
public:
    TempFile(int folderFd, std::string name, int fd) : folderFd_(folderFd), name_(std::move(name)), file_(fd) {}
    ~TempFile() {
        // Deliberately unchecked: after a successful link the stored file keeps its own
        // name, and anything left over is removed by a later expiry pass.
        ::unlinkat(folderFd_, name_.c_str(), 0);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    [[nodiscard]] std::optional<Error> fill(const std::vector<std::uint8_t>& data) {
        std::size_t written = 0;
        while (written < data.size()) {
            const ssize_t n = ::write(file_.get(), data.data() + written, data.size() - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                return posixError(errno);
            }
            written += std::size_t(n);
        }
        if (::fsync(file_.get()) != 0) return posixError(errno);
        if (!file_.close()) return posixError(errno);
        return std::nullopt;
    }

    // link() refuses a name that exists in any form, which is what keeps this exclusive.
    [[nodiscard]] std::optional<Error> linkAs(const std::string& finalName) const {
        if (::linkat(folderFd_, name_.c_str(), folderFd_, finalName.c_str(), 0) != 0) return posixError(errno);
        return std::nullopt;
    }

private:
    int folderFd_;
    std::string name_;
    Descriptor file_;
};

}  // namespace

std::string directory(UserDefaults& defaults, Files& files) {
    if (const auto root = defaults.stringForKey(kCLIImageRootKey)) {
        // A relative root would follow the working directory, and its path would mean
        // nothing to the terminal it is pasted into.
        if (root->starts_with('/')) return joinPath(*root, kStoreFolderName);
        std::fprintf(stderr, "korvani: CLIImageRoot \"%s\" is not an absolute path; using the temporary directory\n",
                     root->c_str());
    }
    return joinPath(files.temporaryDirectory(), kStoreFolderName);
}

bool privateFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && isPrivate(st);
}

std::optional<Error> writeNewFileAt(int folderFd, const std::string& name, const std::vector<std::uint8_t>& data) {
    std::string tempName;
    int fd = -1;
    // A clash of random names is all but impossible; the retry only keeps an accident
    // from becoming a failure.
    for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
        const auto id = randomUUIDString();
        if (!id) return posixError(errno);
        tempName = std::string(kTempPrefix) + *id + std::string(kTempSuffix);
        fd = ::openat(folderFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return posixError(errno);
    }
    if (fd < 0) return posixError(EEXIST);
    TempFile temp(folderFd, tempName, fd);
    if (auto failure = temp.fill(data)) return failure;
    return temp.linkAs(name);
}

std::optional<std::string> writeCLIImage(UserDefaults& defaults, Files& files, const std::vector<std::uint8_t>& png,
                                         Error& error) {
    const std::string folder = directory(defaults, files);
    if (::mkdir(folder.c_str(), 0700) != 0) {
        const int number = errno;
        if (number != EEXIST) {
            error = posixError(number);
            return std::nullopt;
        }
    }
    if (auto refusal = folderRefusal(folder)) {
        error = std::move(*refusal);
        return std::nullopt;
    }
    cleanCLIImages(folder);

    // Checked again on the opened folder: it may have been replaced since the look above.
    const auto opened = openPrivateFolder(folder, &error);
    if (!opened) return std::nullopt;
    const Descriptor folderFd(*opened);
    const auto id = randomUUIDString();
    if (!id) {
        error = posixError(errno);
        return std::nullopt;
    }
    const std::string name = std::string(kStoredPrefix) + *id + std::string(kStoredSuffix);
    if (auto failure = writeNewFileAt(folderFd.get(), name, png)) {
        error = *failure;
        return std::nullopt;
    }
    return joinPath(folder, name);
}

std::optional<Descriptor> openStoreFolder(const std::string& folder, bool create, Error& error) {
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = posixError(errno);
        return std::nullopt;
    }
    if (auto refusal = folderRefusal(folder)) {
        error = std::move(*refusal);
        return std::nullopt;
    }
    const auto opened = openPrivateFolder(folder, &error);
    if (!opened) return std::nullopt;
    return Descriptor(*opened);
}

void cleanCLIImages(UserDefaults& defaults, Files& files) { cleanCLIImages(directory(defaults, files)); }

void cleanCLIImages(const std::string& folder) {
    if (!privateFolder(folder)) return;
    const auto opened = openPrivateFolder(folder);
    if (!opened) return;
    const Listing listing(::fdopendir(*opened));
    if (!listing.get()) {
        ::close(*opened);
        return;
    }
    // The names are read in full before anything is removed, so removals cannot disturb
    // the listing; a listing that breaks off counts as no listing at all.
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (!entry) {
            if (errno != 0) return;
            break;
        }
        names.emplace_back(entry->d_name);
    }
    const int folderFd = ::dirfd(listing.get());
    for (const auto& name : names) {
        // A removal that loses the race to another pass fails, and is meant to be ignored.
        if (isExpired(folderFd, name)) ::unlinkat(folderFd, name.c_str(), 0);
    }
}

}  // namespace korvani
