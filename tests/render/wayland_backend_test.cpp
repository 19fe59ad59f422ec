// The Wayland backend's own logic, without a compositor: reading sway's layout and
// its IPC framing, grim's pictures, cutting a portal picture per output, handling the
// portal's file, and choosing the backend and the capture route.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/wayland/grim.h"
#include "platform/wayland/sway_ipc.h"
#include "platform/wayland/wayland_backend.h"
#include "platform/wayland/wayland_capture.h"
#include "platform/wayland/wayland_portal.h"
#include "support/temp_dir.h"

namespace korvani {
namespace {

using namespace std::chrono_literals;
using namespace qt::wayland;

// ---- sway's layout ---------------------------------------------------------

// A window; `extra` adds fields or overrides "visible" and "focused".
std::string view(const std::string& title, int x, int y, int w, int h, const std::string& extra = "") {
    const std::string visible = extra.find("\"visible\"") == std::string::npos ? R"(,"visible":true)" : "";
    const std::string focused = extra.find("\"focused\"") == std::string::npos ? R"(,"focused":false)" : "";
    return R"({"type":"con","name":")" + title + R"(","app_id":"app.)" + title + R"(","pid":)" +
           std::to_string(100 + int(title[0])) + visible + focused + R"(,"rect":{"x":)" + std::to_string(x) +
           R"(,"y":)" + std::to_string(y) + R"(,"width":)" + std::to_string(w) + R"(,"height":)" + std::to_string(h) +
           "}" + extra + R"(,"nodes":[],"floating_nodes":[]})";
}

std::string floating(const std::string& title, int x, int y, const std::string& extra = "") {
    std::string v = view(title, x, y, 300, 200, extra);
    v.replace(v.find(R"("type":"con")"), 12, R"("type":"floating_con")");
    return v;
}

std::string workspace(const std::string& name, const std::string& tiled, const std::string& floats = "",
                      bool focused = false) {
    return R"({"type":"workspace","name":")" + name + R"(","focused":)" + (focused ? "true" : "false") +
           R"(,"rect":{"x":0,"y":0,"width":1,"height":1},"nodes":[)" + tiled + R"(],"floating_nodes":[)" + floats +
           "]}";
}

std::string output(const std::string& name, const std::string& current, int x, const std::string& workspaces) {
    return R"({"type":"output","name":")" + name + R"(","current_workspace":")" + current +
           R"(","rect":{"x":)" + std::to_string(x) + R"(,"y":0,"width":1920,"height":1080},"nodes":[)" + workspaces +
           "]}";
}

QByteArray tree(const std::string& outputs) {
    return QByteArray::fromStdString(R"({"type":"root","name":"root","nodes":[)" + outputs + "]}");
}

std::vector<std::string> titles(const SwayLayout& layout) {
    std::vector<std::string> out;
    for (const SwayWindow& w : layout.windows) out.push_back(w.title.value_or("?"));
    return out;
}

const std::string kFocused = R"(,"focused":true)";

TEST(SwayLayout, ListsWhatIsShownFrontMostFirst) {
    struct Case {
        const char* name;
        QByteArray json;
        std::vector<std::string> expected;
    };
    const std::string scratch =
        R"({"type":"output","name":"__i3","rect":{"x":0,"y":0,"width":0,"height":0},"nodes":[)" +
        workspace("__i3_scratch", "", floating("Hidden", 0, 0)) + "]}";
    const Case cases[] = {
        {"floating above tiled, the focused tiled one too, the last floating on top",
         tree(output("A", "1", 0,
                     workspace("1", view("Left", 0, 0, 960, 1080) + "," + view("Right", 960, 0, 960, 1080, kFocused),
                               floating("Below", 10, 10) + "," + floating("Above", 20, 20)))),
         {"Above", "Below", "Left", "Right"}},
        {"floating windows of every output above the tiled ones",
         tree(output("A", "1", 0,
                     workspace("1", view("TiledA", 0, 0, 1920, 1080, kFocused), floating("FloatA", 1800, 10))) +
              "," +
              output("B", "2", 1920,
                     workspace("2", view("TiledB", 1920, 0, 1920, 1080), floating("FloatB", 2000, 10)))),
         {"FloatA", "FloatB", "TiledA", "TiledB"}},
        {"only each output's visible workspace",
         tree(output("A", "2", 0,
                     workspace("1", view("Elsewhere", 0, 0, 1920, 1080)) + "," +
                         workspace("2", view("Here", 0, 0, 1920, 1080))) +
              "," + output("B", "3", 1920, workspace("3", view("Beside", 1920, 0, 1920, 1080)))),
         {"Here", "Beside"}},
        {"the scratchpad is never shown", tree(scratch + "," + output("A", "1", 0, workspace("1", view("Only", 0, 0, 9, 9)))),
         {"Only"}},
        {"a tab behind another is not visible",
         tree(output("A", "1", 0,
                     workspace("1", R"({"type":"con","name":null,"layout":"tabbed","rect":{"x":0,"y":0,"width":9,"height":9},"nodes":[)" +
                                        view("Front", 0, 0, 9, 9) + "," +
                                        view("Behind", 0, 0, 9, 9, R"(,"visible":false)") + R"(],"floating_nodes":[]})"))),
         {"Front"}},
        {"a full-screen window is above the floating ones",
         tree(output("A", "1", 0,
                     workspace("1", view("Tiled", 0, 0, 9, 9) + "," + view("Full", 0, 0, 1920, 1080, R"(,"fullscreen_mode":1)"),
                               floating("Float", 1, 1)))),
         {"Full", "Float", "Tiled"}},
        {"no windows at all", tree(output("A", "1", 0, workspace("1", ""))), {}},
        {"not JSON", QByteArray("i3-ipc garbage"), {}},
        {"JSON but not a tree", QByteArray("[1,2,3]"), {}},
        {"a tree without outputs", QByteArray(R"({"type":"root","nodes":"none"})"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(titles(parseSwayTree(c.json)), c.expected);
    }
}

// A workspace's single container of `layout` holding `children`.
std::string container(const std::string& layout, const std::string& children) {
    return R"({"type":"con","name":null,"layout":")" + layout +
           R"(","rect":{"x":0,"y":0,"width":1920,"height":1080},"nodes":[)" + children + R"(],"floating_nodes":[]})";
}

