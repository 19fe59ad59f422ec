#include "platform/wayland/gnome_shell_extension.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>

#include "platform/descriptor.h"

namespace korvani::wayland {

namespace {

const QString kService = QStringLiteral("org.korvani.Shell");
const QString kPath = QStringLiteral("/org/korvani/Shell");
const QString kInterface = QStringLiteral("org.korvani.Shell");
// The extension answers from the shell's main loop: quick, unless the shell hangs.
constexpr int kQuickMs = 2000;
constexpr int kLargestSide = 16384;

struct ShellArea {
    int x = 0, y = 0, width = 0, height = 0;
};
struct ShellPictureSize {
    int width = 0, height = 0, stride = 0;
};

}  // namespace
}  // namespace korvani::wayland

Q_DECLARE_METATYPE(korvani::wayland::ShellArea)
Q_DECLARE_METATYPE(korvani::wayland::ShellPictureSize)

namespace korvani::wayland {

namespace {

QDBusArgument& operator<<(QDBusArgument& arg, const ShellArea& a) {
    arg.beginStructure();
    arg << a.x << a.y << a.width << a.height;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, ShellArea& a) {
    arg.beginStructure();
    arg >> a.x >> a.y >> a.width >> a.height;
    arg.endStructure();
    return arg;
}
QDBusArgument& operator<<(QDBusArgument& arg, const ShellPictureSize& s) {
    arg.beginStructure();
    arg << s.width << s.height << s.stride;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, ShellPictureSize& s) {
    arg.beginStructure();
    arg >> s.width >> s.height >> s.stride;
    arg.endStructure();
    return arg;
}

void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<ShellArea>();
        qDBusRegisterMetaType<QList<ShellArea>>();
        qDBusRegisterMetaType<ShellPictureSize>();
        qDBusRegisterMetaType<QList<ShellPictureSize>>();
        qDBusRegisterMetaType<QList<QDBusUnixFileDescriptor>>();
        return true;
    }();
    (void)registered;
}

QDBusMessage call(const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, kQuickMs);
}

bool answered(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}

// The picture written into `file`, which the shell has filled and closed its copy of.
std::optional<QImage> readPicture(const Descriptor& file, const ShellPictureSize& size) {
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || st.st_size <= 0) return std::nullopt;
    void* mapped = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (mapped == MAP_FAILED) return std::nullopt;
    auto picture = pictureFromShellPixels(QByteArray::fromRawData(static_cast<const char*>(mapped), qsizetype(st.st_size)),
                                          size.width, size.height, size.stride);
    ::munmap(mapped, std::size_t(st.st_size));
    return picture;
}

}  // namespace

std::vector<ShellWindow> parseShellWindows(const QByteArray& json) {
    std::vector<ShellWindow> out;
    for (const QJsonValue& v : QJsonDocument::fromJson(json).array()) {
        const QJsonObject o = v.toObject();
        ShellWindow w;
        w.frame = QRect(o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(),
                        o.value(QStringLiteral("width")).toInt(), o.value(QStringLiteral("height")).toInt());
        if (w.frame.isEmpty()) continue;
        w.monitor = o.value(QStringLiteral("monitor")).toInt(-1);
        w.appId = o.value(QStringLiteral("appId")).toString();
        w.title = o.value(QStringLiteral("title")).toString();
        w.pid = std::int64_t(o.value(QStringLiteral("pid")).toDouble());
        w.focused = o.value(QStringLiteral("focused")).toBool();
        out.push_back(std::move(w));
    }
    return out;
}

std::optional<QImage> pictureFromShellPixels(const QByteArray& pixels, int width, int height, int stride) {
    if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide || stride < width * 4)
        return std::nullopt;
    // The last row may stop at the picture's edge.
    if (pixels.size() < qsizetype(stride) * (height - 1) + qsizetype(width) * 4) return std::nullopt;
    // The shell's pixels are opaque: the alpha byte is dropped, and the copy is ours.
    const QImage rows(reinterpret_cast<const uchar*>(pixels.constData()), width, height, stride, QImage::Format_RGBX8888);
    QImage picture = rows.convertToFormat(QImage::Format_RGB32);
    if (picture.isNull()) return std::nullopt;
    return picture;
}

bool gnomeShellExtensionServes() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kService)) return false;
    const QDBusMessage reply = call(QStringLiteral("Windows"));
    if (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == kInterface + QStringLiteral(".Error.Refused")) {
        std::error_code ignored;  // without the path the line still says what happened
        const std::string self = std::filesystem::read_symlink("/proc/self/exe", ignored).string();
        std::fprintf(stderr,
                     "korvani: the GNOME Shell extension korvani@korvani.org serves only the korvani installed with it, "
                     "not %s; the desktop portal takes the pictures\n",
                     self.c_str());
        return false;
    }
    return answered(reply);
}

