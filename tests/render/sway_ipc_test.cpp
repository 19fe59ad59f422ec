// Reading sway's layout tree (what is shown, in sway's stacking, each window's
// frame), the commands that give back what the overlays took, and the i3-ipc framing
// of requests, commands and subscriptions, against a stand-in socket.
#include <gtest/gtest.h>

#include <QByteArray>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/wayland/pin_above.h"
#include "platform/wayland/sway_ipc.h"
#include "support/temp_dir.h"

namespace korvani {
namespace {

using namespace std::chrono_literals;
using namespace wayland;

// ---- sway's layout ---------------------------------------------------------

// A window; `extra` adds fields or overrides "visible" and "focused".
std::string view(const std::string& title, int x, int y, int w, int h, const std::string& extra = "") {
    // A default is written only when `extra` doesn't name that field, so the object never holds
    // one key twice: with kBehind as `extra`, the only "visible" is the false one.
    const std::string visible = extra.find("\"visible\"") == std::string::npos ? R"(,"visible":true)" : "";
    const std::string focused = extra.find("\"focused\"") == std::string::npos ? R"(,"focused":false)" : "";
    // `extra` goes in after the closed rect, so it has to begin with a comma. The title goes in
    // unescaped and can't hold quotes or backslashes. The pid follows from its first letter:
    // "Term" gives 100 + 84 = 184.
    return R"({"type":"con","name":")" + title + R"(","app_id":"app.)" + title + R"(","pid":)" +
           std::to_string(100 + int(title[0])) + visible + focused + R"(,"rect":{"x":)" + std::to_string(x) +
           R"(,"y":)" + std::to_string(y) + R"(,"width":)" + std::to_string(w) + R"(,"height":)" + std::to_string(h) +
           "}" + extra + R"(,"nodes":[],"floating_nodes":[]})";
}

// A view of fixed size, 300 by 200, retyped as floating; it belongs in a workspace's `floats`, not
// in `tiled`.
std::string floating(const std::string& title, int x, int y, const std::string& extra = "") {
    std::string v = view(title, x, y, 300, 200, extra);
    // The 12 is the length of the text being replaced, which has to match what view() writes to
    // the letter: were it not found, replace() would throw.
    v.replace(v.find(R"("type":"con")"), 12, R"("type":"floating_con")");
    return v;
}

// `tiled` and `floats` are the insides of JSON arrays: objects joined by commas, or nothing for an
// empty array. The workspace's corner is 0,0, so a deco_rect relative to it reads the same as one
// in layout coordinates.
std::string workspace(const std::string& name, const std::string& tiled, const std::string& floats = "",
                      bool focused = false) {
    return R"({"type":"workspace","name":")" + name + R"(","focused":)" + (focused ? "true" : "false") +
           R"(,"rect":{"x":0,"y":0,"width":1,"height":1},"nodes":[)" + tiled + R"(],"floating_nodes":[)" + floats +
           "]}";
}

// `current` names the one workspace this output shows, whichever others are in `workspaces`. Every
// output is 1920 by 1080 at the top, so x values of 0 and 1920 put two side by side.
std::string output(const std::string& name, const std::string& current, int x, const std::string& workspaces) {
    return R"({"type":"output","name":")" + name + R"(","current_workspace":")" + current +
           R"(","rect":{"x":)" + std::to_string(x) + R"(,"y":0,"width":1920,"height":1080},"nodes":[)" + workspaces +
           "]}";
}

QByteArray tree(const std::string& outputs) {
    return QByteArray::fromStdString(R"({"type":"root","name":"root","nodes":[)" + outputs + "]}");
}

// The titles in the parser's own order, so one comparison checks both which windows are listed and
// their stacking. A window without a title becomes "?" instead of dropping out.
std::vector<std::string> titles(const SwayLayout& layout) {
    std::vector<std::string> out;
    for (const SwayWindow& w : layout.windows) out.push_back(w.title.value_or("?"));
    return out;
}

// Begins with a comma because view() appends it to fields already written; naming "focused" also
// turns off the default there.
const std::string kFocused = R"(,"focused":true)";

// The tiled window has the focus and still comes second: focus doesn't lift a tiled window over a
// floating one.
TEST(SwayLayout, TellsFloatingWindowsFromTiledOnes) {
    const SwayLayout layout = parseSwayTree(
        tree(output("A", "1", 0,
                    workspace("1", view("Tiled", 0, 0, 960, 1080, kFocused), floating("Pin", 10, 10)))));
    ASSERT_EQ(layout.windows.size(), 2u);
    EXPECT_EQ(layout.windows[0].title, "Pin");
    EXPECT_TRUE(layout.windows[0].floating);
    EXPECT_EQ(layout.windows[1].title, "Tiled");
    EXPECT_FALSE(layout.windows[1].floating);
    ASSERT_TRUE(layout.focused);
    EXPECT_FALSE(layout.focused->floating);
}

// The commas keep all four commands on the window picked by con_id. Only the rectangle's corner is
// used, its 300 by 200 size leaves no trace, and a negative x, as on an output left of the first,
// goes through unchanged.
TEST(SwayPin, FloatsAndPlacesOneWindowByItsConId) {
    EXPECT_EQ(swayPinCommands(42, QRect(-1920, 35, 300, 200)),
              "[con_id=42] floating enable, sticky enable, border none, move absolute position -1920 35");
}

TEST(SwayLayout, ListsWhatIsShownFrontMostFirst) {
    struct Case {
        const char* name;
        QByteArray json;
        std::vector<std::string> expected;
    };
    // The hidden window says "visible":true, view()'s default, so its own flag can't be what keeps
    // it out of the list; this output names no current workspace.
    const std::string scratch =
        R"({"type":"output","name":"__i3","rect":{"x":0,"y":0,"width":0,"height":0},"nodes":[)" +
        workspace("__i3_scratch", "", floating("Hidden", 0, 0)) + "]}";
    // Floating windows come in reverse tree order, tiled ones in tree order: "Below" then "Above"
    // in the JSON is listed as "Above", "Below". "Elsewhere" is marked visible but lies on
    // workspace 1 while the output shows 2, so the parser has to look at current_workspace too.
    // "Full" is second among the tiled windows and still comes before the floating one.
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
    // Input that can't be read as a tree has the same outcome as a tree without windows: an empty
    // list, not an error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(titles(parseSwayTree(c.json)), c.expected);
    }
}