const std::string kBehind = R"(,"visible":false)";

std::string deco(int x, int y, int w, int h) {
    return R"(,"deco_rect":{"x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) + R"(,"width":)" +
           std::to_string(w) + R"(,"height":)" + std::to_string(h) + "}";
}

TEST(SwayLayout, AWindowsFrameTakesInItsTitleBars) {
    // sway's rect leaves the title bar out; deco_rect is the title bar, placed
    // relative to the parent or the workspace, and in a stacked container every
    // sibling's title bar sits above each of them.
    struct Case {
        const char* name;
        std::string tiled, floats;
        QRectF frame;  // of the first window listed
    };
    const Case cases[] = {
        {"a tiled window with a title bar", view("T", 960, 25, 960, 1055, deco(960, 0, 960, 25)), "",
         QRectF(960, 0, 960, 1080)},
        {"a floating window with a title bar", "",
         floating("F", 298, 250, deco(298, 225, 504, 25)), QRectF(298, 225, 300, 225)},
        {"no title bar", view("N", 10, 20, 300, 200, deco(0, 0, 0, 0)), "", QRectF(10, 20, 300, 200)},
        {"no deco_rect at all", view("N", 10, 20, 300, 200), "", QRectF(10, 20, 300, 200)},
        {"stacked: the title bars of all three",
         container("stacked", view("S1", 0, 75, 1920, 1005, deco(0, 0, 1920, 25)) + "," +
                                  view("S2", 0, 75, 1920, 1005, deco(0, 25, 1920, 25) + kBehind) + "," +
                                  view("S3", 0, 75, 1920, 1005, deco(0, 50, 1920, 25) + kBehind)),
         "", QRectF(0, 0, 1920, 1080)},
        {"tabbed: one row of tabs",
         container("tabbed", view("T1", 0, 25, 1920, 1055, deco(0, 0, 960, 25)) + "," +
                                 view("T2", 0, 25, 1920, 1055, deco(960, 0, 960, 25) + kBehind)),
         "", QRectF(0, 0, 1920, 1080)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SwayLayout layout = parseSwayTree(tree(output("A", "1", 0, workspace("1", c.tiled, c.floats))));
        ASSERT_FALSE(layout.windows.empty());
        EXPECT_EQ(layout.windows[0].rect, c.frame);
    }
}

TEST(SwayLayout, KnowsEachWindowsIdAndFullScreenAndListsTheHiddenApart) {
    const std::string scratch =
        R"({"type":"output","name":"__i3","rect":{"x":0,"y":0,"width":0,"height":0},"nodes":[)" +
        workspace("__i3_scratch", "", floating("Scratch", 0, 0, R"(,"id":5)")) + "]}";
    const QByteArray json = tree(
        scratch + "," +
        output("A", "1", 0,
               workspace("1", view("Full", 0, 0, 1920, 1080, R"(,"id":7,"fullscreen_mode":1)") + "," +
                                  view("Covered", 0, 0, 960, 1080, R"(,"id":8,"visible":false)")) +
                   "," + workspace("3", view("Away", 0, 0, 1920, 1080, R"(,"id":9,"fullscreen_mode":1)"))) +
        "," +
        output("B", "2", 1920,
               workspace("2", view("Everywhere", 1920, 0, 1920, 1080, R"(,"id":10,"fullscreen_mode":2)"))));
    const SwayLayout layout = parseSwayTree(json);
    struct Seen {
        std::string title;
        std::int64_t id;
        SwayFullScreen fullScreen;
        bool operator==(const Seen&) const = default;
    };
    const auto seen = [](const std::vector<SwayWindow>& windows) {
        std::vector<Seen> out;
        for (const SwayWindow& w : windows) out.push_back({w.title.value_or("?"), w.id, w.fullScreen});
        return out;
    };
    EXPECT_EQ(seen(layout.windows), (std::vector<Seen>{{"Full", 7, SwayFullScreen::Workspace},
                                                       {"Everywhere", 10, SwayFullScreen::Global}}));
    EXPECT_EQ(seen(layout.hidden), (std::vector<Seen>{{"Scratch", 5, SwayFullScreen::None},
                                                      {"Covered", 8, SwayFullScreen::None},
                                                      {"Away", 9, SwayFullScreen::Workspace}}));
}

TEST(SwayLayout, TellsTheFocusedWindow) {
    const QByteArray json =
        tree(output("A", "1", 0, workspace("1", view("Editor", 0, 0, 1920, 1080))) + "," +
             output("B", "2", 1920,
                    workspace("2", view("Term", 1920, 0, 960, 1080, kFocused) + "," + view("Web", 2880, 0, 960, 1080))));
    const SwayLayout layout = parseSwayTree(json);
    ASSERT_TRUE(layout.focused);
    EXPECT_EQ(layout.focused->title, std::optional<std::string>("Term"));
    EXPECT_EQ(layout.focused->appId, std::optional<std::string>("app.Term"));
    EXPECT_EQ(layout.focused->pid, std::optional<std::int32_t>(100 + 'T'));
    EXPECT_EQ(layout.focused->rect, QRectF(1920, 0, 960, 1080));

    const SwayLayout empty = parseSwayTree(tree(output("A", "1", 0, workspace("1", "", "", true))));
    EXPECT_FALSE(empty.focused) << "an empty workspace has the focus, no window";
}

TEST(SwayLayout, XWaylandWindowsAreKnownByTheirClassAndMissingFieldsStayUnknown) {
    const QByteArray json = tree(output(
        "A", "1", 0,
        workspace("1", R"({"type":"con","name":"xterm","app_id":null,"window_properties":{"class":"XTerm"},)"
                       R"("visible":true,"focused":true,"rect":{"x":0,"y":0,"width":50,"height":40},"nodes":[],"floating_nodes":[]},)"
                       R"({"type":"con","visible":true,"rect":{"x":50,"y":0,"width":50,"height":40},"nodes":[],"floating_nodes":[]})")));
    const SwayLayout layout = parseSwayTree(json);
    ASSERT_EQ(layout.windows.size(), 2u);
    EXPECT_EQ(layout.windows[0].appId, std::optional<std::string>("XTerm"));
    EXPECT_FALSE(layout.windows[0].pid);
    EXPECT_FALSE(layout.windows[1].appId);
    EXPECT_FALSE(layout.windows[1].title);
    EXPECT_FALSE(layout.windows[1].pid);
}

// ---- giving back what the overlays took ----------------------------------------

SwayWindow swayWindow(std::int64_t id, SwayFullScreen fullScreen, bool focused = false) {
    SwayWindow w;
    w.id = id;
    w.fullScreen = fullScreen;
    w.focused = focused;
    return w;
}

SwayLayout layout(std::vector<SwayWindow> windows, std::vector<SwayWindow> hidden = {}) {
    SwayLayout l;
    l.windows = std::move(windows);
    l.hidden = std::move(hidden);
    return l;
}

TEST(SwayRestore, TheFullScreenComesBackFirstThenTheFocus) {
    using enum SwayFullScreen;
    struct Case {
        const char* name;
        SwayLayout before, now;
        std::optional<std::int64_t> focus;
        QByteArray commands;
    };
    const Case cases[] = {
        {"nothing was taken", layout({swayWindow(7, Workspace, true)}), layout({swayWindow(7, Workspace, true)}), 7,
         ""},
        {"the focused window's full screen", layout({swayWindow(7, Workspace, true)}),
         layout({swayWindow(7, None, true)}), 7, "[con_id=7] fullscreen enable; [con_id=7] focus"},
        {"full screen across the outputs", layout({swayWindow(7, Global)}), layout({swayWindow(7, None)}), std::nullopt,
         "[con_id=7] fullscreen enable global"},
        {"full screen beside the focused window", layout({swayWindow(7, Workspace), swayWindow(8, None, true)}),
         layout({swayWindow(7, None, true), swayWindow(8, None)}), 8,
         "[con_id=7] fullscreen enable; [con_id=8] focus"},
        {"two outputs' full screens", layout({swayWindow(7, Workspace), swayWindow(9, Workspace)}),
         layout({swayWindow(7, None), swayWindow(9, None)}), std::nullopt,
         "[con_id=7] fullscreen enable; [con_id=9] fullscreen enable"},
        {"on a workspace no longer shown", layout({swayWindow(7, Workspace)}), layout({}, {swayWindow(7, None)}),
         std::nullopt, "[con_id=7] fullscreen enable"},
        {"the window has gone", layout({swayWindow(7, Workspace, true)}), layout({swayWindow(8, None, true)}), 7, ""},
        {"only the focus", layout({swayWindow(7, None), swayWindow(8, None, true)}),
         layout({swayWindow(7, None, true), swayWindow(8, None)}), 8, "[con_id=8] focus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(swayRestoreCommands(c.before, c.now, c.focus), c.commands);
    }
}

// ---- sway's IPC framing ----------------------------------------------------

// A one-shot server on a Unix socket that answers the first request with `reply`.
class FakeSway {
public:
    explicit FakeSway(std::string reply, std::chrono::milliseconds delay = 0ms)
        : path_(dir_.join("sway.sock")), reply_(std::move(reply)), delay_(delay) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 1) != 0)
            ADD_FAILURE() << "cannot listen on " << path_;
        server_ = std::thread([this] {
            const int peer = ::accept(listener_, nullptr, nullptr);
            if (peer < 0) return;
            char header[14];
            std::size_t got = 0;
            while (got < sizeof header) {
                const ssize_t n = ::read(peer, header + got, sizeof header - got);
                if (n <= 0) break;
                got += std::size_t(n);
            }
            if (got == sizeof header) std::memcpy(&askedType_, header + 10, 4);
            std::this_thread::sleep_for(delay_);
            (void)::send(peer, reply_.data(), reply_.size(), MSG_NOSIGNAL);  // the client may have given up
            ::close(peer);
        });
    }
    ~FakeSway() {
        ::shutdown(listener_, SHUT_RDWR);
        server_.join();
        ::close(listener_);
    }
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] std::uint32_t askedType() const { return askedType_; }

