#include "platform/wayland/screencopy.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/descriptor.h"
#include "platform/wayland/screencopy_memory.h"
#include "platform/wayland/screencopy_pixels.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace korvani::wayland {

namespace {

using Clock = std::chrono::steady_clock;
using Failure = Screencopy::Failure;

// An output is at most 16384 pixels each way (what grim's answer is held to too).
constexpr std::uint32_t kLargestSide = 16384;
// Long enough for a capture's overlays to be up.
constexpr std::chrono::milliseconds kBufferKept{1000};

std::optional<ChannelOrder> channelOrder(std::uint32_t format) {
    switch (format) {
    case WL_SHM_FORMAT_XRGB8888:
    case WL_SHM_FORMAT_ARGB8888: return ChannelOrder::Xrgb;
    case WL_SHM_FORMAT_XBGR8888:
    case WL_SHM_FORMAT_ABGR8888: return ChannelOrder::Xbgr;
    default: return std::nullopt;
    }
}

}  // namespace

struct Screencopy::Worker {
    struct Output {
        std::uint32_t global = 0;
        wl_output* proxy = nullptr;
        std::string name;
        std::uint32_t transform = 0;
    };
    struct Job;
    // One output's copy in flight.
    struct Frame {
        Worker* worker = nullptr;
        Job* job = nullptr;
        std::size_t index = 0;
        std::uint32_t transform = 0;
        zwlr_screencopy_frame_v1* proxy = nullptr;
        bool offered = false;  // a shared-memory layout we read
        std::uint32_t format = 0, width = 0, height = 0, stride = 0;
        bool yInverted = false;
        wl_buffer* buffer = nullptr;
        std::shared_ptr<std::uint8_t[]> pixels;
        // The memory's pages made while the compositor waits for its next frame, in parts.
        std::vector<std::future<void>> populated;

        ~Frame() {
            if (buffer) worker->retire(buffer);
            if (proxy) zwlr_screencopy_frame_v1_destroy(proxy);
        }
    };
    struct Job {
        std::vector<std::string> outputs;
        Clock::time_point deadline;
        Done done;
        std::vector<std::unique_ptr<Frame>> frames;
        std::vector<Image> pictures;
        std::size_t outstanding = 0;
        bool ended = false;
        std::optional<Failure> failure;
        std::string why;

        void fail(Failure kind, std::string reason) {
            if (ended) return;
            ended = true;
            failure = kind;
            why = std::move(reason);
        }
    };

    std::mutex mutex;
    std::deque<std::unique_ptr<Job>> queued;
    bool stopping = false;
    Descriptor wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};

    // The thread's own; nothing below is touched elsewhere.
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_shm* shm = nullptr;
    zwlr_screencopy_manager_v1* manager = nullptr;
    std::list<Output> outputs;
    std::list<std::unique_ptr<Job>> active;
    // Buffers copied into, destroyed a moment later. The compositor unmaps a buffer as
    // it goes, which takes it some 3 ms at 4K: right after the copy, that would hold
    // up its answers to the overlays that follow.
    struct Retired {
        wl_buffer* buffer;
        Clock::time_point until;
    };
    std::vector<Retired> retired;

    std::thread thread;  // last: it starts once everything above exists

    Worker() : thread([this] { run(); }) {}

    void post(std::unique_ptr<Job> job) {
        {
            std::lock_guard lock(mutex);
            queued.push_back(std::move(job));
        }
        nudge();
    }
    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        nudge();
        thread.join();
    }
    void nudge() {
        const std::uint64_t one = 1;
        (void)!::write(wake.get(), &one, sizeof one);  // a full counter wakes the thread all the same
    }

    void run();
    bool connect();
    void disconnect();
    bool pump(int timeoutMs);
    void start(std::unique_ptr<Job> job);
    void copy(Frame& frame);
    void finish(Frame& frame);
    void answerEnded(bool all);
    void retire(wl_buffer* buffer) { retired.push_back({buffer, Clock::now() + kBufferKept}); }
    // Those retired buffers whose time has come (with `all`, every one).
    void destroyRetired(bool all);
    Output* outputNamed(const std::string& name);

    static const wl_registry_listener kRegistry;
    static const wl_output_listener kOutput;
    static const zwlr_screencopy_frame_v1_listener kFrame;
};

