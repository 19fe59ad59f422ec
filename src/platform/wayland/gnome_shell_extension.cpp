/*
 * Talks over the session bus to an extension running inside GNOME Shell: window list, keeping a
 * window above, pictures of areas and one shortcut. Short questions go through call() and block; a
 * capture is asynchronous. For it, captureWithShell hands over one memory file per area, the reply
 * gives the lengths of the PNG pieces in each, and readPicture maps a file for
 * pictureFromShellPieces to decode into one image. Shortcut presses arrive as a bus signal and are
 * passed to the installed handlers.
 */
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

#include <spng.h>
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
// Bounds the width and the summed height of a picture, so its pixels take at most 16384 × 16384 ×
// 4 bytes, 1 GiB, and both sides fit the int that QImage takes.
constexpr int kLargestSide = 16384;

struct ShellArea {
    int x = 0, y = 0, width = 0, height = 0;
};
using PieceSizes = QList<QList<uint>>;  // per area, its PNG pieces' lengths

}  // namespace
}  // namespace korvani::wayland

// The macro specializes a Qt template, so it has to stand outside our namespace and ahead of the
// first use of the type in a QVariant; hence the namespace closed above and reopened below.
Q_DECLARE_METATYPE(korvani::wayland::ShellArea)

namespace korvani::wayland {

namespace {

// The area travels as one structure of four ints, (iiii). The order of the fields is the wire
// format, so it must stay the same here and in operator>>.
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

// QtDBus can only marshal these types once they are registered, so this must run before a message
// carrying them is sent. The static makes later calls cost nothing.
void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<ShellArea>();
        qDBusRegisterMetaType<QList<ShellArea>>();
        qDBusRegisterMetaType<PieceSizes>();
        qDBusRegisterMetaType<QList<QDBusUnixFileDescriptor>>();
        return true;
    }();
    (void)registered;
}

// Holds up the calling thread until the reply or the time limit. Running out of time yields an
// error message, which answered() turns down.
QDBusMessage call(const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, kQuickMs);
}

// Callers read constFirst() after this check, which must therefore also rule out a reply without
// arguments.
bool answered(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}

struct SpngFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Decoder = std::unique_ptr<spng_ctx, SpngFree>;

// Decodes one piece into `rows` (its width times height words) as 0xffRRGGBB.
bool decodePiece(spng_ctx* piece, std::uint32_t width, std::uint32_t height, uchar* rows) {
    const std::size_t size = std::size_t(width) * height * 4;
    // RGBA8 gives four bytes a pixel whatever colour type the PNG itself has, so the size is known
    // beforehand and the loop below can step by four.
    if (spng_decode_image(piece, rows, size, SPNG_FMT_RGBA8, 0) != 0) return false;
    // R, G, B, A in memory is 0xAABBGGRR read as a word: red and blue trade places.
    for (std::size_t at = 0; at < size; at += 4) {
        std::uint32_t pixel;
        std::memcpy(&pixel, rows + at, 4);
        // Bytes 11 22 33 FF read as 0xFF332211: 0x11 moves up to bits 16 to 23, 0x22 stays, 0x33
        // comes down, giving 0xFF112233. The alpha is set to ff whatever the piece held.
        pixel = 0xff000000u | (pixel & 0xff) << 16 | (pixel & 0xff00) | (pixel >> 16 & 0xff);
        std::memcpy(rows + at, &pixel, 4);
    }
    return true;
}

// The picture written into `file`, which the shell has filled and closed its copy of.
std::optional<QImage> readPicture(const Descriptor& file, const std::vector<std::size_t>& pieceSizes) {
    struct stat st {};
    // An empty file stops here, since mmap refuses a length of zero.
    if (::fstat(file.get(), &st) != 0 || st.st_size <= 0) return std::nullopt;
    void* mapped = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (mapped == MAP_FAILED) return std::nullopt;
    // fromRawData copies nothing, so the mapping must last until decoding is over. It does: the
    // decoding threads have finished when this call returns, and the image owns its pixels.
    auto picture = pictureFromShellPieces(
        QByteArray::fromRawData(static_cast<const char*>(mapped), qsizetype(st.st_size)), pieceSizes);
    ::munmap(mapped, std::size_t(st.st_size));
    return picture;
}

}  // namespace

