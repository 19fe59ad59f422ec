/*
 * Keeps one of this process's windows above the others, by a route for each desktop: sway takes
 * commands over its socket, KWin runs a script through KWinWindowList, and GNOME is asked through
 * the shell extension. On sway and KWin the window is found by process id and title together, so
 * the title must be its alone within the process.
 */
#include "platform/wayland/pin_above.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QThread>

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "platform/wayland/kwin_windows.h"
#include "platform/wayland/sway_ipc.h"

namespace korvani::wayland {

namespace {

constexpr std::chrono::milliseconds kSwayAnswer{500};
constexpr std::chrono::milliseconds kKWinAnswer{1000};
// A window mapped a moment ago may not be in sway's tree yet.
constexpr int kSwayLooks = 10;
constexpr unsigned long kSwayLookGapMs = 30;

// A JavaScript string literal holding `text`.
QString scriptString(const QString& text) {
    // JSON escapes quotes and backslashes, so the title say "hi" becomes "say \"hi\"" and stays
    // one literal.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // "[\"...\"]" less its brackets.
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

}  // namespace

// Commas keep the criteria for the whole chain. Floating comes first, as an absolute move applies
// to floating windows.
QByteArray swayPinCommands(std::int64_t conId, const QRect& geometry) {
    return QStringLiteral("[con_id=%1] floating enable, sticky enable, border none, move absolute position %2 %3")
        .arg(conId)
        .arg(geometry.x())
        .arg(geometry.y())
        .toUtf8();
}

std::optional<std::int64_t> keepAboveOnSway(const QString& title, const QRect& geometry,
                                            std::optional<std::int64_t> focus) {
    const char* socketPath = std::getenv("SWAYSOCK");
    if (!socketPath || !*socketPath) return std::nullopt;
    const std::int32_t self = std::int32_t(::getpid());
    const std::string wanted = title.toStdString();
    std::optional<std::int64_t> conId;
    bool focused = false, focusTiled = false;
    // Looks again only while the window is absent; a request that fails ends the search at once.
    for (int look = 0; look < kSwayLooks && !conId; ++look) {
        if (look > 0) QThread::msleep(kSwayLookGapMs);
        const auto tree = swayRequest(socketPath, SwayMessage::GetTree, kSwayAnswer);
        if (!tree) return std::nullopt;
        for (const SwayWindow& w : parseSwayTree(*tree).windows) {
            if (w.pid == self && w.title == wanted) conId = w.id, focused = w.focused;
            if (focus && w.id == *focus) focusTiled = !w.floating;
        }
    }
    if (!conId) return std::nullopt;
    QByteArray commands = swayPinCommands(*conId, geometry);
    // Hands focus to the window the caller named when the pinned one holds it and that window is
    // tiled. focusTiled is set only when `focus` has a value, so *focus can be read. The semicolon
    // ends the first chain's criteria, so this command names its own window.
    if (focused && focusTiled && *focus != *conId)
        commands += QByteArray("; [con_id=") + QByteArray::number(*focus) + "] focus";
    const auto reply = swayRequest(socketPath, SwayMessage::RunCommand, kSwayAnswer, commands);
    if (!reply) return std::nullopt;
    // One answer per command; each must have succeeded.
    const QJsonArray answers = QJsonDocument::fromJson(*reply).array();
    // A reply that is no JSON array also reads as empty, and without this check the loop would
    // pass it as success.
    if (answers.isEmpty()) return std::nullopt;
    for (const QJsonValue answer : answers)
        if (!answer.toObject().value(QLatin1String("success")).toBool()) return std::nullopt;
    return conId;
}

// The window keeps its size and only its position changes. The script answers "kept" only when
// keepAbove reads back true, so a KWin that ignores the setting counts as failed.
QString kwinPinScript(std::int32_t pid, const QString& title, const QRect& geometry) {
    // KWin 5 names the list clientList(), KWin 6 windowList().
    static const char* const kScript = R"(
var list = workspace.windowList ? workspace.windowList() : workspace.clientList();
var kept = false;
for (var i = 0; i < list.length; ++i) {
    var w = list[i];
    if (w.pid !== %2 || String(w.caption) !== %3) continue;
    w.keepAbove = true;
    w.onAllDesktops = true;
    w.noBorder = true;
    var g = w.frameGeometry;
    w.frameGeometry = {x: %4, y: %5, width: g.width, height: g.height};
    kept = w.keepAbove === true;
}
callDBus("%1", "/org/korvani/KWinWindows", "org.korvani.KWinWindows", "report", kept ? "kept" : "missing");
)";
    // %1 is left for the bus name runScript puts in.
    return QString::fromLatin1(kScript)
        .replace(QLatin1String("%2"), QString::number(pid))
        .replace(QLatin1String("%3"), scriptString(title))
        .replace(QLatin1String("%4"), QString::number(geometry.x()))
        .replace(QLatin1String("%5"), QString::number(geometry.y()));
}

StayAbove keepAboveOnKWin(KWinWindowList& kwin, const QString& title, const QRect& geometry) {
    const auto report = kwin.runScript(kwinPinScript(std::int32_t(::getpid()), title, geometry), kKWinAnswer);
    // A timeout, a script that would not load and the answer "missing" all count as Failed.
    return report && *report == "kept" ? StayAbove::Kept : StayAbove::Failed;
}

StayAbove keepAboveThroughShell(const QString& title, ShellExtension shell) {
    // Without our extension GNOME gives a client no way to stay above.
    if (shell != ShellExtension::Serves) return StayAbove::NotSupported;
    return keepAbove(title) ? StayAbove::Kept : StayAbove::Failed;
}

}  // namespace korvani::wayland
