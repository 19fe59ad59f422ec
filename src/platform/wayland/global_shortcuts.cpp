#include "platform/wayland/global_shortcuts.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <vector>

namespace korvani::wayland {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
constexpr const char* kAppId = "org.korvani.Korvani";
// A portal that shows a dialog for the binding waits for the user; past this the
// tray says to bind it in the settings instead.
constexpr int kAnswerMs = 30000;
constexpr int kQuickMs = 2000;

// One shortcut as BindShortcuts takes it: (id, {description, preferred_trigger}).
struct Shortcut {
    QString id;
    QVariantMap properties;
};

}  // namespace
}  // namespace korvani::wayland

Q_DECLARE_METATYPE(korvani::wayland::Shortcut)

namespace korvani::wayland {

namespace {

QDBusArgument& operator<<(QDBusArgument& arg, const Shortcut& s) {
    arg.beginStructure();
    arg << s.id << s.properties;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, Shortcut& s) {
    arg.beginStructure();
    arg >> s.id >> s.properties;
    arg.endStructure();
    return arg;
}

bool portalOffersShortcuts() {
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                       QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                       QStringLiteral("Introspect"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kQuickMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().toString().contains(QStringLiteral("\"") + kShortcuts + QStringLiteral("\""));
}

// Newer portals know a program outside a sandbox only once it registers its app id;
// older ones have no registry, which is fine: they take the caller as it is.
void registerAppId() {
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                       QStringLiteral("org.freedesktop.host.portal.Registry"),
                                                       QStringLiteral("Register"));
    call << QString::fromLatin1(kAppId) << QVariantMap();
    (void)QDBusConnection::sessionBus().call(call, QDBus::Block, kQuickMs);
}

QString newToken() { return QStringLiteral("korvani%1").arg(QRandomGenerator::global()->generate()); }

// The "shortcuts" of a portal's answer; none when it has none or they do not parse.
QList<Shortcut> grantedShortcuts(const QVariantMap& results) {
    QList<Shortcut> granted;
    const QVariant list = results.value(QStringLiteral("shortcuts"));
    if (list.canConvert<QDBusArgument>()) list.value<QDBusArgument>() >> granted;
    return granted;
}

bool lists(const QList<Shortcut>& shortcuts, const QString& id) {
    return std::any_of(shortcuts.begin(), shortcuts.end(), [&id](const Shortcut& s) { return s.id == id; });
}

}  // namespace

std::optional<std::string> portalTrigger(const KeyCombination& combination) {
    // The key part is the keysym's name, which for a letter or digit is the character.
    const Key key = combination.key;
    char name = 0;
    if (key >= Key::A && key <= Key::Z) name = char('a' + (int(key) - int(Key::A)));
    if (key >= Key::Digit0 && key <= Key::Digit9) name = char('0' + (int(key) - int(Key::Digit0)));
    if (!name) return std::nullopt;
    const Modifiers m = combination.modifiers;
    std::string trigger;
    if (contains(m, Modifiers::Ctrl)) trigger += "CTRL+";
    if (contains(m, Modifiers::Alt)) trigger += "ALT+";
    if (contains(m, Modifiers::Shift)) trigger += "SHIFT+";
    if (contains(m, Modifiers::Super)) trigger += "LOGO+";
    return trigger + name;
}

PortalGlobalShortcuts::PortalGlobalShortcuts() {
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
}

PortalGlobalShortcuts::~PortalGlobalShortcuts() {
    if (session_.isEmpty()) return;
    QDBusMessage close = QDBusMessage::createMethodCall(kPortalService, session_, QStringLiteral("org.freedesktop.portal.Session"),
                                                        QStringLiteral("Close"));
    (void)QDBusConnection::sessionBus().send(close);  // the portal closes it with our connection anyway
}

bool PortalGlobalShortcuts::installHandler(HotKeyHandler handler, HotKeyHandlerRef& handlerRef) {
    handlerRef = nextHandler_++;
    handlers_.emplace(handlerRef, std::move(handler));
    return true;
}

void PortalGlobalShortcuts::removeHandler(HotKeyHandlerRef handlerRef) { handlers_.erase(handlerRef); }

std::optional<std::pair<uint, QVariantMap>> PortalGlobalShortcuts::request(const QString& method,
                                                                          const QVariantList& arguments,
                                                                          const QString& token) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);

    std::optional<std::pair<uint, QVariantMap>> answer;
    QEventLoop loop;
    pendingAnswer_ = &answer;
    pendingLoop_ = &loop;
    // The answer may come before the call's reply: listen first, on the path the
    // portal derives from our name and the token.
    bus.connect(kPortalService, path, kRequest, QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcuts, method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kQuickMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !answer) {
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        timeout.start(kAnswerMs);
        loop.exec();
    }
    bus.disconnect(kPortalService, path, kRequest, QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
    pendingAnswer_ = nullptr;
    pendingLoop_ = nullptr;
    return answer;
}