private:
    test::TempDir dir_;
    std::string path_;
    std::string reply_;
    std::chrono::milliseconds delay_;
    int listener_ = -1;
    std::uint32_t askedType_ = 0;
    std::thread server_;
};

std::string framed(std::uint32_t type, const std::string& payload, std::optional<std::uint32_t> claimedLength = {}) {
    std::string out = "i3-ipc";
    const std::uint32_t fields[2] = {claimedLength.value_or(std::uint32_t(payload.size())), type};
    out.append(reinterpret_cast<const char*>(fields), sizeof fields);
    return out + payload;
}

TEST(SwayIpc, ReadsOneFramedReplyAndRefusesEverythingElse) {
    const std::string payload = R"({"type":"root","nodes":[]})";
    {
        FakeSway sway(framed(4, payload));
        const auto reply = swayRequest(sway.path(), SwayMessage::GetTree, 2000ms);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->toStdString(), payload);
        EXPECT_EQ(sway.askedType(), 4u) << "get_tree is message 4";
    }
    struct Case {
        const char* name;
        std::string reply;
    };
    const Case refused[] = {
        {"not i3-ipc", "HTTP/1.1 200 OK\r\n\r\n{}"},
        {"the answer to another message", framed(1, payload)},
        {"a reply shorter than it claims", framed(4, payload, std::uint32_t(payload.size() + 100))},
        {"a reply past the size limit", framed(4, payload, std::uint32_t(kSwayReplyLimit + 1))},
        {"nothing at all", ""},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        FakeSway sway(c.reply);
        EXPECT_FALSE(swayRequest(sway.path(), SwayMessage::GetTree, 2000ms));
    }
}