// A workspace's single container of `layout` holding `children`.
std::string container(const std::string& layout, const std::string& children) {
    // The container has a null name and no "visible" field: it stands for the grouping, and only
    // its children are windows. Its corner is 0,0, so its children's relative title bars need no
    // shift in the expected frames.
    return R"({"type":"con","name":null,"layout":")" + layout +
           R"(","rect":{"x":0,"y":0,"width":1920,"height":1080},"nodes":[)" + children + R"(],"floating_nodes":[]})";
}

// For a tab or stacked sibling that is covered by the one in front; it replaces view()'s default
// of true.
const std::string kBehind = R"(,"visible":false)";

// Another fragment for view()'s `extra`, with its leading comma, so it can be joined to kBehind by
// plain concatenation.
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
    // The frame grows upwards only. The tiled window's top moves from 25 to 0 and its height from
    // 1055 to 1080. The floating one keeps its own width of 300 although its bar is 504 wide.
    // Three stacked bars of 25 take up the 75 above the window, so 1005 becomes 1080; two tabs
    // share one row and add 25 once.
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
        // Stops the test before windows[0] is read from an empty list.
        ASSERT_FALSE(layout.windows.empty());
        EXPECT_EQ(layout.windows[0].rect, c.frame);
    }
}

// Hidden windows keep their id and full-screen mode, which is what lets a window be found again
// after its workspace is no longer shown.
TEST(SwayLayout, KnowsEachWindowsIdAndFullScreenAndListsTheHiddenApart) {
    const std::string scratch =
        R"({"type":"output","name":"__i3","rect":{"x":0,"y":0,"width":0,"height":0},"nodes":[)" +
        workspace("__i3_scratch", "", floating("Scratch", 0, 0, R"(,"id":5)")) + "]}";
    // Three ways to be hidden: in the scratchpad (5), covered on a shown workspace (8), and on a
    // workspace that isn't shown (9), the last still marked visible. Modes 1 and 2 are full screen
    // on the workspace and across all outputs.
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
    // Only the compared fields, with a defaulted equality so that whole lists can be checked at
    // once, order included.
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
    // The hidden list follows the tree: the scratchpad's output is written first, so its window
    // leads.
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
    // view() takes the pid from the title's first letter, so this also shows that the pid came
    // from the focused window and not from "Editor" or "Web".
    EXPECT_EQ(layout.focused->pid, std::optional<std::int32_t>(100 + 'T'));
    EXPECT_EQ(layout.focused->rect, QRectF(1920, 0, 960, 1080));

    // Here the workspace itself carries "focused":true; the parser must not take it for a window.
    const SwayLayout empty = parseSwayTree(tree(output("A", "1", 0, workspace("1", "", "", true))));
    EXPECT_FALSE(empty.focused) << "an empty workspace has the focus, no window";
}