std::vector<ShellWindow> parseShellWindows(const QByteArray& json) {
    std::vector<ShellWindow> out;
    // JSON that does not parse, or that is no array at the top, gives an empty array here and so
    // no windows.
    for (const QJsonValue& v : QJsonDocument::fromJson(json).array()) {
        const QJsonObject o = v.toObject();
        ShellWindow w;
        w.frame = QRect(o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(),
                        o.value(QStringLiteral("width")).toInt(), o.value(QStringLiteral("height")).toInt());
        // Missing or non-numeric sizes read as 0, so an entry without a usable width and height is
        // dropped here.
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

// Works in two passes: the first reads only the pieces' headers, checks them and adds up the
// heights; the second decodes into one image of the full size. Pieces lie end to end in the file
// and stack downwards: heights of 400, 400 and 280 start at rows 0, 400 and 800 of a picture 1080
// high.
std::optional<QImage> pictureFromShellPieces(const QByteArray& file, const std::vector<std::size_t>& pieceSizes) {
    struct Piece {
        Decoder decoder;
        std::uint32_t height = 0;
    };
    std::vector<Piece> pieces;
    std::uint32_t width = 0, height = 0;
    std::size_t at = 0;
    for (const std::size_t size : pieceSizes) {
        // `at` never passes the file's size, so the subtraction cannot wrap, as `at + size` could.
        // With 100 bytes and `at` at 60, a size of 40 passes and 41 does not.
        if (size == 0 || size > std::size_t(file.size()) - at) return std::nullopt;
        // The checksums would only say the memory file is as the shell wrote it, which
        // it is; a sixth of the decoding goes to them.
        Decoder decoder(spng_ctx_new(SPNG_CTX_IGNORE_ADLER32));
        spng_ihdr ihdr{};
        // The decoder reads straight from this buffer without a copy, so `file` must stay valid
        // until the second pass is done.
        if (!decoder || spng_set_crc_action(decoder.get(), SPNG_CRC_USE, SPNG_CRC_USE) != 0 ||
            spng_set_png_buffer(decoder.get(), file.constData() + at, size) != 0 ||
            spng_get_ihdr(decoder.get(), &ihdr) != 0)
            return std::nullopt;
        // All pieces share one width because they share the image's row length. The height so far
        // never exceeds kLargestSide, so the subtraction stays at zero or above.
        if (ihdr.width == 0 || (width != 0 && ihdr.width != width) || ihdr.width > kLargestSide ||
            ihdr.height > std::uint32_t(kLargestSide) - height)
            return std::nullopt;
        width = ihdr.width;
        height += ihdr.height;
        pieces.push_back({std::move(decoder), ihdr.height});
        at += size;
    }
    if (pieces.empty() || height == 0) return std::nullopt;
    QImage picture(int(width), int(height), QImage::Format_RGB32);
    // The image is null when its memory could not be had. Pieces are written as one packed run of
    // width × 4 bytes a row, so padded rows would skew them.
    if (picture.isNull() || picture.bytesPerLine() != qsizetype(width) * 4) return std::nullopt;
    // Taken once, before any thread starts: bits() may detach the image, and the threads then work
    // on the bare pointer.
    uchar* rows = picture.bits();
    std::vector<std::future<bool>> decoding;
    std::uint32_t top = 0;
    // Each piece after the first gets a thread, and the first is decoded on this one. No lock is
    // needed, as each has its own decoder and its own band of rows.
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        top += pieces[i - 1].height;
        decoding.push_back(std::async(std::launch::async, decodePiece, pieces[i].decoder.get(), width,
                                      pieces[i].height, rows + std::size_t(top) * width * 4));
    }
    bool complete = decodePiece(pieces[0].decoder.get(), width, pieces[0].height, rows);
    // get() stands left of the && so that it runs even after a failure: every thread is waited for
    // and its result collected.
    for (auto& piece : decoding) complete = piece.get() && complete;
    if (!complete) return std::nullopt;
    return picture;
}

bool gnomeShellExtensionServes() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kService)) return false;
    const QDBusMessage reply = call(QStringLiteral("Windows"));
    // Only a refusal is explained on stderr; an absent service or another error just returns
    // false.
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
    // None means the shell did not answer, which differs from an empty list, an answer without
    // windows.
    if (!answered(reply)) return std::nullopt;
    return parseShellWindows(reply.arguments().constFirst().toString().toUtf8());
}