TEST(SwayIpc, GivesUpOnASilentCompositorAndAMissingSocket) {
    FakeSway slow(framed(4, "{}"), 1500ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(swayRequest(slow.path(), SwayMessage::GetTree, 200ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms) << "the read must stop at its deadline";

    test::TempDir dir;
    EXPECT_FALSE(swayRequest(dir.join("none.sock"), SwayMessage::GetTree, 200ms));
    EXPECT_FALSE(swayRequest(std::string(200, 'x'), SwayMessage::GetTree, 200ms)) << "too long for a socket address";
}

// ---- grim's pictures -------------------------------------------------------

TEST(GrimPicture, DecodesBinaryPPMAndRefusesWhatIsNot) {
    const std::string pixels("\xff\x00\x00" "\x00\xff\x00" "\x00\x00\xff" "\x10\x20\x30", 12);
    const auto image = decodePPM(QByteArray::fromStdString("P6\n# made by grim\n2 2\n255\n" + pixels));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 2u);
    EXPECT_EQ(image->height(), 2u);
    EXPECT_EQ(image->pixel(0, 0), (Image::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(image->pixel(1, 0), (Image::Rgba{0, 255, 0, 255}));
    EXPECT_EQ(image->pixel(0, 1), (Image::Rgba{0, 0, 255, 255}));
    EXPECT_EQ(image->pixel(1, 1), (Image::Rgba{0x10, 0x20, 0x30, 255}));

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
    EXPECT_FALSE(decodePPM(QByteArray::fromStdString("P6\n2 2\n255\n" + pixels.substr(0, 11)))) << "one byte short";
}

// Puts a program named grim first on PATH for the life of the object.
class FakeGrim {
public:
    explicit FakeGrim(const std::string& script) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        const std::string file = dir_.join("grim");
        std::ofstream(file) << "#!/bin/sh\n" << script << "\n";
        ::chmod(file.c_str(), 0700);
        ::setenv("PATH", (dir_.path() + ":" + saved_).c_str(), 1);
    }
    ~FakeGrim() { ::setenv("PATH", saved_.c_str(), 1); }
    [[nodiscard]] std::string join(const std::string& name) const { return dir_.join(name); }

private:
    test::TempDir dir_;
    std::string saved_;
};

TEST(GrimPicture, RunsGrimForOneOutputAndSurvivesItsFailures) {
    {
        // Records its arguments, then answers a 1x1 grey picture.
        FakeGrim grim("echo \"$@\" > \"$(dirname \"$0\")/args\"; printf 'P6\\n1 1\\n255\\n\\200\\200\\200'");
        std::string why;
        const auto image = grabOutputWithGrim("HEADLESS-2", 5000ms, why);
        ASSERT_TRUE(image) << why;
        EXPECT_EQ(image->pixel(0, 0), (Image::Rgba{128, 128, 128, 255}));
        std::string args;
        std::getline(std::ifstream(grim.join("args")), args);
        EXPECT_EQ(args, "-t ppm -o HEADLESS-2 -") << "the output name is one argument, never a shell word";
    }
    struct Case {
        const char* name;
        const char* script;
    };
    const Case failing[] = {
        {"grim fails", "echo 'compositor does not support screencopy' >&2; exit 1"},
        {"grim answers no picture", "echo hello"},
        {"grim answers a picture but fails", "printf 'P6\\n1 1\\n255\\n\\0\\0\\0'; exit 3"},
    };
    for (const Case& c : failing) {
        SCOPED_TRACE(c.name);
        FakeGrim grim(c.script);
        std::string why;
        EXPECT_FALSE(grabOutputWithGrim("X", 5000ms, why));
        EXPECT_FALSE(why.empty());
    }
}

TEST(GrimPicture, AHangingGrimIsKilledAtTheDeadline) {
    FakeGrim grim("echo $$ > \"$(dirname \"$0\")/pid\"; exec sleep 30");
    std::string why;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(grabOutputWithGrim("X", 300ms, why));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    pid_t pid = 0;
    std::ifstream(grim.join("pid")) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_NE(::kill(pid, 0), 0) << "grim is still running after the deadline";
}

// ---- the portal's picture --------------------------------------------------

// A layout picture at scale 2 with each output's area in its own colour and one
// marker pixel at each output's top-left corner.
QImage layoutPicture(QSize size, const std::vector<std::pair<QRect, QColor>>& areas, int scale) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::black);
    for (const auto& [rect, colour] : areas) {
        const QRect scaled(rect.topLeft() * scale, rect.size() * scale);
        for (int y = scaled.top(); y <= scaled.bottom(); ++y)
            for (int x = scaled.left(); x <= scaled.right(); ++x) picture.setPixelColor(x, y, colour);
        picture.setPixelColor(scaled.topLeft(), Qt::white);
    }
    return picture;
}

