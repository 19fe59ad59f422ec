// What a Wayland freeze tells the user when its route cannot give a picture: a
// missing grim is named with the way to install it, the portal only when it is the
// portal that is missing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "platform/qt/qt_coordinates.h"
#include "platform/wayland/wayland_capture.h"
#include "support/temp_dir.h"

namespace korvani {
namespace {

using namespace std::chrono_literals;
using namespace wayland;

const std::set<std::string> kWlroots = {"wl_compositor", "zwlr_screencopy_manager_v1"};
const std::set<std::string> kGnome = {"wl_compositor", "xdg_wm_base"};

// PATH holding only a folder with what `grimScript` says grim is (none: no grim), so
// that nothing of the machine's own is found; restored afterwards.
class SearchPath {
public:
    explicit SearchPath(const char* grimScript) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        if (grimScript) {
            const std::string file = dir_.join("grim");
            std::ofstream(file) << "#!/bin/sh\n" << grimScript << "\n";
            ::chmod(file.c_str(), 0700);
        }
        ::setenv("PATH", dir_.path().c_str(), 1);
    }
    ~SearchPath() { ::setenv("PATH", saved_.c_str(), 1); }

private:
    test::TempDir dir_;
    std::string saved_;
};

// The error a freeze of the first screen answers with, waited for on the event loop.
std::optional<Error> freezeError(WaylandScreenCapture& capture) {
    bool answered = false;
    std::optional<Error> error;
    capture.freeze({{qt::displayNumberFor(QGuiApplication::primaryScreen())}},
                   [&](std::optional<FrozenPictures> pictures, std::optional<Error> e) {
                       EXPECT_FALSE(pictures) << "a picture came from a route that cannot give one";
                       error = std::move(e);
                       answered = true;
                   });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!answered && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents();
    EXPECT_TRUE(answered) << "the freeze was never answered";
    return error;
}

TEST(WaylandCaptureAlerts, AMissingGrimIsNamedWithItsInstallAndThePortalOnlyWhenItIsMissing) {
    // No session bus, so no portal: the portal route fails at once.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvani-test-bus", 1);
    ::unsetenv("KORVANI_CAPTURE_ROUTE");
    struct Case {
        const char* name;
        const char* grim;  // the script grim is, none for no grim
        const char* forced;
        const std::set<std::string>* globals;
        bool namesGrim;    // the text says grim is missing and how to install it
        bool namesPortal;  // the text names the desktop portal
    };
    const Case cases[] = {
        {"wlroots without grim and without a portal", nullptr, nullptr, &kWlroots, true, false},
        {"wlroots without grim, the portal forced", nullptr, "portal", &kWlroots, true, false},
        {"the grim route forced without grim", nullptr, "grim", &kGnome, true, false},
        {"no screencopy and no portal", nullptr, nullptr, &kGnome, false, true},
        {"a grim that is there but fails", "exit 1", nullptr, &kWlroots, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchPath path(c.grim);
        if (c.forced) ::setenv("KORVANI_CAPTURE_ROUTE", c.forced, 1);
        WaylandScreenCapture capture(chooseCaptureRoute(*c.globals), grimAdvice(*c.globals));
        ::unsetenv("KORVANI_CAPTURE_ROUTE");
        const std::optional<Error> error = freezeError(capture);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, ErrorDomain::Capture);
        const std::string& text = error->description;
        EXPECT_EQ(text.find("找不到 grim") != std::string::npos, c.namesGrim) << text;
        EXPECT_EQ(text.find("apt install grim") != std::string::npos, c.namesGrim) << text;
        EXPECT_EQ(text.find("桌面门户") != std::string::npos, c.namesPortal) << text;
    }
}

}  // namespace
}  // namespace korvani
