// A wlroots compositor's outputs watched from outside, frame by frame: an ordinary
// Wayland client that keeps a tiny wlr-screencopy request pending on a few spots of
// each output, so that it sees every composited frame that changes a spot, stamped
// with the compositor's own time of that frame (CLOCK_MONOTONIC). It links nothing
// of korvani's.
//
//   korvani_sway_observer watch OUTPUT:X,Y[:X,Y]... [OUTPUT:...]...
//       X,Y in the output's logical pixels. Prints "NAME SPOT SECONDS.NANOSECONDS R G B"
//       for each spot's colour at start and again whenever a frame changes it.
//   korvani_sway_observer run COMMAND [ARGS]... [-- COMMAND [ARGS]...]...
//       Prints "start NANOSECONDS" (CLOCK_MONOTONIC), starts every command at once,
//       waits for them all and prints "end NANOSECONDS"; exits 1 when one failed.
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "wlr-screencopy-unstable-v1-client-protocol.h"

extern char** environ;

namespace {

// Each spot's copy: a few pixels, so a copy costs the compositor next to nothing.
constexpr int kSpotSide = 4;

// Exit code 2 keeps the observer's own failures apart from run's 1, which means a command failed.
[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "korvani_sway_observer: %s\n", why.c_str());
    std::exit(2);
}

long long monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// The name stays empty until the compositor sends it, a round trip after the output is bound.
struct Output {
    std::uint32_t global = 0;
    wl_output* proxy = nullptr;
    std::string name;
};

// A watched point with at most one copy pending. The frame object is replaced for each copy, while
// the buffer and its mapping are kept as long as the size stays the same.
struct Spot {
    Output* output = nullptr;
    std::size_t index = 0;
    int x = 0, y = 0;
    // A manager of its own: the compositor keeps what changed since the last copy per
    // manager, and a copy through one would hide the change from the others.
    zwlr_screencopy_manager_v1* manager = nullptr;
    zwlr_screencopy_frame_v1* frame = nullptr;
    wl_buffer* buffer = nullptr;
    void* pixels = nullptr;
    std::uint32_t format = 0, width = 0, height = 0, stride = 0, bufferSize = 0;
    // Without this flag a spot that starts out black would not be printed, since last also starts
    // at 0.
    bool seen = false;
    std::uint32_t last = 0;
};

// The lists matter: listeners hold pointers to their Output and Spot, and list elements do not
// move when more are added.
struct Observer {
    wl_display* display = nullptr;
    wl_shm* shm = nullptr;
    std::uint32_t managerGlobal = 0, managerVersion = 0;
    wl_registry* registry = nullptr;
    std::list<Output> outputs;
    std::list<Spot> spots;
};

// Declared early because the frame listener asks for the next copy, and request() in turn installs
// that listener.
void request(Spot& s);

// Only the name is kept, to match the outputs given on the command line; the other events need
// handlers because libwayland aborts on a missing one.
const wl_output_listener kOutput = {
    [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const char*,
       const char*, std::int32_t) {},
    [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
    [](void*, wl_output*) {},
    [](void*, wl_output*, std::int32_t) {},
    [](void* data, wl_output*, const char* name) { static_cast<Output*>(data)->name = name; },
    [](void*, wl_output*, const char*) {},
};

// Binds wl_shm and the outputs as they are announced, but only notes the screencopy manager, as
// watch() binds one for each spot. Outputs below version 4 are passed over because they send no
// name. The manager's version is capped at 3, the newest one handled here.
const wl_registry_listener kRegistry = {
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
        auto* o = static_cast<Observer*>(data);
        if (std::strcmp(interface, wl_shm_interface.name) == 0) {
            o->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
            o->managerGlobal = name;
            o->managerVersion = version < 3 ? version : 3;
        } else if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= 4) {
            Output& out = o->outputs.emplace_back();
            out.global = name;
            out.proxy = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 4));
            wl_output_add_listener(out.proxy, &kOutput, &out);
        }
    },
    [](void*, wl_registry*, std::uint32_t) {},
};

// Gives makeBuffer() the wl_shm, since frame listeners carry only their Spot. It points at a local
// of watch(), which leaves only by exiting the process.
Observer* observer = nullptr;

