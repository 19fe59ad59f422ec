#include <gtest/gtest.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "platform/posix/descriptor_limits.h"

namespace korvani {
namespace {

// Lowers the soft limit for one test and puts it back.
class SoftLimit {
public:
    explicit SoftLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~SoftLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

int openCount() {
    int n = 0;
    for (int fd = 0; fd < 4096; ++fd)
        if (::fcntl(fd, F_GETFD) != -1) ++n;
    return n;
}

TEST(DescriptorHeadroom, FollowsWhatTheSoftLimitLeaves) {
    const int open = openCount();
    {
        const SoftLimit limit(rlim_t(open + 10));
        EXPECT_TRUE(posix::haveDescriptorHeadroom(8));
        EXPECT_FALSE(posix::haveDescriptorHeadroom(posix::kCaptureDescriptors));
    }
    {
        // Every descriptor taken: not even the look at the list can be made.
        const SoftLimit limit(rlim_t(open + 2));
        std::vector<int> held;
        for (int fd; (fd = ::dup(0)) >= 0;) held.push_back(fd);
        EXPECT_FALSE(posix::haveDescriptorHeadroom(1));
        for (int fd : held) ::close(fd);
    }
    EXPECT_TRUE(posix::haveDescriptorHeadroom(posix::kCaptureDescriptors));
}

}  // namespace
}  // namespace korvani