const wl_registry_listener Screencopy::Worker::kRegistry = {
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
        auto* w = static_cast<Worker*>(data);
        if (std::strcmp(interface, wl_shm_interface.name) == 0 && !w->shm) {
            w->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 && !w->manager) {
            w->manager = static_cast<zwlr_screencopy_manager_v1*>(wl_registry_bind(
                registry, name, &zwlr_screencopy_manager_v1_interface, std::min<std::uint32_t>(version, 3)));
        } else if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= 4) {
            // An output is asked for by the name Qt knows it by, which version 4 tells.
            Output& o = w->outputs.emplace_back();
            o.global = name;
            o.proxy = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 4));
            wl_output_add_listener(o.proxy, &kOutput, &o);
        }
    },
    [](void* data, wl_registry*, std::uint32_t name) {
        static_cast<Worker*>(data)->outputs.remove_if([name](Output& o) {
            if (o.global != name) return false;
            wl_output_release(o.proxy);
            return true;
        });
    },
};

const wl_output_listener Screencopy::Worker::kOutput = {
    [](void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const char*,
       const char*, std::int32_t transform) { static_cast<Output*>(data)->transform = std::uint32_t(transform) & 7u; },
    [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
    [](void*, wl_output*) {},
    [](void*, wl_output*, std::int32_t) {},
    [](void* data, wl_output*, const char* name) { static_cast<Output*>(data)->name = name; },
    [](void*, wl_output*, const char*) {},
};

const zwlr_screencopy_frame_v1_listener Screencopy::Worker::kFrame = {
    // buffer: a shared-memory layout the compositor copies into; the first we read wins.
    [](void* data, zwlr_screencopy_frame_v1* proxy, std::uint32_t format, std::uint32_t width, std::uint32_t height,
       std::uint32_t stride) {
        auto* f = static_cast<Frame*>(data);
        if (!f->offered && channelOrder(format)) {
            f->offered = true;
            f->format = format, f->width = width, f->height = height, f->stride = stride;
        }
        // Before version 3 this one event is all that comes before the copy.
        if (zwlr_screencopy_frame_v1_get_version(proxy) < 3) f->worker->copy(*f);
    },
    [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
        static_cast<Frame*>(data)->yInverted = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
    },
    [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
        auto* f = static_cast<Frame*>(data);
        f->worker->finish(*f);
    },
    [](void* data, zwlr_screencopy_frame_v1*) {
        auto* f = static_cast<Frame*>(data);
        f->job->fail(Failure::Refused, "the compositor did not copy output " + f->job->outputs[f->index]);
    },
    [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {},
    [](void* data, zwlr_screencopy_frame_v1*) {
        auto* f = static_cast<Frame*>(data);
        f->worker->copy(*f);
    },
};

void Screencopy::Worker::run() {
    // Connected before the first capture asks; one that fails is tried again by each.
    (void)connect();
    for (;;) {
        std::deque<std::unique_ptr<Job>> taken;
        bool stop = false;
        {
            std::lock_guard lock(mutex);
            taken.swap(queued);
            stop = stopping;
        }
        if (stop) {
            for (auto& job : taken) job->fail(Failure::Refused, "the program is ending");
            for (auto& job : active) job->fail(Failure::Refused, "the program is ending");
            for (auto& job : taken) active.push_back(std::move(job));
            answerEnded(true);
            break;
        }
        for (auto& job : taken) start(std::move(job));
        answerEnded(false);

        int timeout = -1;
        const auto now = Clock::now();
        const auto until = [&](Clock::time_point at) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - now).count();
            timeout = timeout < 0 ? int(std::max<long long>(left, 0)) : std::min(timeout, int(std::max<long long>(left, 0)));
        };
        for (const auto& job : active) until(job->deadline);
        for (const Retired& r : retired) until(r.until);
        if (display) {
            if (!pump(timeout)) {
                for (auto& job : active) job->fail(Failure::Refused, "the connection to the compositor broke");
                answerEnded(false);
                disconnect();
            }
        } else {
            pollfd p{wake.get(), POLLIN, 0};
            (void)::poll(&p, 1, timeout);
        }
        std::uint64_t count = 0;
        (void)!::read(wake.get(), &count, sizeof count);
        const auto after = Clock::now();
        for (auto& job : active)
            if (after >= job->deadline) job->fail(Failure::TimedOut, "the compositor did not copy the outputs in time");
        answerEnded(false);
        destroyRetired(false);
    }
    disconnect();
}

