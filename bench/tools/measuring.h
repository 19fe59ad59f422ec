// What the outside measuring tools share: times, medians, owned xcb replies, and
// the korvani a tool started, ended when the tool gives up so that no overlay
// outlives the run.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace korvani::bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline void sleepMs(double ms) { std::this_thread::sleep_for(std::chrono::microseconds(long(ms * 1000))); }

// -1 for no values.
inline double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T>
Reply<T> own(T* reply) {
    return Reply<T>(reply, &std::free);
}

// The korvani the tool started, if any, and the file its output goes to (empty for none).
inline pid_t korvaniPid = -1;
inline std::string korvaniLog;

// Says why `tool` gives up, with korvani's output, ends korvani and exits.
[[noreturn]] inline void giveUp(const char* tool, const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", tool, why.c_str());
    if (!korvaniLog.empty()) {
        std::ifstream log(korvaniLog);
        for (std::string line; std::getline(log, line);) std::fprintf(stderr, "  korvani: %s\n", line.c_str());
    }
    if (korvaniPid > 0) {
        kill(korvaniPid, SIGTERM);
        waitpid(korvaniPid, nullptr, 0);
    }
    std::exit(1);
}

}  // namespace korvani::bench
