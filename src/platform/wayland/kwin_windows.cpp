/*
 * Gets KWin's windows by having KWin run a script that calls back over D-Bus. read() passes the
 * built-in script to runScript(), which exports this object, writes the script to a file, has KWin
 * load and start it, then runs a local event loop until report() or the timeout ends it.
 * parseKWinWindows() turns the report into a list sorted front to back. runScript() and report()
 * meet in report_ and waiting_, which have room for one run, so a second must not begin while the
 * first still waits.
 */
#include "platform/wayland/kwin_windows.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>

namespace korvani::wayland {

namespace {

const QString kKWin = QStringLiteral("org.kde.KWin");
const QString kScripting = QStringLiteral("org.kde.kwin.Scripting");
// The scripts spell this path and the interface name out in their callDBus line, so all of them
// must change together.
const QString kObjectPath = QStringLiteral("/org/korvani/KWinWindows");

// KWin 5 names the list clientList(), KWin 6 windowList(). KWin 5 numbers the
// virtual desktops (a window's desktop, the current one); KWin 6 gives each window
// the list of its desktops' objects. A window on no activity in particular is on all.
constexpr const char* kScript = R"(
var list = workspace.windowList ? workspace.windowList() : workspace.clientList();
function onCurrentDesktop(w) {
    if (w.onAllDesktops) return true;
    if (w.desktops === undefined) return w.desktop === workspace.currentDesktop;
    for (var d = 0; d < w.desktops.length; ++d)
        if (w.desktops[d] === workspace.currentDesktop || w.desktops[d].id === workspace.currentDesktop.id) return true;
    return false;
}
function onCurrentActivity(w) {
    var activities = w.activities;
    return !activities || activities.length === 0 || activities.indexOf(workspace.currentActivity) >= 0;
}
var out = [];
for (var i = 0; i < list.length; ++i) {
    var w = list[i];
    if (!w.normalWindow || w.minimized || w.hidden === true) continue;
    if (!onCurrentDesktop(w) || !onCurrentActivity(w)) continue;
    var g = w.frameGeometry;
    out.push({x: g.x, y: g.y, width: g.width, height: g.height, caption: String(w.caption),
              resourceClass: String(w.resourceClass), pid: w.pid, active: w.active,
              stacking: w.stackingOrder});
}
callDBus("%1", "/org/korvani/KWinWindows", "org.korvani.KWinWindows", "report", JSON.stringify(out));
)";

// Blocks for at most two seconds. A failure comes back as a message of another type than
// ReplyMessage, so a caller that needs the outcome checks the type.
QDBusMessage scripting(const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(kKWin, QStringLiteral("/Scripting"), kScripting, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
}

}  // namespace

std::vector<KWinWindow> parseKWinWindows(const QByteArray& json) {
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    std::vector<std::pair<int, KWinWindow>> stacked;
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        KWinWindow w;
        w.frame = QRect(o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(),
                        o.value(QStringLiteral("width")).toInt(), o.value(QStringLiteral("height")).toInt());
        // Absent fields read as 0, so an entry that is no object, or has no width or height, is
        // dropped here.
        if (w.frame.isEmpty()) continue;
        w.caption = o.value(QStringLiteral("caption")).toString();
        w.resourceClass = o.value(QStringLiteral("resourceClass")).toString();
        w.pid = std::int64_t(o.value(QStringLiteral("pid")).toDouble());
        w.active = o.value(QStringLiteral("active")).toBool();
        // The order travels beside the window because KWinWindow has no field for it. Orders 3, 7,
        // 5 come out as 7, 5, 3; equal ones keep the script's order.
        stacked.emplace_back(o.value(QStringLiteral("stacking")).toInt(), std::move(w));
    }
    // A higher stacking order is nearer the front.
    std::stable_sort(stacked.begin(), stacked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<KWinWindow> out;
    for (auto& [order, w] : stacked) out.push_back(std::move(w));
    return out;
}

bool KWinWindowList::offered() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kKWin)) return false;
    // KWin's name on the bus does not prove that it takes scripts, so the object's introspection
    // must name the scripting interface too.
    QDBusMessage call = QDBusMessage::createMethodCall(kKWin, QStringLiteral("/Scripting"),
                                                       QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                       QStringLiteral("Introspect"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().toString().contains(kScripting);
}

KWinWindowList::KWinWindowList() = default;

KWinWindowList::~KWinWindowList() {
    if (registered_) QDBusConnection::sessionBus().unregisterObject(kObjectPath);
}

std::optional<std::vector<KWinWindow>> KWinWindowList::read(std::chrono::milliseconds timeout) {
    const std::optional<QByteArray> report = runScript(QString::fromLatin1(kScript), timeout);
    if (!report) return std::nullopt;
    return parseKWinWindows(*report);
}

std::optional<QByteArray> KWinWindowList::runScript(const QString& script, std::chrono::milliseconds timeout) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!folder_.isValid()) return std::nullopt;
    // Done on the first run and kept for later ones. Only slots marked Q_SCRIPTABLE are exported,
    // here report().
    if (!registered_) registered_ = bus.registerObject(kObjectPath, this, QDBusConnection::ExportScriptableSlots);
    if (!registered_) return std::nullopt;
    const QString path = folder_.filePath(QStringLiteral("windows.js"));
    {
        // The scope closes the file, and so flushes it, before KWin is told to read it.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return std::nullopt;
        file.write(QString(script).arg(bus.baseService()).toUtf8());
    }
    // A name of its own per run: KWin keeps a loaded script under its name.
    const QString name = QStringLiteral("korvani-windows-%1").arg(++runs_);
    const QDBusMessage loaded = scripting(QStringLiteral("loadScript"), {path, name});
    if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().isEmpty() ||
        loaded.arguments().constFirst().toInt() < 0)
        return std::nullopt;
    // An answer from an earlier run must go before this script starts, or it would pass for the
    // new one.
    report_.reset();
    QEventLoop loop;
    waiting_ = &loop;
    // The time starts before the blocking start call, so that call counts against it. With the
    // loop as receiver, a timer still pending when runScript() returns dies with the loop.
    QTimer::singleShot(int(timeout.count()), &loop, &QEventLoop::quit);
    (void)scripting(QStringLiteral("start"), {});
    // A quit() before exec() is lost, so an answer already in must skip the loop, which would
    // otherwise run until the timeout.
    if (!report_) loop.exec();
    waiting_ = nullptr;
    // Nothing waits for the unloading: the answer is in.
    QDBusMessage unload = QDBusMessage::createMethodCall(kKWin, QStringLiteral("/Scripting"), kScripting,
                                                         QStringLiteral("unloadScript"));
    unload << name;
    (void)bus.asyncCall(unload);
    return report_;
}

void KWinWindowList::report(const QString& json) {
    report_ = json.toUtf8();
    if (waiting_) waiting_->quit();
}

}  // namespace korvani::wayland