TEST(SwayLayout, XWaylandWindowsAreKnownByTheirClassAndMissingFieldsStayUnknown) {
    // Written by hand because view() always gives a name, an app_id and a pid. The first window's
    // app_id is null, so its class stands in; the second lacks all of these and is still listed.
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
    // Title, app and rectangle stay at their defaults, as the restore cases tell windows apart by
    // id alone.
    SwayWindow w;
    w.id = id;
    w.fullScreen = fullScreen;
    w.focused = focused;
    return w;
}

// `windows` are the shown ones and `hidden` those on other workspaces, the same split
// parseSwayTree makes.
SwayLayout layout(std::vector<SwayWindow> windows, std::vector<SwayWindow> hidden = {}) {
    SwayLayout l;
    l.windows = std::move(windows);
    l.hidden = std::move(hidden);
    return l;
}

TEST(SwayRestore, TheFullScreenComesBackFirstThenTheFocus) {
    using enum SwayFullScreen;
    // `before` is the layout to get back to, `now` the one found afterwards, and `focus` the
    // con_id that should have the focus, or nothing when no focus is to be given back.
    struct Case {
        const char* name;
        SwayLayout before, now;
        std::optional<std::int64_t> focus;
        QByteArray commands;
    };
    // A command is given only for what differs: 7 still full screen and focused yields an empty
    // string. Each part after a semicolon needs its own con_id, since the semicolon ends the
    // earlier criteria. A window in `now`'s hidden list still gets its full screen back, while one
    // in neither list gets no command, not even for the focus.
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
        // The socket is bound and listening before the constructor returns, so a client may
        // connect at once; the thread only has to accept.
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and the copy stops one byte short, so the path always ends in a
        // null byte.
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        // ADD_FAILURE because GoogleTest's ASSERT macros return from the function, which a
        // constructor doesn't allow.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 1) != 0)
            ADD_FAILURE() << "cannot listen on " << path_;
        server_ = std::thread([this] {
            const int peer = ::accept(listener_, nullptr, nullptr);
            // The way out when no client ever connected and the destructor shut the listener down.
            if (peer < 0) return;
            // An i3-ipc header: 6 bytes of magic, then the payload's length and the message type,
            // 4 bytes each.
            char header[14];
            std::size_t got = 0;
            // A stream socket may hand over fewer bytes than asked for, so both the header and the
            // payload are read in loops until complete, closed or failed.
            while (got < sizeof header) {
                const ssize_t n = ::read(peer, header + got, sizeof header - got);
                if (n <= 0) break;
                got += std::size_t(n);
            }
            if (got == sizeof header) {
                std::uint32_t length = 0;
                // Both numbers are in the machine's own byte order, so the bytes are copied as
                // they are, from offsets 6 and 10.
                std::memcpy(&length, header + 6, 4);
                std::memcpy(&askedType_, header + 10, 4);
                // At most 65536 bytes are taken, whatever length the header claims.
                std::string payload(std::min<std::uint32_t>(length, 1u << 16), '\0');
                std::size_t read = 0;
                while (read < payload.size()) {
                    const ssize_t n = ::read(peer, payload.data() + read, payload.size() - read);
                    if (n <= 0) break;
                    read += std::size_t(n);
                }
                // Cut to what really came, so a payload that broke off isn't padded with null
                // bytes.
                payload.resize(read);
                askedPayload_ = payload;
            }
            // The wait comes after the request is read and before the reply, so to the client this
            // is a compositor that accepts and then stays silent.
            std::this_thread::sleep_for(delay_);
            (void)::send(peer, reply_.data(), reply_.size(), MSG_NOSIGNAL);  // the client may have given up
            ::close(peer);
        });
    }
    // The shutdown comes first: it wakes a thread still blocked in accept(), without which the
    // join would never return. The descriptor is closed only once the thread is done with it.
    ~FakeSway() {
        ::shutdown(listener_, SHUT_RDWR);
        // May take as long as the delay given to the constructor, since the thread sleeps it out.
        server_.join();
        ::close(listener_);
    }
    // What was asked, once the request has been read (after the reply came).
    [[nodiscard]] const std::string& path() const { return path_; }
    // Stays 0 until a whole header has been read.
    [[nodiscard]] std::uint32_t askedType() const { return askedType_; }
    [[nodiscard]] const std::string& askedPayload() const { return askedPayload_; }

