/*
 * Words the message for a refused screenshot and finds out which answer the desktop has stored for
 * it. storedScreenshotAnswer asks the permission store over the session bus, copies the reply's
 * map into a plain std::map and leaves the judgement to storedAnswerInTable, which needs no bus. A
 * lookup that fails gives None, the same as no answer stored.
 */
#include "platform/wayland/gnome_permission.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>

#include <sstream>

namespace korvani::wayland {

std::string screenshotRefusalText(const char* currentDesktop) {
    std::istringstream names(currentDesktop ? currentDesktop : "");
    for (std::string name; std::getline(names, name, ':');) {
        // Names must match whole: "ubuntu:GNOME" splits into "ubuntu" and "GNOME" and the second
        // matches, while "GNOME-Classic" alone does not.
        if (name == "GNOME")
            return "截图请求被拒绝。请在“GNOME 设置 → 应用 → Korvani → 截图”中允许截图，然后重新截图"
                   "（设置中没有 Korvani 时，见 README 中的“GNOME 的截图权限”）。";
    }
    return "截图请求被拒绝，无法读取显示器画面。";
}

StoredAnswer storedAnswerInTable(const std::map<QString, QStringList>& table) {
    // Programs outside a sandbox are stored under the empty app id.
    const auto found = table.find(QString());
    // Exactly one answer counts; an empty list or several are read like a missing row.
    if (found == table.end() || found->second.size() != 1) return StoredAnswer::None;
    if (found->second.front() == QStringLiteral("yes")) return StoredAnswer::Yes;
    if (found->second.front() == QStringLiteral("no")) return StoredAnswer::No;
    return StoredAnswer::None;
}

StoredAnswer storedScreenshotAnswer() {
    // Without the store (or without the table: nothing asked yet) nothing is stored.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return StoredAnswer::None;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.impl.portal.PermissionStore"), QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"),
        QStringLiteral("org.freedesktop.impl.portal.PermissionStore"), QStringLiteral("Lookup"));
    call << QStringLiteral("screenshot") << QStringLiteral("screenshot");
    // Blocks for up to two seconds; a timeout comes back as an error message and so ends as None.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return StoredAnswer::None;
    std::map<QString, QStringList> table;
    const QDBusArgument arg = reply.arguments().constFirst().value<QDBusArgument>();
    arg.beginMap();
    while (!arg.atEnd()) {
        QString app;
        QStringList answers;
        arg.beginMapEntry();
        arg >> app >> answers;
        arg.endMapEntry();
        table.emplace(app, answers);
    }
    arg.endMap();
    return storedAnswerInTable(table);
}

}  // namespace korvani::wayland
