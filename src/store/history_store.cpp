/*
 * Keeps captures as files in a private folder, with the time of capture in each name, so sorting
 * the names gives the order of the history. Adding writes the new file first and then prunes;
 * listing prunes before it answers, so it deletes files too. Reading takes one name, checks its
 * form, and checks the opened file again before loading it. Each call opens the folder afresh
 * through the image store's helpers and shares nothing in memory with other calls.
 */
#include "store/history_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "platform/descriptor.h"
#include "store/image_store.h"

namespace korvani {
namespace {

// "kh-" + 16 digits of milliseconds since the epoch + "-" + 8 hex digits + ".kvh":
// names sort as the captures were taken, whatever the files' times say.
constexpr std::string_view kPrefix = "kh-";
constexpr std::string_view kSuffix = ".kvh";
constexpr std::size_t kStampDigits = 16, kTagDigits = 8;
// 3 + 16 + 1 + 8 + 4 = 32 characters.
constexpr std::size_t kNameLength = kPrefix.size() + kStampDigits + 1 + kTagDigits + kSuffix.size();

bool isEntryName(std::string_view name) {
    // The exact length comes first, so the fixed offsets below stay in range: stamp at 3 to 18,
    // hyphen at 19, tag at 20 to 27.
    if (name.size() != kNameLength || !name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
    const std::string_view stamp = name.substr(kPrefix.size(), kStampDigits);
    const std::string_view tag = name.substr(kPrefix.size() + kStampDigits + 1, kTagDigits);
    return name[kPrefix.size() + kStampDigits] == '-' && stamp.find_first_not_of("0123456789") == std::string_view::npos &&
           tag.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::optional<std::string> newEntryName() {
    std::uint32_t tag = 0;
    if (::getrandom(&tag, sizeof tag, 0) != ssize_t(sizeof tag)) return std::nullopt;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    char name[kNameLength + 1];
    // Zero padding makes text order equal numeric order, and %08x gives the lower-case digits
    // isEntryName accepts.
    std::snprintf(name, sizeof name, "kh-%016lld-%08x.kvh", static_cast<long long>(ms), unsigned(tag));
    return std::string(name);
}

// The entries in the opened folder, newest first; none when the listing broke off.
std::optional<std::vector<std::string>> entriesIn(int folderFd) {
    // A second descriptor, because closedir closes the one given to fdopendir, while the caller
    // still needs folderFd to examine and remove entries.
    const int listingFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listingFd < 0) return std::nullopt;
    DIR* dir = ::fdopendir(listingFd);
    if (!dir) {
        ::close(listingFd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    bool broken = false;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            broken = errno != 0;
            break;
        }
        if (isEntryName(entry->d_name)) names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    if (broken) return std::nullopt;
    // Captures of the same millisecond fall back to their random tags, so their order is
    // arbitrary.
    std::sort(names.begin(), names.end(), std::greater<>());
    return names;
}

// An entry that is a regular file of the user's, as fstatat sees the name itself.
std::optional<struct stat> ownEntry(int folderFd, const std::string& name) {
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid()) return std::nullopt;
    return st;
}

// An age of exactly kStoredFileLifetime still counts as live.
bool expired(const struct stat& st) { return std::difftime(std::time(nullptr), st.st_mtime) > kStoredFileLifetime; }

// Removes what has expired and what lies beyond the newest kHistoryKept; answers the
// names left, newest first.
std::vector<std::string> prune(int folderFd, const std::vector<std::string>& names) {
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        const auto st = ownEntry(folderFd, name);
        if (!st) continue;  // not ours to remove, nor to show
        // Needs `names` newest first. Only kept entries count towards the limit: of 12 live ones
        // the last two go, while an expired one among them uses up no place.
        if (expired(*st) || kept.size() >= kHistoryKept) {
            // Losing the race to another pass is fine: the entry is gone either way.
            ::unlinkat(folderFd, name.c_str(), 0);
            continue;
        }
        kept.push_back(name);
    }
    return kept;
}

}  // namespace

std::optional<Error> addHistoryEntry(const std::string& folder, const std::vector<std::uint8_t>& data) {
    Error error;
    const auto opened = openStoreFolder(folder, true, error);
    if (!opened) return error;
    const auto name = newEntryName();
    if (!name) return posixError(errno);
    if (auto failure = writeNewFileAt(opened->get(), *name, data)) return failure;
    // Runs only after a successful write, so a failed add costs no older entry. A failure here
    // goes unreported, as the capture is already stored.
    if (const auto names = entriesIn(opened->get())) (void)prune(opened->get(), *names);
    return std::nullopt;
}

std::optional<std::vector<std::string>> listHistory(const std::string& folder, Error& error) {
    struct stat st {};
    // openStoreFolder would report a missing folder as an error. lstat also finds a dangling link,
    // which therefore goes on to be refused.
    if (::lstat(folder.c_str(), &st) != 0 && errno == ENOENT) return std::vector<std::string>{};
    const auto opened = openStoreFolder(folder, false, error);
    if (!opened) return std::nullopt;
    const auto names = entriesIn(opened->get());
    if (!names) {
        error = posixError(errno ? errno : EIO);
        return std::nullopt;
    }
    return prune(opened->get(), *names);
}

std::optional<std::vector<std::uint8_t>> readHistoryEntry(const std::string& folder, const std::string& name,
                                                          Error& error) {
    // The fixed form leaves no room for a slash or "..", so openat cannot leave the folder.
    if (!isEntryName(name)) {
        error = posixError(EINVAL);
        return std::nullopt;
    }
    const auto opened = openStoreFolder(folder, false, error);
    if (!opened) return std::nullopt;
    // Without O_NONBLOCK, opening a FIFO of this name would wait for a writer before the type
    // check could reject it.
    const Descriptor file(::openat(opened->get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        error = posixError(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        error = posixError(errno);
        return std::nullopt;
    }
    // Judged on the open descriptor, so the file checked is the file read, and before its size
    // decides the allocation.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid() || std::size_t(st.st_size) > kHistoryFileLimit ||
        expired(st)) {
        error = posixError(EACCES);
        return std::nullopt;
    }
    std::vector<std::uint8_t> data(std::size_t(st.st_size));
    std::size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(file.get(), data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = posixError(errno);
            return std::nullopt;
        }
        if (n == 0) break;  // shrunk meanwhile: what is there is read, and judged by the reader
        got += std::size_t(n);
    }
    // Cuts off the unread tail if the file shrank; bytes appended after fstat are not read.
    data.resize(got);
    return data;
}

void cleanHistory(const std::string& folder) {
    if (!privateFolder(folder)) return;
    Error ignored;
    const auto opened = openStoreFolder(folder, false, ignored);
    if (!opened) return;
    // Applies the kHistoryKept limit as well as the expiry.
    if (const auto names = entriesIn(opened->get())) (void)prune(opened->get(), *names);
}

}  // namespace korvani