// Gives the spot shared memory of the announced size, reusing what it has when the size is
// unchanged. A 4x4 copy with a stride of 16 needs 64 bytes.
void makeBuffer(Spot& s) {
    const std::uint32_t size = s.stride * s.height;
    if (s.buffer && size == s.bufferSize) return;
    if (s.buffer) {
        wl_buffer_destroy(s.buffer);
        // The old mapping must be released with its old length, so bufferSize is updated only at
        // the end.
        munmap(s.pixels, s.bufferSize);
    }
    const int fd = memfd_create("korvani-sway-observer", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) fail("no memory file for a spot");
    s.pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (s.pixels == MAP_FAILED) fail("cannot map a spot's memory");
    wl_shm_pool* pool = wl_shm_create_pool(observer->shm, fd, std::int32_t(size));
    s.buffer = wl_shm_pool_create_buffer(pool, 0, std::int32_t(s.width), std::int32_t(s.height),
                                         std::int32_t(s.stride), s.format);
    // The buffer keeps the pool's memory alive, and the mapping outlasts the descriptor, so
    // neither handle is needed any more.
    wl_shm_pool_destroy(pool);
    close(fd);
    s.bufferSize = size;
}

// The life of one copy: the compositor announces a buffer layout, the spot's buffer is handed
// over, and ready or failed ends the frame and starts the next. Copying with damage makes the
// compositor wait for a change, so the cycle does not spin on a still screen.
const zwlr_screencopy_frame_v1_listener kFrame = {
    [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width, std::uint32_t height,
       std::uint32_t stride) {
        auto* s = static_cast<Spot*>(data);
        s->format = format, s->width = width, s->height = height, s->stride = stride;
        // Before version 3 there is no buffer_done event, so the copy has to start here; later
        // versions start it in the last handler.
        if (zwlr_screencopy_frame_v1_get_version(s->frame) < 3) {
            makeBuffer(*s);
            zwlr_screencopy_frame_v1_copy_with_damage(s->frame, s->buffer);
        }
    },
    [](void*, zwlr_screencopy_frame_v1*, std::uint32_t) {},
    [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t secondsHi, std::uint32_t secondsLo,
       std::uint32_t nanoseconds) {
        auto* s = static_cast<Spot*>(data);
        // Takes the middle pixel. In a 4x4 copy that is column 2 of row 2, at byte 2 * 16 + 2 * 4
        // = 40 with a stride of 16, which is the spot itself because the region starts 2 before
        // it.
        const auto* row = static_cast<const std::uint8_t*>(s->pixels) + (s->height / 2) * s->stride;
        std::uint32_t word;
        std::memcpy(&word, row + (s->width / 2) * 4, 4);
        std::uint32_t r = (word >> 16) & 0xff, g = (word >> 8) & 0xff, b = word & 0xff;
        // These formats hold blue where the others hold red: 0xffd69c56 is read as 214 156 86 and
        // becomes 86 156 214.
        if (s->format == WL_SHM_FORMAT_XBGR8888 || s->format == WL_SHM_FORMAT_ABGR8888) std::swap(r, b);
        const std::uint32_t rgb = (r << 16) | (g << 8) | b;
        // Damage may touch the region and leave this pixel's colour alone; such frames print
        // nothing.
        if (!s->seen || rgb != s->last) {
            const unsigned long long seconds = (std::uint64_t(secondsHi) << 32) | secondsLo;
            // The nanoseconds are padded to nine digits, so 5 s and 42 ns reads 5.000000042 and
            // not 5.42.
            std::printf("%s %zu %llu.%09u %u %u %u\n", s->output->name.c_str(), s->index, seconds, nanoseconds, r, g,
                        b);
            // Into a pipe stdout is block-buffered, so without the flush a reader would get the
            // lines late.
            std::fflush(stdout);
        }
        s->seen = true, s->last = rgb;
        // A frame object serves a single copy, and request() overwrites the pointer, so the old
        // one is destroyed first.
        zwlr_screencopy_frame_v1_destroy(s->frame);
        request(*s);
    },
    [](void* data, zwlr_screencopy_frame_v1*) {
        auto* s = static_cast<Spot*>(data);
        std::fprintf(stderr, "korvani_sway_observer: a copy of %s failed; asking again\n", s->output->name.c_str());
        zwlr_screencopy_frame_v1_destroy(s->frame);
        request(*s);
    },
    [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {},
    [](void* data, zwlr_screencopy_frame_v1*) {
        auto* s = static_cast<Spot*>(data);
        // By now every buffer type has been announced; the shared-memory one is used and the
        // dmabuf offer ignored.
        makeBuffer(*s);
        zwlr_screencopy_frame_v1_copy_with_damage(s->frame, s->buffer);
    },
};

void request(Spot& s) {
    // The 0 leaves the pointer out of the copy. A spot at x = 100 covers columns 98 to 101.
    s.frame = zwlr_screencopy_manager_v1_capture_output_region(s.manager, 0, s.output->proxy, s.x - kSpotSide / 2,
                                                               s.y - kSpotSide / 2, kSpotSide, kSpotSide);
    zwlr_screencopy_frame_v1_add_listener(s.frame, &kFrame, &s);
}

int watch(int argc, char** argv) {
    Observer o;
    observer = &o;
    o.display = wl_display_connect(nullptr);
    if (!o.display) fail("cannot connect to the compositor");
    o.registry = wl_display_get_registry(o.display);
    wl_registry_add_listener(o.registry, &kRegistry, &o);
    // The first round trip brings the globals and binds the outputs; the second brings the names
    // of those outputs, which the matching below needs.
    if (wl_display_roundtrip(o.display) < 0 || wl_display_roundtrip(o.display) < 0) fail("the compositor hung up");
    if (!o.shm || !o.managerGlobal) fail("the compositor offers no wl_shm or no wlr-screencopy");
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        const auto colon = arg.find(':');
        if (colon == std::string::npos) fail("not OUTPUT:X,Y: " + arg);
        Output* output = nullptr;
        for (Output& out : o.outputs)
            if (out.name == arg.substr(0, colon)) output = &out;
        if (!output) fail("no output " + arg.substr(0, colon));
        std::size_t index = 0;
        // Each turn reads the pair after one colon and moves to the next colon. In
        // DP-1:10,20:30,40 the colons at 4 and 10 give spot 0 at 10,20 and spot 1 at 30,40.
        for (std::size_t at = colon; at != std::string::npos;) {
            int x = 0, y = 0;
            if (std::sscanf(arg.c_str() + at + 1, "%d,%d", &x, &y) != 2) fail("not X,Y in " + arg);
            Spot& s = o.spots.emplace_back();
            s.output = output, s.index = index++, s.x = x, s.y = y;
            s.manager = static_cast<zwlr_screencopy_manager_v1*>(
                wl_registry_bind(o.registry, o.managerGlobal, &zwlr_screencopy_manager_v1_interface, o.managerVersion));
            request(s);
            at = arg.find(':', at + 1);
        }
    }
    // From here the listeners do all the work; dispatch also sends the copies requested above.
    while (wl_display_dispatch(o.display) >= 0) {
    }
    fail("the compositor went away");
}

