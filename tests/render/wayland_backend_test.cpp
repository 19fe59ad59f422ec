// The Wayland backend's own logic, without a compositor: grim's pictures, cutting a
// portal picture per output, handling the portal's file, and choosing the backend and
// the capture route. (sway's layout and IPC: sway_ipc_test.cpp.)
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/wayland/grim.h"
#include "platform/wayland/wayland_backend.h"
#include "platform/wayland/wayland_capture.h"
#include "platform/wayland/wayland_portal.h"
#include "support/temp_dir.h"

namespace korvani {
namespace {

using namespace std::chrono_literals;
using namespace wayland;

// ---- grim's pictures -------------------------------------------------------

TEST(GrimPicture, DecodesBinaryPPMAndRefusesWhatIsNot) {
    // The explicit length of 12 is needed because the samples hold zero bytes: without it the
    // string would end at the first one, after a single byte. Each literal is one pixel as red,
    // green, blue, and the rows run from the top.
    const std::string pixels("\xff\x00\x00" "\x00\xff\x00" "\x00\x00\xff" "\x10\x20\x30", 12);
    const auto image = decodePPM(QByteArray::fromStdString("P6\n# made by grim\n2 2\n255\n" + pixels));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 2u);
    EXPECT_EQ(image->height(), 2u);
    EXPECT_EQ(image->pixel(0, 0), (Image::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(image->pixel(1, 0), (Image::Rgba{0, 255, 0, 255}));
    EXPECT_EQ(image->pixel(0, 1), (Image::Rgba{0, 0, 255, 255}));
    EXPECT_EQ(image->pixel(1, 1), (Image::Rgba{0x10, 0x20, 0x30, 255}));

    // The same twelve sample bytes follow each header. After the header that ends in 255 without a
    // newline, the next byte is therefore 0xff, which cannot pass for the single whitespace byte
    // the format puts before the samples.
    const char* refused[] = {
        "P3\n2 2\n255\n",                         // text samples
        "P6\n2 2\n65535\n",                       // 16-bit samples
        "P6\n0 2\n255\n",                         // no pixels
        "P6\n99999 2\n255\n",                     // wider than any output
        "P6\n2 2\n255",                           // no byte before the samples
        "P6\n2\n",                                // no height
    };
    for (const char* header : refused) {
        SCOPED_TRACE(header);
        EXPECT_FALSE(decodePPM(QByteArray::fromStdString(header + pixels)));
    }
    // A 2x2 picture needs 2 * 2 * 3 = 12 sample bytes and gets 11, so the decoder has to measure
    // what is there before it reads.
    EXPECT_FALSE(decodePPM(QByteArray::fromStdString("P6\n2 2\n255\n" + pixels.substr(0, 11)))) << "one byte short";
}

// Puts a program named grim first on PATH for the life of the object.
class FakeGrim {
public:
    // The old PATH stays behind the new folder, because the scripts themselves still call programs
    // such as dirname and sleep.
    explicit FakeGrim(const std::string& script) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        const std::string file = dir_.join("grim");
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before it is made executable. Linux can refuse to run a file that is still open for
        // writing.
        std::ofstream(file) << "#!/bin/sh\n" << script << "\n";
        ::chmod(file.c_str(), 0700);
        ::setenv("PATH", (dir_.path() + ":" + saved_).c_str(), 1);
    }
    // The body runs before the members are destroyed, so PATH stops naming the folder while dir_
    // still exists.
    ~FakeGrim() { ::setenv("PATH", saved_.c_str(), 1); }
    [[nodiscard]] std::string join(const std::string& name) const { return dir_.join(name); }

private:
    test::TempDir dir_;
    std::string saved_;
};

// The script finds its own folder through $0 and leaves its arguments there, where join() looks
// them up. The doubled backslashes reach the shell's printf as \n and \200, and octal 200 is 128,
// the grey expected below.
TEST(GrimPicture, RunsGrimForOneOutputAndSurvivesItsFailures) {
    {
        // Records its arguments, then answers a 1x1 grey picture.
        FakeGrim grim("echo \"$@\" > \"$(dirname \"$0\")/args\"; printf 'P6\\n1 1\\n255\\n\\200\\200\\200'");
        std::string why;
        const auto image = grabOutputWithGrim("HEADLESS-2", 5000ms, why);
        ASSERT_TRUE(image) << why;
        EXPECT_EQ(image->pixel(0, 0), (Image::Rgba{128, 128, 128, 255}));
        std::string args;
        // echo joins the arguments with spaces on one line, so a single getline reads the whole
        // call. The final dash tells grim to write the picture to standard output.
        std::getline(std::ifstream(grim.join("args")), args);
        EXPECT_EQ(args, "-t ppm -o HEADLESS-2 -") << "the output name is one argument, never a shell word";
    }
    struct Case {
        const char* name;
        const char* script;
    };
    // The three fail at different points: an exit status with nothing on standard output, a clean
    // exit with bytes that are no PPM, and a complete 1x1 picture followed by exit status 3. The
    // last one shows that a picture that decodes is not enough without a successful exit.
    const Case failing[] = {
        {"grim fails", "echo 'compositor does not support screencopy' >&2; exit 1"},
        {"grim answers no picture", "echo hello"},
        {"grim answers a picture but fails", "printf 'P6\\n1 1\\n255\\n\\0\\0\\0'; exit 3"},
    };
    for (const Case& c : failing) {
        SCOPED_TRACE(c.name);
        // Made anew in each turn, so PATH is back to its old value before the next script is put
        // in front of it.
        FakeGrim grim(c.script);
        std::string why;
        EXPECT_FALSE(grabOutputWithGrim("X", 5000ms, why));
        EXPECT_FALSE(why.empty());
    }
}

TEST(GrimPicture, AHangingGrimIsKilledAtTheDeadline) {
    // exec replaces the shell with sleep under the same process id, so the id written to the file
    // is that of the process that hangs. Without exec, sleep would be a child with another id, and
    // the check at the end would only learn about the shell.
    FakeGrim grim("echo $$ > \"$(dirname \"$0\")/pid\"; exec sleep 30");
    std::string why;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(grabOutputWithGrim("X", 300ms, why));
    // The limit lies far above the 300 ms deadline, to allow for a slow machine, and far below the
    // 30 s sleep, so waiting for the script to finish cannot pass.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    pid_t pid = 0;
    std::ifstream(grim.join("pid")) >> pid;
    // A missing or empty file leaves pid at 0, and kill(0, 0) would ask about the test's own
    // process group, so the test has to stop here.
    ASSERT_GT(pid, 0);
    // Signal 0 sends nothing and only asks whether the process exists. A killed child that nobody
    // has waited for still counts as existing, so this also needs grim to have been reaped.
    EXPECT_NE(::kill(pid, 0), 0) << "grim is still running after the deadline";
}

// ---- the portal's picture --------------------------------------------------

// A layout picture at scale 2 with each output's area in its own colour and one
// marker pixel at each output's top-left corner.
QImage layoutPicture(QSize size, const std::vector<std::pair<QRect, QColor>>& areas, int scale) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::black);
    for (const auto& [rect, colour] : areas) {
        // Corner and size are both multiplied: QRect(40, 0, 20, 10) at scale 2 becomes x 80, y 0,
        // 40 wide and 20 high.
        const QRect scaled(rect.topLeft() * scale, rect.size() * scale);
        // QRect's bottom() and right() are the last row and column inside the rectangle, hence <=
        // in both loops.
        for (int y = scaled.top(); y <= scaled.bottom(); ++y)
            for (int x = scaled.left(); x <= scaled.right(); ++x) picture.setPixelColor(x, y, colour);
        // Set after the area is filled, or the fill would paint over it.
        picture.setPixelColor(scaled.topLeft(), Qt::white);
    }
    return picture;
}