TEST(PortalPicture, CutsTheLayoutIntoEachOutputAtItsOwnScale) {
    // A scale-2 output beside a scale-1 one: the portal's picture of both is at
    // scale 2, so the second output's part is twice its own pixel size.
    const std::vector<OutputPlacement> outputs = {{1, QRect(0, 0, 40, 30), 2}, {2, QRect(40, 0, 20, 10), 1}};
    const QImage picture = layoutPicture(QSize(120, 60), {{QRect(0, 0, 40, 30), Qt::red}, {QRect(40, 0, 20, 10), Qt::blue}}, 2);
    const auto pieces = splitComposite(picture, outputs);
    ASSERT_EQ(pieces.size(), 2u);

    const QImage& first = pieces.at(1);
    EXPECT_EQ(first.size(), QSize(80, 60));
    EXPECT_EQ(first, picture.copy(0, 0, 80, 60).convertToFormat(QImage::Format_RGB32)) << "same scale: pixel for pixel";

    const QImage& second = pieces.at(2);
    EXPECT_EQ(second.size(), QSize(20, 10)) << "its own pixels, not the upscaled ones";
    EXPECT_EQ(second.pixelColor(10, 5), QColor(Qt::blue));
    EXPECT_EQ(second.pixelColor(19, 9), QColor(Qt::blue)) << "nothing of the black outside the output";
}