void PortalGlobalShortcuts::response(uint code, const QVariantMap& results) {
    if (!pendingAnswer_) return;
    *pendingAnswer_ = std::make_pair(code, results);
    if (pendingLoop_) pendingLoop_->quit();
}

std::optional<QVariantMap> PortalGlobalShortcuts::createSession(const QVariant& shortcuts) {
    if (!session_.isEmpty()) return QVariantMap();
    const QString token = newToken();
    // The shortcuts go with the session too: KDE Plasma 5.27's backend binds only those
    // and ignores BindShortcuts' list; newer portals drop the option. The session token
    // stays the same from launch to launch, because a portal without the caller's app
    // id names the desktop's shortcut entry after it: a fresh token each time would
    // leave one more stale entry in the user's shortcut settings per launch.
    const auto answer = request(QStringLiteral("CreateSession"),
                                {QVariantMap{{QStringLiteral("handle_token"), token},
                                             {QStringLiteral("session_handle_token"), QStringLiteral("korvani")},
                                             {QStringLiteral("shortcuts"), shortcuts}}},
                                token);
    if (!answer || answer->first != 0) return std::nullopt;
    // Older portals hand the handle as a string, newer ones as an object path.
    const QVariant handle = answer->second.value(QStringLiteral("session_handle"));
    session_ = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path() : handle.toString();
    if (session_.isEmpty()) return std::nullopt;
    QDBusConnection::sessionBus().connect(kPortalService, kPortalPath, kShortcuts, QStringLiteral("Activated"), this,
                                          SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    return answer->second;
}

HotKeyStatus PortalGlobalShortcuts::registerHotKey(const KeyCombination& combination,
                                                   HotKeyExclusivity /*exclusivity*/, HotKeyRef& ref) {
    const auto trigger = portalTrigger(combination);
    if (!trigger || !QDBusConnection::sessionBus().isConnected() || !portalOffersShortcuts())
        return HotKeyStatus::DesktopBindingNeeded;
    registerAppId();

    const QString shortcutId = QStringLiteral("capture");
    const QList<Shortcut> shortcuts = {
        {shortcutId, {{QStringLiteral("description"), QStringLiteral("截图")},
                      {QStringLiteral("preferred_trigger"), QString::fromStdString(*trigger)}}}};
    const auto created = createSession(QVariant::fromValue(shortcuts));
    if (!created) return HotKeyStatus::DesktopBindingNeeded;
    QList<Shortcut> granted = grantedShortcuts(*created);
    // Bound only when an answer lists it: a portal that could not bind it (or whose user
    // said no) leaves it out. Bound with the session already, it is not asked for again:
    // Plasma 5.27 opens its shortcut settings at every BindShortcuts.
    if (!lists(granted, shortcutId)) {
        const QString token = newToken();
        const auto answer = request(QStringLiteral("BindShortcuts"),
                                    {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts),
                                     QString(), QVariantMap{{QStringLiteral("handle_token"), token}}},
                                    token);
        if (!answer || answer->first != 0) return HotKeyStatus::DesktopBindingNeeded;
        granted = grantedShortcuts(answer->second);
    }
    if (!lists(granted, shortcutId)) return HotKeyStatus::DesktopBindingNeeded;
    bound_[shortcutId] = combination;
    ref = nextRef_++;
    return HotKeyStatus::Registered;
}

void PortalGlobalShortcuts::unregisterHotKey(HotKeyRef /*ref*/) { bound_.clear(); }

void PortalGlobalShortcuts::activated(const QDBusObjectPath& session, const QString& shortcut, qulonglong /*timestamp*/,
                                      const QVariantMap& /*options*/) {
    if (session.path() != session_) return;
    const auto found = bound_.find(shortcut);
    if (found == bound_.end()) return;
    const HotKeyEvent event{found->second};
    // A copy: a handler may remove itself.
    const auto handlers = handlers_;
    for (const auto& [ref, handler] : handlers)
        if (handler(event) == HotKeyHandling::Handled) return;
}

}  // namespace korvani::wayland