TEST(PortalPicture, CutsTheLayoutIntoEachOutputAtItsOwnScale) {
    // A scale-2 output beside a scale-1 one: the portal's picture of both is at
    // scale 2, so the second output's part is twice its own pixel size.
    const std::vector<OutputPlacement> outputs = {{1, QRect(0, 0, 40, 30), 2}, {2, QRect(40, 0, 20, 10), 1}};
    // The two outputs span 60 x 30 layout units, which makes 120 x 60 at scale 2. The second
    // output is only 10 units high, so the picture stays black below its row 19.
    const QImage picture = layoutPicture(QSize(120, 60), {{QRect(0, 0, 40, 30), Qt::red}, {QRect(40, 0, 20, 10), Qt::blue}}, 2);
    const auto pieces = splitComposite(picture, outputs);
    ASSERT_EQ(pieces.size(), 2u);

    const QImage& first = pieces.at(1);
    EXPECT_EQ(first.size(), QSize(80, 60));
    EXPECT_EQ(first, picture.copy(0, 0, 80, 60).convertToFormat(QImage::Format_RGB32)) << "same scale: pixel for pixel";

    const QImage& second = pieces.at(2);
    EXPECT_EQ(second.size(), QSize(20, 10)) << "its own pixels, not the upscaled ones";
    // The centre and the last pixel are checked, not the corner at (0, 0): the white marker is one
    // of the four picture pixels that make up that corner, so its colour is not plain blue. Pixel
    // (19, 9) comes from columns 118-119 and rows 18-19, right above the black, and would darken
    // if the cut reached one row too far.
    EXPECT_EQ(second.pixelColor(10, 5), QColor(Qt::blue));
    EXPECT_EQ(second.pixelColor(19, 9), QColor(Qt::blue)) << "nothing of the black outside the output";
}