bool Screencopy::Worker::connect() {
    if (display) return true;
    display = wl_display_connect(nullptr);
    if (!display) return false;
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, this);
    // The globals, then what each output says of itself.
    if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0 || !shm || !manager) {
        disconnect();
        return false;
    }
    return true;
}

void Screencopy::Worker::disconnect() {
    if (!display) return;
    for (auto& job : active) job->frames.clear();
    destroyRetired(true);
    for (Output& o : outputs) wl_output_release(o.proxy);
    outputs.clear();
    if (manager) zwlr_screencopy_manager_v1_destroy(manager);
    if (shm) wl_shm_destroy(shm);
    if (registry) wl_registry_destroy(registry);
    manager = nullptr, shm = nullptr, registry = nullptr;
    wl_display_disconnect(display);
    display = nullptr;
}

// Reads and handles what the compositor sent, waiting up to `timeoutMs` (-1: until
// something comes) for it or for a nudge; false once the connection is broken.
bool Screencopy::Worker::pump(int timeoutMs) {
    while (wl_display_prepare_read(display) != 0)
        if (wl_display_dispatch_pending(display) < 0) return false;
    short events = POLLIN;
    if (wl_display_flush(display) < 0) {
        if (errno != EAGAIN) {
            wl_display_cancel_read(display);
            return false;
        }
        events |= POLLOUT;  // the socket is full: wait until it takes the rest
    }
    pollfd p[2] = {{wl_display_get_fd(display), events, 0}, {wake.get(), POLLIN, 0}};
    const int ready = ::poll(p, 2, timeoutMs);
    if (ready > 0 && (p[0].revents & (POLLIN | POLLERR | POLLHUP))) {
        if (wl_display_read_events(display) < 0) return false;
    } else {
        wl_display_cancel_read(display);
    }
    return wl_display_dispatch_pending(display) >= 0;
}

Screencopy::Worker::Output* Screencopy::Worker::outputNamed(const std::string& name) {
    for (Output& o : outputs)
        if (o.name == name) return &o;
    return nullptr;
}

void Screencopy::Worker::start(std::unique_ptr<Job> job) {
    Job& j = *job;
    active.push_back(std::move(job));
    if (!connect()) return j.fail(Failure::Refused, "the compositor offers no screencopy to this connection");
    // An output Qt knows already may not have reached this connection yet.
    for (const std::string& name : j.outputs) {
        if (!outputNamed(name) && wl_display_roundtrip(display) < 0) break;
    }
    j.pictures.resize(j.outputs.size());
    j.outstanding = j.outputs.size();
    for (std::size_t i = 0; i < j.outputs.size(); ++i) {
        Output* output = outputNamed(j.outputs[i]);
        if (!output) return j.fail(Failure::Refused, "the compositor has no output " + j.outputs[i]);
        auto frame = std::make_unique<Frame>();
        frame->worker = this, frame->job = &j, frame->index = i, frame->transform = output->transform;
        // Without the pointer: the freeze shows what lies beneath it.
        frame->proxy = zwlr_screencopy_manager_v1_capture_output(manager, 0, output->proxy);
        zwlr_screencopy_frame_v1_add_listener(frame->proxy, &kFrame, frame.get());
        j.frames.push_back(std::move(frame));
    }
    // Every request goes out together; the compositor copies each output as it
    // composites its next frame.
    (void)wl_display_flush(display);  // what does not fit goes with the next pump
}