std::optional<std::vector<ShellWindow>> shellWindows() {
    const QDBusMessage reply = call(QStringLiteral("Windows"));
    if (!answered(reply)) return std::nullopt;
    return parseShellWindows(reply.arguments().constFirst().toString().toUtf8());
}

bool keepAbove(const QString& title) {
    const QDBusMessage reply = call(QStringLiteral("KeepAbove"), {title});
    return answered(reply) && reply.arguments().constFirst().toBool();
}

void captureWithShell(const std::vector<QRect>& areas, int timeoutMs, QObject* context, ShellPicturesHandler handler) {
    registerTypes();
    auto files = std::make_shared<std::vector<Descriptor>>();
    QList<ShellArea> asked;
    QList<QDBusUnixFileDescriptor> descriptors;
    for (const QRect& area : areas) {
        // A memory file per monitor: the shell writes at memory speed into something
        // no one else can open.
        Descriptor file{::memfd_create("korvani-shell", MFD_CLOEXEC)};
        if (!file) return handler(ShellOutcome::Failed, {});
        descriptors.push_back(QDBusUnixFileDescriptor(file.get()));
        files->push_back(std::move(file));
        asked.push_back({area.x(), area.y(), area.width(), area.height()});
    }
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Capture"));
    message << QVariant::fromValue(asked) << QVariant::fromValue(descriptors);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, timeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [files, handler = std::move(handler)](QDBusPendingCallWatcher* done) {
                         const QDBusPendingReply<QList<ShellPictureSize>> reply = *done;
                         const QString error = reply.isError() ? reply.error().name() : QString();
                         if (error == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
                             error == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"))
                             return handler(ShellOutcome::Gone, {});
                         if (reply.isError() || reply.value().size() != qsizetype(files->size()))
                             return handler(ShellOutcome::Failed, {});
                         // One thread per monitor: the conversions hold up the overlays.
                         const QList<ShellPictureSize> sizes = reply.value();
                         std::vector<std::future<std::optional<QImage>>> reading;
                         for (std::size_t i = 0; i < files->size(); ++i)
                             reading.push_back(std::async(std::launch::async, [files, sizes, i] {
                                 return readPicture((*files)[i], sizes.at(qsizetype(i)));
                             }));
                         std::vector<QImage> pictures;
                         bool complete = true;
                         for (auto& picture : reading) {
                             auto read = picture.get();
                             if (read) pictures.push_back(std::move(*read));
                             complete = complete && read.has_value();
                         }
                         handler(complete ? ShellOutcome::Pictures : ShellOutcome::Failed, std::move(pictures));
                     });
}

bool ShellExtensionHotKeys::installHandler(HotKeyHandler handler, HotKeyHandlerRef& handlerRef) {
    handlerRef = nextHandler_++;
    handlers_.emplace(handlerRef, std::move(handler));
    return true;
}

void ShellExtensionHotKeys::removeHandler(HotKeyHandlerRef handlerRef) { handlers_.erase(handlerRef); }

HotKeyStatus ShellExtensionHotKeys::registerHotKey(const KeyCombination& combination, HotKeyExclusivity /*exclusivity*/,
                                                   HotKeyRef& ref) {
    if (combination != KeyCombination{Key::A, Modifiers::Ctrl | Modifiers::Shift})
        return HotKeyStatus::DesktopBindingNeeded;
    // Listening first: a press may follow the binding at once.
    QDBusConnection::sessionBus().connect(kService, kPath, kInterface, QStringLiteral("ShortcutPressed"), this,
                                          SLOT(pressed()));
    const QDBusMessage reply = call(QStringLiteral("BindShortcut"));
    if (!answered(reply) || !reply.arguments().constFirst().toBool()) {
        QDBusConnection::sessionBus().disconnect(kService, kPath, kInterface, QStringLiteral("ShortcutPressed"), this,
                                                 SLOT(pressed()));
        return HotKeyStatus::DesktopBindingNeeded;
    }
    bound_ = combination;
    ref = 1;
    return HotKeyStatus::Registered;
}

void ShellExtensionHotKeys::unregisterHotKey(HotKeyRef /*ref*/) { bound_.reset(); }

void ShellExtensionHotKeys::pressed() {
    if (!bound_) return;
    const HotKeyEvent event{*bound_};
    // A copy: a handler may remove itself.
    const auto handlers = handlers_;
    for (const auto& [ref, handler] : handlers)
        if (handler(event) == HotKeyHandling::Handled) return;
}

}  // namespace korvani::wayland
