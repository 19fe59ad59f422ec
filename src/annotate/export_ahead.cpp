#include "annotate/export_ahead.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "annotate/mark_geometry.h"

namespace korvani {

namespace {

bool samePicture(const Image& a, const Image& b) {
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    return a.row(0) == b.row(0) && a.width() == b.width() && a.height() == b.height() && a.stride() == b.stride() &&
           a.format() == b.format();
}

bool sameDrawnMark(const Mark& a, const Mark& b) {
    if (!sameMark(a, b)) return false;
    if (!a.stroke) return true;
    const Path& p = *a.stroke;
    const Path& q = *b.stroke;
    return p.lineWidth == q.lineWidth && p.lineCap == q.lineCap && p.lineJoin == q.lineJoin &&
           p.windingRule == q.windingRule;
}

}  // namespace

ExportSnapshot ExportSnapshot::of(const ExportInputs& inputs) {
    ExportSnapshot snapshot{inputs.frozen, {}, inputs.mosaic, inputs.pixelRect, inputs.viewBounds};
    snapshot.marks.reserve(inputs.marks.size());
    for (const std::unique_ptr<Mark>& mark : inputs.marks) {
        if (!mark) continue;
        auto copy = std::make_unique<Mark>(*mark);
        // The pen gesture appends to a stroke it shares; the worker's must stay put.
        if (copy->stroke) copy->stroke = std::make_shared<Path>(*copy->stroke);
        snapshot.marks.push_back(std::move(copy));
    }
    return snapshot;
}

bool ExportSnapshot::matches(const ExportInputs& inputs) const {
    if (pixelRect != inputs.pixelRect || viewBounds != inputs.viewBounds) return false;
    if (!samePicture(frozen, inputs.frozen)) return false;
    if (mosaic.has_value() != inputs.mosaic.has_value() || (mosaic && !samePicture(*mosaic, *inputs.mosaic)))
        return false;
    // Empty places in the list draw nothing, as in the export.
    auto live = inputs.marks.begin();
    for (const std::unique_ptr<Mark>& mark : marks) {
        live = std::find_if(live, inputs.marks.end(), [](const std::unique_ptr<Mark>& m) { return m != nullptr; });
        if (live == inputs.marks.end() || !sameDrawnMark(*mark, **live)) return false;
        ++live;
    }
    return std::none_of(live, inputs.marks.end(), [](const std::unique_ptr<Mark>& m) { return m != nullptr; });
}

// One encode of one snapshot, shared by the overlay and the worker that runs it.
struct ExportAhead::Job {
    enum class Phase {
        Queued,   // posted; whoever takes it first (worker or a copy) encodes it
        Running,  // on the worker
        Done,     // `png` holds the result, none when it failed or was stopped
    };

    explicit Job(std::shared_ptr<const ExportSnapshot> s) : snapshot(std::move(s)) {}

    const std::shared_ptr<const ExportSnapshot> snapshot;
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable finished;
    Phase phase = Phase::Queued;  // guarded by mutex
    std::optional<std::vector<std::uint8_t>> png;  // guarded by mutex
};

ExportAhead::ExportAhead(Scheduler& scheduler, Encoder encode, Milliseconds stillness)
    : scheduler_(scheduler), encode_(std::move(encode)), stillness_(stillness) {}

ExportAhead::~ExportAhead() { stop(); }

void ExportAhead::stop() {
    if (!job_) return;
    job_->cancelled = true;
    // The worker, if it runs, holds the job until it ends; it drops the bytes then.
    job_.reset();
}

void ExportAhead::inputsMayHaveChanged(const ExportInputs& inputs, bool encodable) {
    if (!noted_ || !noted_->matches(inputs)) {
        stop();
        ++serial_;
        armed_ = false;
        spent_ = false;
        // While the picture is being shaped it changes at every step: it is copied
        // once it is done.
        noted_ = encodable ? std::make_shared<const ExportSnapshot>(ExportSnapshot::of(inputs)) : nullptr;
    }
    if (!encodable) {
        if (armed_) ++serial_;
        armed_ = false;
        return;
    }
    if (job_ || armed_ || spent_) return;
    if (!noted_) noted_ = std::make_shared<const ExportSnapshot>(ExportSnapshot::of(inputs));
    armed_ = true;
    scheduler_.after(stillness_, [this, alive = std::weak_ptr<bool>(alive_), serial = serial_] {
        if (alive.lock()) begin(serial);
    });
}

void ExportAhead::begin(std::uint64_t serial) {
    if (serial != serial_ || !armed_ || job_ || !noted_) return;
    armed_ = false;
    job_ = std::make_shared<Job>(noted_);
    scheduler_.postBackground([job = job_, encode = encode_] {
        {
            std::lock_guard lock(job->mutex);
            if (job->phase != Job::Phase::Queued) return;
            job->phase = Job::Phase::Running;
        }
        std::optional<std::vector<std::uint8_t>> png;
        if (!job->cancelled) png = encode(*job->snapshot, job->cancelled);
        std::lock_guard lock(job->mutex);
        if (job->cancelled) png.reset();
        job->png = std::move(png);
        job->phase = Job::Phase::Done;
        job->finished.notify_all();
    });
}

std::optional<std::vector<std::uint8_t>> ExportAhead::take(const ExportInputs& inputs) {
    // A job is always for the noted inputs: a change stops it.
    if (!noted_ || !noted_->matches(inputs)) {
        stop();
        return std::nullopt;
    }
    spent_ = true;
    armed_ = false;
    ++serial_;
    const std::shared_ptr<Job> job = std::move(job_);
    if (!job) return std::nullopt;
    std::unique_lock lock(job->mutex);
    if (job->phase == Job::Phase::Queued) {
        // No worker has started it: the caller's own encode is as quick, and the
        // worker finds it taken.
        job->phase = Job::Phase::Done;
        return std::nullopt;
    }
    job->finished.wait(lock, [&job] { return job->phase == Job::Phase::Done; });
    return std::move(job->png);
}

}  // namespace korvani