// Pixels that differ from their neighbours, so that a shift or a blend shows.
QImage noise(QSize size, std::uint32_t seed) {
    QImage image(size, QImage::Format_RGB32);
    std::uint32_t state = seed;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // The unsigned arithmetic wraps at 32 bits by definition, so a seed gives the same
            // picture on every run and a failure can be repeated.
            state = state * 1664525u + 1013904223u;
            // The shift leaves 24 bits, which fill red, green and blue without touching the opaque
            // top byte. It also drops the lowest bits, which repeat soonest in a generator of this
            // kind.
            image.setPixel(x, y, 0xff000000u | (state >> 8));
        }
    return image;
}

TEST(PortalPicture, EachOutputGetsThePicturesOwnPixelsAndAWholeUpscaleIsUndoneExactly) {
    // The portal's picture is at its highest output's scale. The scale the window
    // system gives an output may be a fractional one rounded up (Qt 6.4: 2 for 1.5 or
    // 1.75). `part` is where the output lies in the picture; an output with `shrink`
    // > 1 lies in it upscaled by that factor from pixels of its own, which must come
    // back exactly.
    struct Output {
        // In layout units, where the origin may be negative, while `part` counts pixels of the
        // picture from its top-left corner.
        QRect geometry;
        double scale;
        QRect part;
        int shrink = 1;
    };
    struct Case {
        const char* name;
        QSize picture;
        std::vector<Output> outputs;
    };
    // Each part follows from the picture's size over the layout's. In the last case 133 / 76 is
    // 1.75, so the edge at x = 35 falls on 61.25 and is expected at 61, which leaves 133 - 61 = 72
    // columns. With the negative origin the layout starts at (-20, -30), so the output at y = 0
    // begins at row (0 + 30) * 2 = 60.
    const Case cases[] = {
        {"one output at 1, pixel for pixel", {64, 48}, {{QRect(0, 0, 64, 48), 1, QRect(0, 0, 64, 48)}}},
        {"1.5 told as 2: the picture's pixels, not upscaled to 2",
         {96, 72},
         {{QRect(0, 0, 64, 48), 2, QRect(0, 0, 96, 72)}}},
        {"1.75 told as 2, its height rounded down by the portal",
         {112, 55},
         {{QRect(0, 0, 64, 32), 2, QRect(0, 0, 112, 55)}}},
        {"2 beside 1: the scale-1 output's blocks averaged back",
         {120, 60},
         {{QRect(0, 0, 40, 30), 2, QRect(0, 0, 80, 60)}, {QRect(40, 0, 20, 10), 1, QRect(80, 0, 40, 20), 2}}},
        {"2 beside 1 at a negative origin, below it",
         {80, 100},
         {{QRect(-20, -30, 40, 30), 2, QRect(0, 0, 80, 60)}, {QRect(-20, 0, 20, 20), 1, QRect(0, 60, 40, 40), 2}}},
        {"1.5 told as 2 beside 1: the scale-1 output keeps the portal's pixels",
         {150, 48},
         {{QRect(0, 0, 60, 32), 2, QRect(0, 0, 90, 48)}, {QRect(60, 0, 40, 32), 1, QRect(90, 0, 60, 48)}}},
        {"1.75 told as 2 beside 1, its edge rounded",
         {133, 35},
         {{QRect(0, 0, 35, 20), 2, QRect(0, 0, 61, 35)}, {QRect(35, 0, 41, 20), 1, QRect(61, 0, 72, 35)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage picture = noise(c.picture, 7);
        std::vector<OutputPlacement> placements;
        std::map<std::uint32_t, QImage> expected;
        std::uint32_t number = 1;
        for (const Output& o : c.outputs) {
            placements.push_back({number, o.geometry, o.scale});
            if (o.shrink == 1) {
                // Copied while later outputs may still be painted into the picture. That is
                // harmless as long as the parts of a case do not overlap, which a new case has to
                // keep to.
                expected[number] = picture.copy(o.part);
            } else {
                // Upscaled without blending, as the averaging must then give it back.
                const QImage own = noise(o.part.size() / o.shrink, 100 + number);
                expected[number] = own;
                // Integer division gives each own pixel a block of shrink x shrink: with 2,
                // columns 0 and 1 both take own column 0. All four pixels of a block are equal, so
                // their average is exact.
                for (int y = 0; y < o.part.height(); ++y)
                    for (int x = 0; x < o.part.width(); ++x)
                        picture.setPixel(o.part.x() + x, o.part.y() + y, own.pixel(x / o.shrink, y / o.shrink));
            }
            ++number;
        }
        const auto pieces = splitComposite(picture, placements);
        ASSERT_EQ(pieces.size(), expected.size());
        for (const auto& [n, want] : expected) {
            SCOPED_TRACE("output " + std::to_string(n));
            // at() throws for a number that is not there, so a missing output has to end the test
            // first.
            ASSERT_TRUE(pieces.count(n));
            EXPECT_EQ(pieces.at(n).size(), want.size());
            EXPECT_TRUE(pieces.at(n) == want) << "not the pixels it holds in the picture";
        }
    }
}

TEST(PortalPicture, APictureThatDoesNotFitTheLayoutGivesNothing) {
    // Together the outputs span 60 x 30. A picture of 60 x 20 would need a factor of 1 across and
    // 2/3 down, which no single scale explains. The 60 x 30 picture at the end is the
    // counter-check that these outputs are not refused for another reason.
    const std::vector<OutputPlacement> outputs = {{1, QRect(0, 0, 40, 30), 1}, {2, QRect(40, 0, 20, 10), 1}};
    EXPECT_TRUE(splitComposite(QImage(60, 20, QImage::Format_RGB32), outputs).empty()) << "other proportions";
    EXPECT_TRUE(splitComposite(QImage(), outputs).empty());
    EXPECT_TRUE(splitComposite(QImage(60, 30, QImage::Format_RGB32), {}).empty());
    EXPECT_EQ(splitComposite(QImage(60, 30, QImage::Format_RGB32), outputs).size(), 2u);
}

// lstat looks at a link itself rather than at its target, so a removed link is noticed even though
// its target is still there.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(PortalFile, IsReadOnceAndRemovedButNeverThroughALink) {
    test::TempDir dir;
    QImage small(3, 2, QImage::Format_RGB32);
    small.fill(QColor(10, 200, 30));
    const std::string png = dir.join("out.png");
    ASSERT_TRUE(small.save(QString::fromStdString(png), "PNG"));

    std::string why;
    const auto file = takePortalFile(png, why);
    ASSERT_TRUE(file) << why;
    const QImage picture = QImage::fromData(file->data(), int(file->size()));
    EXPECT_EQ(picture.size(), QSize(3, 2));
    // PNG is lossless, so the colour can be compared exactly.
    EXPECT_EQ(picture.pixelColor(2, 1), QColor(10, 200, 30));
    EXPECT_FALSE(exists(png)) << "the picture must not stay behind";

    // A link where the file should be: neither its target is read nor anything removed.
    const std::string target = dir.join("precious.png");
    ASSERT_TRUE(small.save(QString::fromStdString(target), "PNG"));
    const std::string link = dir.join("link.png");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(takePortalFile(link, why));
    EXPECT_TRUE(exists(link));
    EXPECT_TRUE(exists(target));

    EXPECT_FALSE(takePortalFile(dir.path(), why)) << "a folder";
    EXPECT_TRUE(exists(dir.path()));
    EXPECT_FALSE(takePortalFile(dir.join("missing.png"), why));

    const std::string junk = dir.join("junk.png");
    std::ofstream(junk) << "not a picture";
    const auto junkFile = takePortalFile(junk, why);
    ASSERT_TRUE(junkFile) << "what the file holds is for the decoder to judge";
    EXPECT_EQ(decodePortalPicture(*junkFile, {{1, QRect(0, 0, 3, 2), 1}}).fault, PictureFault::NoPicture);
    EXPECT_FALSE(exists(junk)) << "a file of ours that holds no picture goes too";
}

// ---- choosing ---------------------------------------------------------------

// Sets or clears environment variables for the life of the object.
class Environment {
public:
    void set(const char* name, const char* value) {
        // Only the first call for a name saves its value; a second one would otherwise save what
        // the first had set. The value is copied into a string because setenv may invalidate the
        // pointer from getenv, and nullopt records that the variable was unset, which is not the
        // same as empty.
        if (!saved_.count(name)) saved_[name] = std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(BackendChoice, AWaylandSessionGetsTheWaylandBackendUnlessQtIsToldX11) {
    struct Case {
        const char* waylandDisplay;
        const char* qpa;
        bool wayland;
    };
    // An empty WAYLAND_DISPLAY counts like an unset one, and asking Qt for wayland does not make
    // up for it. "xcb:foo" is Qt's form of a platform name with options after the colon, so
    // comparing the whole string with "xcb" would miss it.
    const Case cases[] = {
        {"wayland-0", nullptr, true},      {"wayland-0", "wayland", true}, {"wayland-0", "xcb", false},
        {"wayland-0", "xcb:foo", false},   {"", nullptr, false},           {nullptr, nullptr, false},
        {nullptr, "wayland", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.waylandDisplay ? c.waylandDisplay : "(unset)") + " / " + (c.qpa ? c.qpa : "(unset)"));
        Environment env;
        env.set("WAYLAND_DISPLAY", c.waylandDisplay);
        env.set("QT_QPA_PLATFORM", c.qpa);
        EXPECT_EQ(sessionWanted(), c.wayland);
    }
}

TEST(BackendChoice, ACompositorThatCannotBeReachedIsSaidInOneLine) {
    test::TempDir runtime;
    Environment env;
    // A plain display name is looked up as a socket in this folder. The folder is fresh and holds
    // none, so the connection fails even on a machine with a running compositor.
    env.set("XDG_RUNTIME_DIR", runtime.path().c_str());
    env.set("WAYLAND_DISPLAY", "wayland-none");
    std::string why;
    EXPECT_FALSE(displayReachable(why));
    EXPECT_NE(why.find("wayland-none"), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos);
    EXPECT_TRUE(compositorGlobals().empty());
}

TEST(CaptureRouteChoice, ScreencopyInProcessWhereOfferedElseThePortalAndTheSwitchWins) {
    const std::set<std::string> wlroots = {"wl_compositor", "zwlr_screencopy_manager_v1"};
    const std::set<std::string> gnome = {"wl_compositor", "xdg_wm_base"};
    // Puts a grim on PATH so that the forced grim cases come out the same whether or not the
    // machine has one.
    FakeGrim grim("exit 0");
    struct Case {
        const char* name;
        const char* forced;
        const std::set<std::string>* globals;
        CaptureRoute expected;
    };
    const Case cases[] = {
        {"wlroots", nullptr, &wlroots, CaptureRoute::Screencopy},
        {"no screencopy", nullptr, &gnome, CaptureRoute::Portal},
        {"forced portal", "portal", &wlroots, CaptureRoute::Portal},
        {"forced grim", "grim", &gnome, CaptureRoute::Grim},
        {"forced grim on wlroots", "grim", &wlroots, CaptureRoute::Grim},
        {"forced screencopy", "screencopy", &gnome, CaptureRoute::Screencopy},
        {"an unknown switch is ignored", "fastest", &wlroots, CaptureRoute::Screencopy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Environment env;
        // A null value clears the variable, so a route set in the shell that runs the tests cannot
        // decide the first two cases.
        env.set("KORVANI_CAPTURE_ROUTE", c.forced);
        EXPECT_EQ(chooseCaptureRoute(*c.globals), c.expected);
    }
}

TEST(CaptureRouteChoice, WithoutGrimInstalledTheCaptureStaysInProcessOnWlroots) {
    test::TempDir emptyPath;
    Environment env;
    env.set("KORVANI_CAPTURE_ROUTE", nullptr);
    // PATH is replaced here, not extended, so a grim installed on the machine cannot be found.
    env.set("PATH", emptyPath.path().c_str());
    EXPECT_EQ(chooseCaptureRoute({"zwlr_screencopy_manager_v1"}), CaptureRoute::Screencopy);
}

}  // namespace
}  // namespace korvani