bool keepAbove(const QString& title) {
    const QDBusMessage reply = call(QStringLiteral("KeepAbove"), {title});
    return answered(reply) && reply.arguments().constFirst().toBool();
}

// The handler runs later in the thread of `context`, or at once, before this returns, when a
// memory file cannot be made. If `context` is destroyed first, the handler is not called.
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
        // QDBusUnixFileDescriptor duplicates the descriptor, so ours can move into `files` and
        // stay open. Both refer to the same memory, which is how the shell's writing can be read
        // here.
        descriptors.push_back(QDBusUnixFileDescriptor(file.get()));
        files->push_back(std::move(file));
        asked.push_back({area.x(), area.y(), area.width(), area.height()});
    }
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Capture"));
    message << QVariant::fromValue(asked) << QVariant::fromValue(descriptors);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, timeoutMs));
    // Tied to the watcher and not to `context`, so the watcher is freed even when `context` has
    // gone before the answer.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [files, handler = std::move(handler)](QDBusPendingCallWatcher* done) {
                         const QDBusPendingReply<PieceSizes> reply = *done;
                         const QString error = reply.isError() ? reply.error().name() : QString();
                         // An answer of another form is an extension of another version:
                         // the shell keeps the one it read at login until the next.
                         if (error == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
                             error == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner") ||
                             (reply.isError() && reply.error().type() == QDBusError::InvalidSignature))
                             return handler(ShellOutcome::Gone, {});
                         // One list of lengths is due per area; the equal counts keep sizes.at()
                         // below in range.
                         if (reply.isError() || reply.value().size() != qsizetype(files->size()))
                             return handler(ShellOutcome::Failed, {});
                         // One thread per monitor, and one per piece: the decoding holds up the overlays.
                         const PieceSizes sizes = reply.value();
                         std::vector<std::future<std::optional<QImage>>> reading;
                         for (std::size_t i = 0; i < files->size(); ++i) {
                             const QList<uint>& piece = sizes.at(qsizetype(i));
                             std::vector<std::size_t> pieces(piece.begin(), piece.end());
                             // Sharing `files` keeps the descriptors open for as long as a thread
                             // still reads them.
                             reading.push_back(std::async(std::launch::async, [files, i, pieces = std::move(pieces)] {
                                 return readPicture((*files)[i], pieces);
                             }));
                         }
                         std::vector<QImage> pictures;
                         bool complete = true;
                         // Futures are collected in the order of the areas. A failed one is
                         // skipped, so pictures match areas by index only when the outcome is
                         // Pictures; with Failed the list may be shorter.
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
    // BindShortcut carries no combination, so only Ctrl+Shift+A is accepted; any other is left to
    // the desktop's settings.
    if (combination != KeyCombination{Key::A, Modifiers::Ctrl | Modifiers::Shift})
        return HotKeyStatus::DesktopBindingNeeded;
    // Listening first: a press may follow the binding at once.
    QDBusConnection::sessionBus().connect(kService, kPath, kInterface, QStringLiteral("ShortcutPressed"), this,
                                          SLOT(pressed()));
    const QDBusMessage reply = call(QStringLiteral("BindShortcut"));
    if (!answered(reply) || !reply.arguments().constFirst().toBool()) {
        // Takes back the listening, so a refused binding leaves no slot connected.
        QDBusConnection::sessionBus().disconnect(kService, kPath, kInterface, QStringLiteral("ShortcutPressed"), this,
                                                 SLOT(pressed()));
        return HotKeyStatus::DesktopBindingNeeded;
    }
    bound_ = combination;
    // There is a single binding, so the reference is constant and unregisterHotKey can ignore the
    // one it gets.
    ref = 1;
    return HotKeyStatus::Registered;
}

// Presses that still arrive after this stop at the first check in pressed().
void ShellExtensionHotKeys::unregisterHotKey(HotKeyRef /*ref*/) { bound_.reset(); }

void ShellExtensionHotKeys::pressed() {
    if (!bound_) return;
    const HotKeyEvent event{*bound_};
    // A copy: a handler may remove itself.
    const auto handlers = handlers_;
    // Handlers are asked in turn, and the first to answer Handled keeps the press from the rest.
    for (const auto& [ref, handler] : handlers)
        if (handler(event) == HotKeyHandling::Handled) return;
}

}  // namespace korvani::wayland