private:
    // Declared before path_, which is made from it in the initialiser list; it is also destroyed
    // after path_, once the destructor has closed the socket inside it.
    test::TempDir dir_;
    std::string path_;
    std::string reply_;
    std::chrono::milliseconds delay_;
    int listener_ = -1;
    std::uint32_t askedType_ = 0;
    std::string askedPayload_;
    std::thread server_;
};

// `claimedLength` lets the header lie about the payload; without it the true size is written.
// framed(4, "{}") is 16 bytes: 6 of magic, the numbers 2 and 4, and the payload.
std::string framed(std::uint32_t type, const std::string& payload, std::optional<std::uint32_t> claimedLength = {}) {
    std::string out = "i3-ipc";
    const std::uint32_t fields[2] = {claimedLength.value_or(std::uint32_t(payload.size())), type};
    // Appended with an explicit size, as the numbers contain null bytes that would end a C string.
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
    // Each reply breaks one rule. The short one claims 126 bytes, sends 26 and closes, so the
    // client meets the end of the stream. The oversized one claims a single byte more than the
    // limit. The empty one is just a closed connection.
    const Case refused[] = {
        {"not i3-ipc", "HTTP/1.1 200 OK\r\n\r\n{}"},
        {"the answer to another message", framed(1, payload)},
        {"a reply shorter than it claims", framed(4, payload, std::uint32_t(payload.size() + 100))},
        {"a reply past the size limit", framed(4, payload, std::uint32_t(kSwayReplyLimit + 1))},
        {"nothing at all", ""},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // A new server for each case, because one answers a single connection.
        FakeSway sway(c.reply);
        EXPECT_FALSE(swayRequest(sway.path(), SwayMessage::GetTree, 2000ms));
    }
}

TEST(SwayIpc, CommandsAndSubscriptionsCarryTheirPayload) {
    struct Case {
        const char* name;
        SwayMessage type;
        std::string payload, reply;
    };
    // Each reply is framed with the type of its request, 0 for a command and 2 for a subscription;
    // any other type would be refused.
    const Case cases[] = {
        {"a command", SwayMessage::RunCommand, "[con_id=7] fullscreen enable; [con_id=8] focus",
         framed(0, R"([{"success":true},{"success":true}])")},
        {"a subscription", SwayMessage::Subscribe, R"(["window","workspace"])", framed(2, R"({"success":true})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSway sway(c.reply);
        const auto reply = swayRequest(sway.path(), c.type, 2000ms, QByteArray::fromStdString(c.payload));
        ASSERT_TRUE(reply);
        EXPECT_EQ(sway.askedType(), std::uint32_t(c.type));
        // Compared whole, so a wrong length in the request's header would show up as a cut or
        // missing payload.
        EXPECT_EQ(sway.askedPayload(), c.payload);
    }
}

TEST(SwayIpc, ASubscriptionHoldsItsConnectionOnlyWhenSwayAcceptsIt) {
    struct Case {
        const char* name;
        std::string reply;
        bool subscribed;
    };
    // A well-framed reply isn't enough: it has to be JSON with "success" true and carry the
    // subscription's own type. The last case says success under type 4 and is still refused.
    const Case cases[] = {
        {"accepted", framed(2, R"({"success":true})"), true},
        {"refused", framed(2, R"({"success":false})"), false},
        {"no JSON", framed(2, "yes"), false},
        {"the answer to another message", framed(4, R"({"success":true})"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSway sway(c.reply);
        const Descriptor events = swaySubscribe(sway.path(), R"(["window"])", 2000ms);
        EXPECT_EQ(events.valid(), c.subscribed);
        EXPECT_EQ(sway.askedType(), 2u) << "subscribe is message 2";
    }
}

TEST(SwayIpc, GivesUpOnASilentCompositorAndAMissingSocket) {
    // The reply would come after 1500 ms, the client gives up after 200, and the bound of 1000
    // lies between: a slow machine has 800 ms to spare, yet waiting for the reply would fail. The
    // server's destructor still waits for its thread, so the test itself lasts about 1.5 seconds.
    FakeSway slow(framed(4, "{}"), 1500ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(swayRequest(slow.path(), SwayMessage::GetTree, 200ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms) << "the read must stop at its deadline";

    test::TempDir dir;
    // The directory exists but nothing was bound in it, so connecting fails at once.
    EXPECT_FALSE(swayRequest(dir.join("none.sock"), SwayMessage::GetTree, 200ms));
    // A Unix socket address holds about a hundred bytes of path (108 on Linux), so 200 must be
    // refused rather than cut to some other path.
    EXPECT_FALSE(swayRequest(std::string(200, 'x'), SwayMessage::GetTree, 200ms)) << "too long for a socket address";
}

}  // namespace
}  // namespace korvani
