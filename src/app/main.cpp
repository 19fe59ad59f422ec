#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/desktop_module.h"
#include "platform/posix/single_instance.h"

namespace {

// The folder of this program's own file, not of whatever name it was started by.
std::optional<std::string> programFolder() {
    std::vector<char> path(4096);
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || std::size_t(n) >= path.size()) return std::nullopt;
    std::string file(path.data(), std::size_t(n));
    const auto slash = file.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    return file.substr(0, slash == 0 ? 1 : slash);
}

// The desktop module beside the program (a build tree), else where the installed
// layout puts it relative to the program's folder; never from a search path.
korvani::DesktopEntry loadDesktop(std::string& why) {
    const std::optional<std::string> folder = programFolder();
    if (!folder) {
        why = "cannot find the program's own file in /proc/self/exe";
        return nullptr;
    }
    const std::string candidates[] = {*folder + "/" + korvani::kDesktopModuleFile,
                                      *folder + "/" KORVANI_MODULE_FROM_BINDIR "/" + korvani::kDesktopModuleFile};
    for (const std::string& path : candidates) {
        if (::access(path.c_str(), F_OK) != 0) continue;
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            why = std::string("cannot load the desktop module: ") + ::dlerror();
            return nullptr;
        }
        // Kept loaded for the life of the process: the program runs inside it.
        if (void* entry = ::dlsym(module, korvani::kDesktopEntryName))
            return reinterpret_cast<korvani::DesktopEntry>(entry);
        why = path + " has no " + korvani::kDesktopEntryName;
        return nullptr;
    }
    why = std::string("the desktop module ") + korvani::kDesktopModuleFile + " is missing (looked in " + candidates[0] +
          " and " + candidates[1] + ")";
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // Help, version, login start and bad options are answered before any desktop is touched.
    const auto command = korvani::parseCommandLine({argv + (argc > 0 ? 1 : 0), argv + argc});
    if (const auto status = korvani::runCommandLine(command, korvani::currentAutostartEntry(), stdout, stderr))
        return *status;

    // A second start hands over to the running one before anything of the desktop
    // is loaded: Qt and its libraries alone cost a start more than the capture does.
    if (const auto status = korvani::posix::handOffToRunningInstance(command.delaySeconds)) return *status;

    // The text reader's OpenMP threads spin beside the one doing the work and read no
    // faster: one thread reads a screen of text in the same time at a quarter of the
    // processor. Read when the desktop module brings the library in, so set before.
    ::setenv("OMP_THREAD_LIMIT", "1", 0);

    std::string why;
    const korvani::DesktopEntry enter = loadDesktop(why);
    if (!enter) {
        std::fprintf(stderr, "korvani: %s\n", why.c_str());
        return 1;
    }
    korvani::DesktopStart start{argc, argv, command, korvani::posix::takeClaimedChannel()};
    return enter(start);
}