void Screencopy::Worker::copy(Frame& f) {
    Job& j = *f.job;
    if (f.buffer || j.ended) return;
    const std::string& name = j.outputs[f.index];
    if (!f.offered) return j.fail(Failure::Refused, "the compositor offers output " + name + " in no layout read here");
    if (f.width == 0 || f.height == 0 || f.width > kLargestSide || f.height > kLargestSide || f.stride % 4 != 0 ||
        f.stride < f.width * 4)
        return j.fail(Failure::Refused, "the compositor offers output " + name + " in a size that is no output's");
    const std::size_t size = std::size_t(f.stride) * f.height;
    Descriptor file;
    f.pixels = mapNewFile(size, file);
    if (!f.pixels) return j.fail(Failure::Refused, "no memory for the picture of output " + name);
    wl_shm_pool* pool = wl_shm_create_pool(shm, file.get(), std::int32_t(size));
    f.buffer = wl_shm_pool_create_buffer(pool, 0, std::int32_t(f.width), std::int32_t(f.height),
                                         std::int32_t(f.stride), f.format);
    wl_shm_pool_destroy(pool);
    zwlr_screencopy_frame_v1_copy(f.proxy, f.buffer);
    (void)wl_display_flush(display);  // what does not fit goes with the next pump
    // Made here meanwhile, the pages cost the compositor no allocation as it copies,
    // and this side no fault per page as the picture is finished.
    f.populated = populateInParts(f.pixels.get(), size);
}

void Screencopy::Worker::finish(Frame& f) {
    Job& j = *f.job;
    if (j.ended) return;
    for (std::future<void>& part : f.populated) part.wait();
    OutputCopy copied{std::move(f.pixels), f.width, f.height, f.stride, *channelOrder(f.format), f.yInverted,
                      f.transform};
    auto picture = pictureFromCopy(std::move(copied));
    if (!picture) return j.fail(Failure::Refused, "no memory for the picture of output " + j.outputs[f.index]);
    j.pictures[f.index] = std::move(*picture);
    if (--j.outstanding == 0) j.ended = true;
}

// Answers every job that has ended (with `all`, every job), outside the compositor's
// callbacks.
void Screencopy::Worker::answerEnded(bool all) {
    for (auto it = active.begin(); it != active.end();) {
        Job& j = **it;
        if (!j.ended && !all) {
            ++it;
            continue;
        }
        j.frames.clear();
        std::unique_ptr<Job> job = std::move(*it);
        it = active.erase(it);
        if (job->failure || !job->ended) {
            job->done(std::nullopt, job->failure.value_or(Failure::Refused), job->why);
        } else {
            job->done(std::move(job->pictures), Failure::Refused, {});
        }
    }
}

void Screencopy::Worker::destroyRetired(bool all) {
    const auto now = Clock::now();
    const auto due = [&](const Retired& r) { return all || now >= r.until; };
    if (std::none_of(retired.begin(), retired.end(), due)) return;
    for (const Retired& r : retired)
        if (due(r)) wl_buffer_destroy(r.buffer);
    std::erase_if(retired, due);
    if (display) (void)wl_display_flush(display);  // what does not fit goes with the next pump
}

Screencopy::Screencopy() : worker_(std::make_unique<Worker>()) {}

Screencopy::~Screencopy() { worker_->stop(); }

void Screencopy::capture(std::vector<std::string> outputs, std::chrono::milliseconds timeout, Done done) {
    auto job = std::make_unique<Worker::Job>();
    job->outputs = std::move(outputs);
    job->deadline = Clock::now() + timeout;
    job->done = std::move(done);
    worker_->post(std::move(job));
}

}  // namespace korvani::wayland
