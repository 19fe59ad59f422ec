/*
 * Takes still pictures of the requested displays under Wayland, by whichever of five routes suits
 * the compositor. A request has its display numbers resolved to output names, then goes to the
 * code for the current route, and the handler gets either a set of pictures keyed by display
 * number or an error. Routes can give way to others: a failed screencopy may be retried with grim,
 * while a refusing KWin or a vanished shell extension switches the stored route to the portal for
 * good. Without async_ the answer is given before the call returns, by screencopy or grim alone.
 */
#include "platform/wayland/wayland_capture.h"

#include <QObject>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <utility>

#include "platform/qt/qt_coordinates.h"
#include "platform/posix/descriptor_limits.h"
#include "platform/qt/qt_image.h"
#include "platform/wayland/grim.h"
#include "platform/wayland/kwin_screenshot.h"
#include "platform/wayland/live_outputs.h"
#include "platform/wayland/output_answers.h"
#include "platform/wayland/screencopy.h"
#include "platform/wayland/wayland_portal.h"

namespace korvani::wayland {

namespace {

using namespace std::chrono_literals;

// Past this a route counts as gone, and the capture ends with an alert.
constexpr std::chrono::milliseconds kAnswerTimeout = 10s;
constexpr const char* kNoPicture = "无法读取显示器画面。";
constexpr const char* kNoGrim = "找不到 grim，无法读取显示器画面。请安装 grim（例如 apt install grim）后重新截图。";
constexpr const char* kDisplaysChanged = "显示器状态已改变，请重新截图。";

// Looked up afresh on each call, so a grim installed while the program runs changes the next error
// message.
bool grimInstalled() { return !QStandardPaths::findExecutable(QStringLiteral("grim")).isEmpty(); }

// A grim that did not give a picture because it is not there says so.
Error grimFailure() {
    return captureError(CaptureFailure::NoPicture, grimInstalled() ? kNoPicture : kNoGrim);
}

// An output unplugged while its picture was taken fails the copy before the toolkit
// tells of the change: the user is told the displays changed, not that reading broke.
Error displaysChanged() { return captureError(CaptureFailure::DisplaysChanged, kDisplaysChanged); }

// Runs on the worker threads of freezeWithGrim as well as on the thread that asks for a freeze, so
// anything added here must bear being called from several threads at once.
Error grimFailureFor(const std::string& output) {
    return anyOutputGone({output}) ? displaysChanged() : grimFailure();
}

// Only the portal needs these: its one picture covers every output, so it must be told where each
// display lies. The geometry is in Qt's logical units and the ratio leads to pixels: 1920x1080 at
// ratio 2 stands for 3840x2160.
std::vector<OutputPlacement> placements() {
    std::vector<OutputPlacement> out;
    for (QScreen* s : QGuiApplication::screens()) out.push_back({qt::displayNumberFor(s), s->geometry(), s->devicePixelRatio()});
    return out;
}

}  // namespace

// Keeps the order of the outputs, which picturesOf relies on to match images to displays.
std::vector<std::string> WaylandScreenCapture::outputNames(const std::vector<Output>& outputs) {
    std::vector<std::string> names;
    for (const Output& output : outputs) names.push_back(output.name);
    return names;
}

// Pairs by position: images[i] must be the picture of outputs[i]. The shorter list ends the loop,
// so three outputs with two images give two entries and no error. A display number that occurs
// twice keeps its last image.
FrozenPictures WaylandScreenCapture::picturesOf(const std::vector<Output>& outputs, std::vector<Image> images) {
    FrozenPictures pictures;
    for (std::size_t i = 0; i < outputs.size() && i < images.size(); ++i)
        pictures.insert_or_assign(outputs[i].displayNumber, std::move(images[i]));
    return pictures;
}

// The first match wins, so a compositor with screencopy gets that route even when the shell
// extension serves too. Grim is never picked by detection; only the environment variable selects
// it as the starting route.
CaptureRoute chooseCaptureRoute(const std::set<std::string>& compositorGlobals, KWinService kwin,
                                ShellExtension shell) {
    // A forced route is taken without checking that the compositor offers it. A value that matches
    // none of the four names is ignored, and detection goes on as if the variable were unset.
    if (const char* forced = std::getenv("KORVANI_CAPTURE_ROUTE")) {
        if (std::strcmp(forced, "portal") == 0) return CaptureRoute::Portal;
        if (std::strcmp(forced, "grim") == 0) return CaptureRoute::Grim;
        if (std::strcmp(forced, "kwin") == 0) return CaptureRoute::KWin;
        if (std::strcmp(forced, "screencopy") == 0) return CaptureRoute::Screencopy;
    }
    if (compositorGlobals.count("zwlr_screencopy_manager_v1") > 0) return CaptureRoute::Screencopy;
    if (shell == ShellExtension::Serves) return CaptureRoute::GnomeShell;
    return kwin == KWinService::Offered ? CaptureRoute::KWin : CaptureRoute::Portal;
}

// Advises grim only where the compositor offers the screencopy protocol. The answer is fixed when
// the backend is created, and freezeWithPortal uses it to reword a missing portal service.
GrimAdvice grimAdvice(const std::set<std::string>& compositorGlobals) {
    const bool screencopy = compositorGlobals.count("zwlr_screencopy_manager_v1") > 0;
    return screencopy && !grimInstalled() ? GrimAdvice::InstallGrim : GrimAdvice::None;
}

// Only the chosen route's helpers are made and the others stay null. That suffices because the
// route changes below lead to the portal alone, which needs none of them.
WaylandScreenCapture::WaylandScreenCapture(CaptureRoute route, GrimAdvice advice) : route_(route), advice_(advice) {
    if (route_ == CaptureRoute::KWin) kwin_ = std::make_unique<KWinScreenShot>(kAnswerTimeout);
    if (route_ == CaptureRoute::Screencopy) {
        // Belongs to the thread that constructs the capture, and serves as the address for work
        // that must return to that thread.
        mainThread_ = std::make_unique<QObject>();
        screencopy_ = std::make_unique<Screencopy>();
    }
    if (route_ == CaptureRoute::GnomeShell) shellCalls_ = std::make_unique<QObject>();
}

WaylandScreenCapture::~WaylandScreenCapture() {
    // Destroying a std::thread that was not joined ends the process, so every remaining one is
    // waited for here, even one whose picture nobody needs any more.
    for (GrimJob& job : grims_) job.thread.join();  // each ends within its timeout
}

void WaylandScreenCapture::freezeTellingArrivals(const std::vector<FreezeRequest>& displays, ArrivalHandler arrived,
                                                 FreezeHandler handler) {
    // Asked before any other work, so that a shortage of descriptors is reported as such and not
    // as a picture that could not be read.
    if (!posix::haveDescriptorHeadroom(posix::kCaptureDescriptors))
        return handler(std::nullopt, captureError(CaptureFailure::TooManyOpenFiles, "打开的文件太多，无法开始截图。"));
    std::vector<Output> outputs;
    // One unknown display fails the whole request before anything is captured. Names are copied
    // out of QScreen here, so the grim threads later work on plain strings.
    for (const FreezeRequest& display : displays) {
        const QScreen* screen = qt::screenForDisplayNumber(display.displayNumber);
        if (!screen) return handler(std::nullopt, captureError(CaptureFailure::DisplaysChanged, "找不到这个显示器。"));
        outputs.push_back({display.displayNumber, screen->name().toStdString()});
    }
    // With nothing to wait for, an empty request succeeds at once with an empty set, and
    // picturesAsked_ is not called.
    if (outputs.empty()) return handler(FrozenPictures{}, std::nullopt);
    if (!async_ && route_ == CaptureRoute::Screencopy) {
        // The answer is handed over here, on the calling thread; grim stands in for a
        // capture that fails.
        std::promise<std::optional<std::vector<Image>>> taken;
        // The callback refers to the local promise, so the wait below has to stay in this
        // function. That wait blocks the calling thread: the callback must come without the help
        // of this thread's event loop, or it never ends.
        screencopy_->capture(outputNames(outputs), kAnswerTimeout,
                             [&taken](std::optional<std::vector<Image>> images, Screencopy::Failure, std::string why) {
                                 if (!images) std::fprintf(stderr, "korvani: screencopy: %s\n", why.c_str());
                                 taken.set_value(std::move(images));
                             });
        // A failure does not return; it falls through to the grim loop below.
        if (auto images = taken.get_future().get()) return handler(picturesOf(outputs, std::move(*images)), std::nullopt);
    }
    // Every route but screencopy also ends up here without async_. The outputs are read one after
    // another, so the time limits add up: three outputs may take up to 30 seconds. The first
    // failure discards the pictures already taken, and arrived is not called.
    if (!async_) {
        FrozenPictures pictures;
        for (const Output& output : outputs) {
            std::string why;
            auto image = grabOutputWithGrim(output.name, kAnswerTimeout, why);
            if (!image) return handler(std::nullopt, grimFailureFor(output.name));
            pictures.insert_or_assign(output.displayNumber, std::move(*image));
        }
        return handler(std::move(pictures), std::nullopt);
    }
    // Only grim and KWin take the arrival handler, as they ask for each output separately; the
    // other three answer for all outputs together.
    switch (route_) {
    case CaptureRoute::Screencopy: freezeWithScreencopy(outputs, std::move(handler)); break;
    case CaptureRoute::Grim: freezeWithGrim(outputs, std::move(arrived), std::move(handler)); break;
    case CaptureRoute::KWin: freezeWithKWin(outputs, std::move(arrived), std::move(handler)); break;
    case CaptureRoute::Portal: freezeWithPortal(std::move(handler)); break;
    case CaptureRoute::GnomeShell: freezeWithShell(outputs, std::move(handler)); break;
    }
    // Called after the request has gone out, so that its work overlaps with the wait for the
    // pictures. The synchronous paths have returned before this and never reach it.
    if (picturesAsked_) picturesAsked_();
}

void WaylandScreenCapture::freezeWithScreencopy(const std::vector<Output>& outputs, FreezeHandler handler) {
    screencopy_->capture(
        outputNames(outputs), kAnswerTimeout,
        [this, outputs, handler = std::move(handler)](std::optional<std::vector<Image>> images,
                                                      Screencopy::Failure failure, std::string why) {
            // The images come in the order of the names passed to capture, and the copied outputs
            // give them back their display numbers.
            if (images) return handler(picturesOf(outputs, std::move(*images)), std::nullopt);
            std::fprintf(stderr, "korvani: screencopy: %s\n", why.c_str());
            // A compositor that will not copy an output may still serve grim; one that
            // does not answer has had its time.
            if (failure == Screencopy::Failure::TimedOut)
                return handler(std::nullopt, captureError(CaptureFailure::NoPicture, kNoPicture));
            // Checked before grim is tried, since grim could not read an unplugged output either
            // and its error would hide the real cause.
            if (anyOutputGone(outputNames(outputs))) return handler(std::nullopt, displaysChanged());
            if (!grimInstalled()) return handler(std::nullopt, grimFailure());
            // The grims_ list has no lock, so freezeWithGrim must run on the thread that owns
            // mainThread_ and not wherever this callback arrives. The handler is copied into the
            // queued call, and no arrival handler is passed because this route was given none.
            QMetaObject::invokeMethod(
                mainThread_.get(), [this, outputs, handler] { freezeWithGrim(outputs, {}, handler); },
                Qt::QueuedConnection);
        });
}

void WaylandScreenCapture::freezeWithGrim(const std::vector<Output>& outputs, ArrivalHandler arrived,
                                          FreezeHandler handler) {
    reapFinishedGrims();
    // Shared by all the threads and freed with the last of them. It is told how many outputs to
    // expect, so each thread must report exactly once, with a picture or a failure.
    auto answers = std::make_shared<OutputAnswers>(outputs.size(), std::move(handler), std::move(arrived));
    // One process per output, all at once: a freeze takes as long as the slowest.
    for (const Output& output : outputs) {
        // The flag outlives whichever of the thread and its list entry goes first.
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([output, answers, done] {
            std::string why;
            if (auto image = grabOutputWithGrim(output.name, kAnswerTimeout, why)) {
                answers->picture(output.displayNumber, std::move(image));
            } else {
                answers->failure(grimFailureFor(output.name));
            }
            // Must stay the last step: reapFinishedGrims joins once it reads true, and would
            // otherwise wait for the work that is left.
            done->store(true);
        });
        grims_.push_back({std::move(thread), std::move(done)});
    }
}

void WaylandScreenCapture::freezeWithKWin(const std::vector<Output>& outputs, ArrivalHandler arrived,
                                          FreezeHandler handler) {
    auto answers = std::make_shared<OutputAnswers>(outputs.size(), std::move(handler), std::move(arrived));
    for (const Output& output : outputs) {
        // The output's own pixels, as KWin sends them at whole scales.
        QSize pixels;
        // For example 1920x1080 at ratio 2 asks for 3840x2160. If the screen has gone meanwhile,
        // the size stays invalid and the request is still made.
        if (const QScreen* screen = qt::screenForDisplayNumber(output.displayNumber))
            pixels = (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize();
        kwin_->captureScreen(
            QString::fromStdString(output.name), pixels, false,
            [this, answers, number = output.displayNumber, name = output.name](ScreenShotOutcome outcome,
                                                                               std::optional<QImage> picture) {
                switch (outcome) {
                case ScreenShotOutcome::Picture:
                    answers->picture(number, qt::fromQImage(std::move(*picture)));
                    return;
                case ScreenShotOutcome::Failed:
                    answers->failure(anyOutputGone({name}) ? displaysChanged()
                                                           : captureError(CaptureFailure::NoPicture, kNoPicture));
                    return;
                case ScreenShotOutcome::NotAuthorized:
                    // Refusals arrive on the main thread. KWin will not change its mind
                    // while we run: the portal serves this freeze and every later one.
                    if (route_ == CaptureRoute::KWin) {
                        // Every output may be refused in turn; changing the route at the first
                        // refusal keeps the advice below from being printed again for the others.
                        route_ = CaptureRoute::Portal;
                        std::error_code ignored;  // without the path the advice names a placeholder
                        auto self = std::filesystem::read_symlink("/proc/self/exe", ignored).string();
                        if (self.empty()) self = "/path/to/korvani";
                        std::fprintf(stderr, "korvani: %s\n", kwinDesktopFileAdvice(self).c_str());
                    }
                    // One portal request answers for the whole freeze, so it starts only when
                    // takeOver hands over the handler. A refusal that gets none has nothing more
                    // to do.
                    if (auto whole = answers->takeOver()) freezeWithPortal(std::move(whole));
                    return;
                }
            });
    }
}

void WaylandScreenCapture::freezeWithPortal(FreezeHandler handler) {
    // One request covers every output; it is asked for now, so the picture is of
    // this moment.
    portals_.remove_if([](const std::unique_ptr<PortalScreenshot>& p) { return p->finished(); });
    if (advice_ == GrimAdvice::InstallGrim) {
        // No portal either: what the user can act on is the missing grim. A portal
        // that is there but fails is named as it is.
        handler = [inner = std::move(handler)](std::optional<FrozenPictures> pictures, std::optional<Error> error) {
            // Only the absence of the service is reworded; pictures and other errors pass through
            // unchanged.
            if (error && error->domain == ErrorDomain::Capture && error->code == long(CaptureFailure::NoService))
                error = captureError(CaptureFailure::NoService, kNoGrim);
            inner(std::move(pictures), std::move(error));
        };
    }
    // The list owns the request while it runs. A finished one stays until the next portal freeze
    // sweeps it out above.
    portals_.push_back(std::make_unique<PortalScreenshot>(placements(), kAnswerTimeout, std::move(handler)));
}

void WaylandScreenCapture::freezeWithShell(const std::vector<Output>& outputs, FreezeHandler handler) {
    std::vector<QRect> areas;
    std::vector<std::uint32_t> numbers;
    for (const Output& output : outputs) {
        // Relies on freezeTellingArrivals having found every one of these screens earlier in the
        // same call; a new caller would have to check them first.
        areas.push_back(qt::screenForDisplayNumber(output.displayNumber)->geometry());
        numbers.push_back(output.displayNumber);
    }
    // The lambda is mutable because the handler is moved on to the portal when the extension is
    // gone.
    captureWithShell(areas, int(std::chrono::milliseconds(kAnswerTimeout).count()), shellCalls_.get(),
                     [this, numbers, handler = std::move(handler)](ShellOutcome outcome, std::vector<QImage> pictures) mutable {
                         if (outcome == ShellOutcome::Gone) {
                             // Disabled while we run: the portal serves this freeze and every later one.
                             route_ = CaptureRoute::Portal;
                             return freezeWithPortal(std::move(handler));
                         }
                         if (outcome == ShellOutcome::Failed)
                             return handler(std::nullopt, captureError(CaptureFailure::NoPicture, kNoPicture));
                         FrozenPictures frozen;
                         // Expects one picture for each area, in the order asked, since the loop
                         // counts the numbers and not the pictures. A single image that cannot be
                         // converted fails the whole freeze.
                         for (std::size_t i = 0; i < numbers.size(); ++i) {
                             auto image = qt::fromQImage(std::move(pictures[i]));
                             if (!image) return handler(std::nullopt, captureError(CaptureFailure::NoPicture, kNoPicture));
                             frozen.insert_or_assign(numbers[i], std::move(*image));
                         }
                         handler(std::move(frozen), std::nullopt);
                     });
}

// Joins only threads that have raised their flag, so a new freeze is not held up by a grim still
// running. Finished threads stay in the list until the next grim freeze or the destructor.
void WaylandScreenCapture::reapFinishedGrims() {
    for (auto it = grims_.begin(); it != grims_.end();) {
        if (!it->done->load()) {
            ++it;
            continue;
        }
        it->thread.join();
        // erase returns the following entry, which is why the loop advances by itself only when it
        // skips one.
        it = grims_.erase(it);
    }
}

}  // namespace korvani::wayland