TEST(PortalPicture, APictureThatDoesNotFitTheLayoutGivesNothing) {
    const std::vector<OutputPlacement> outputs = {{1, QRect(0, 0, 40, 30), 1}, {2, QRect(40, 0, 20, 10), 1}};
    EXPECT_TRUE(splitComposite(QImage(60, 20, QImage::Format_RGB32), outputs).empty()) << "other proportions";
    EXPECT_TRUE(splitComposite(QImage(), outputs).empty());
    EXPECT_TRUE(splitComposite(QImage(60, 30, QImage::Format_RGB32), {}).empty());
    EXPECT_EQ(splitComposite(QImage(60, 30, QImage::Format_RGB32), outputs).size(), 2u);
}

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
    const auto picture = takePortalFile(png, why);
    ASSERT_TRUE(picture) << why;
    EXPECT_EQ(picture->size(), QSize(3, 2));
    EXPECT_EQ(picture->pixelColor(2, 1), QColor(10, 200, 30));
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
    EXPECT_FALSE(takePortalFile(junk, why));
    EXPECT_FALSE(exists(junk)) << "a file of ours that holds no picture goes too";
}

// ---- choosing ---------------------------------------------------------------

// Sets or clears environment variables for the life of the object.
class Environment {
public:
    void set(const char* name, const char* value) {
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
    env.set("XDG_RUNTIME_DIR", runtime.path().c_str());
    env.set("WAYLAND_DISPLAY", "wayland-none");
    std::string why;
    EXPECT_FALSE(displayReachable(why));
    EXPECT_NE(why.find("wayland-none"), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos);
    EXPECT_TRUE(compositorGlobals().empty());
}

TEST(CaptureRouteChoice, GrimWhereScreencopyAndGrimAreThereElseThePortalAndTheSwitchWins) {
    const std::set<std::string> wlroots = {"wl_compositor", "zwlr_screencopy_manager_v1"};
    const std::set<std::string> gnome = {"wl_compositor", "xdg_wm_base"};
    FakeGrim grim("exit 0");
    struct Case {
        const char* name;
        const char* forced;
        const std::set<std::string>* globals;
        CaptureRoute expected;
    };
    const Case cases[] = {
        {"wlroots", nullptr, &wlroots, CaptureRoute::Grim},
        {"no screencopy", nullptr, &gnome, CaptureRoute::Portal},
        {"forced portal", "portal", &wlroots, CaptureRoute::Portal},
        {"forced grim", "grim", &gnome, CaptureRoute::Grim},
        {"an unknown switch is ignored", "fastest", &wlroots, CaptureRoute::Grim},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Environment env;
        env.set("KORVANI_CAPTURE_ROUTE", c.forced);
        EXPECT_EQ(chooseCaptureRoute(*c.globals), c.expected);
    }
}

TEST(CaptureRouteChoice, WithoutGrimInstalledThePortalServesEvenOnWlroots) {
    test::TempDir emptyPath;
    Environment env;
    env.set("KORVANI_CAPTURE_ROUTE", nullptr);
    env.set("PATH", emptyPath.path().c_str());
    EXPECT_EQ(chooseCaptureRoute({"zwlr_screencopy_manager_v1"}), CaptureRoute::Portal);
}

}  // namespace
}  // namespace korvani