int run(int argc, char** argv) {
    // Starts with one empty command, and each -- opens another, so "a b -- c" becomes {a, b} and
    // {c}.
    std::vector<std::vector<char*>> commands(1);
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            commands.emplace_back();
        } else {
            commands.back().push_back(argv[i]);
        }
    }
    std::vector<pid_t> children;
    const long long start = monotonicNs();
    for (auto& command : commands) {
        if (command.empty()) fail("an empty command");
        // posix_spawnp finds the end of the arguments by a null pointer.
        command.push_back(nullptr);
        pid_t child = -1;
        if (posix_spawnp(&child, command[0], nullptr, nullptr, command.data(), environ) != 0)
            fail(std::string("cannot start ") + command[0]);
        children.push_back(child);
    }
    bool failed = false;
    for (pid_t child : children) {
        int status = 0;
        // A signal can interrupt the wait without the child having ended, so it is repeated.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // Death by a signal counts as failure too, and one failure is remembered while the rest
        // are still waited for.
        failed |= !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    // The end time is taken after the last child has been reaped, so it covers the slowest command
    // whatever the order they finish in.
    std::printf("start %lld\nend %lld\n", start, monotonicNs());
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "watch") == 0) return watch(argc - 2, argv + 2);
    if (argc >= 3 && std::strcmp(argv[1], "run") == 0) return run(argc - 2, argv + 2);
    std::fprintf(stderr, "usage: korvani_sway_observer watch OUTPUT:X,Y[:X,Y]... | run COMMAND... [-- COMMAND...]...\n");
    return 2;
}
