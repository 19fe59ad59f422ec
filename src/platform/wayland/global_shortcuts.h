#pragma once
// The capture shortcut through the desktop portal's GlobalShortcuts, where the portal
// offers it (KDE Plasma; GNOME from 48): the portal binds the combination for us and
// tells us of each press. Where it is not offered, or the binding is refused, the
// desktop's own settings must bind it, as everywhere else on Wayland.
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/services.h"

namespace korvani::wayland {

// The portal's spelling of a combination, as its shortcut triggers are written: "CTRL+SHIFT+a".
// Spelled for letters and digits; none for other keys.
[[nodiscard]] std::optional<std::string> portalTrigger(const KeyCombination& combination);

class PortalGlobalShortcuts final : public QObject, public HotKeys {
    Q_OBJECT
public:
    PortalGlobalShortcuts();
    ~PortalGlobalShortcuts() override;

    bool installHandler(HotKeyHandler handler, HotKeyHandlerRef& handlerRef) override;
    void removeHandler(HotKeyHandlerRef handlerRef) override;
    // Waits (a few seconds at most) for the portal's answers to the session and the
    // binding: the tray's state follows from them.
    HotKeyStatus registerHotKey(const KeyCombination& combination, HotKeyExclusivity exclusivity,
                                HotKeyRef& ref) override;
    void unregisterHotKey(HotKeyRef ref) override;

private Q_SLOTS:
    void response(uint code, const QVariantMap& results);
    void activated(const QDBusObjectPath& session, const QString& shortcut, qulonglong timestamp,
                   const QVariantMap& options);

private:
    // Sends a request and waits for its Response; none when no answer came.
    std::optional<std::pair<uint, QVariantMap>> request(const QString& method, const QVariantList& arguments,
                                                       const QString& token);
    // Creates the session once, offering SHORTCUTS (an a(sa{sv})) with it: the results of
    // the portal's answer (empty when the session was there already), none on failure.
    [[nodiscard]] std::optional<QVariantMap> createSession(const QVariant& shortcuts);

    std::optional<std::pair<uint, QVariantMap>>* pendingAnswer_ = nullptr;
    QEventLoop* pendingLoop_ = nullptr;
    QString session_;
    std::map<HotKeyHandlerRef, HotKeyHandler> handlers_;
    HotKeyHandlerRef nextHandler_ = 1;
    std::map<QString, KeyCombination> bound_;  // the portal's shortcut id → the combination asked for
    HotKeyRef nextRef_ = 1;
};

}  // namespace korvani::wayland
