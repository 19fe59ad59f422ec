#include "platform/posix/descriptor_limits.h"

#include <dirent.h>
#include <sys/resource.h>

#include <memory>

namespace korvani::posix {

void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    // Deliberately ignored: without it the program runs with the limit it was given.
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

bool haveDescriptorHeadroom(int needed) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    // Reading the list takes a descriptor of its own: with none left there is no room.
    const std::unique_ptr<DIR, int (*)(DIR*)> open(::opendir("/proc/self/fd"), ::closedir);
    if (!open) return false;
    rlim_t count = 0;
    while (const dirent* entry = ::readdir(open.get()))
        if (entry->d_name[0] != '.') ++count;
    return count + rlim_t(needed) <= limit.rlim_cur;
}

}  // namespace korvani::posix
