#include "platform/wayland/picture_beneath.h"

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <sys/mman.h>
#include <wayland-client.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/descriptor.h"
#include "platform/qt/qt_window_system.h"
#include "platform/wayland/picture_files.h"
#include "viewporter-client-protocol.h"

namespace korvani::wayland {

namespace {

// What the compositor offers on Qt's own connection (a subsurface must live on the
// connection of its parent), bound on a queue of ours that Qt never dispatches: none
// of these objects has an event we need.
struct Globals {
    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    wl_compositor* compositor = nullptr;
    wl_subcompositor* subcompositor = nullptr;
    wl_shm* shm = nullptr;
    wp_viewporter* viewporter = nullptr;

    [[nodiscard]] bool complete() const { return compositor && subcompositor && shm && viewporter; }
};

void announced(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t /*version*/) {
    auto& g = *static_cast<Globals*>(data);
    const std::string_view offered(interface);
    const auto bind = [&](const wl_interface& wanted) { return wl_registry_bind(registry, name, &wanted, 1); };
    if (offered == wl_compositor_interface.name && !g.compositor)
        g.compositor = static_cast<wl_compositor*>(bind(wl_compositor_interface));
    else if (offered == wl_subcompositor_interface.name && !g.subcompositor)
        g.subcompositor = static_cast<wl_subcompositor*>(bind(wl_subcompositor_interface));
    else if (offered == wl_shm_interface.name && !g.shm)
        g.shm = static_cast<wl_shm*>(bind(wl_shm_interface));
    else if (offered == wp_viewporter_interface.name && !g.viewporter)
        g.viewporter = static_cast<wp_viewporter*>(bind(wp_viewporter_interface));
}

void withdrawn(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

constexpr wl_registry_listener kRegistryListener{announced, withdrawn};

QPlatformNativeInterface* qtNative() {
    if (QGuiApplication::platformName() != QLatin1String("wayland")) return nullptr;
    return QGuiApplication::platformNativeInterface();
}

// Bound once, on the first overlay that needs them; null where Qt is not on Wayland
// or the compositor lacks one of them (sway 1.7 and KWin 5.27 offer all).
const Globals* globals() {
    static Globals g;
    static bool asked = false;
    if (!asked) {
        asked = true;
        QPlatformNativeInterface* native = qtNative();
        g.display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
        if (g.display) {
            g.queue = wl_display_create_queue(g.display);
            auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(g.display));
            wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), g.queue);
            wl_registry* registry = wl_display_get_registry(wrapper);
            wl_proxy_wrapper_destroy(wrapper);
            wl_registry_add_listener(registry, &kRegistryListener, &g);
            wl_display_roundtrip_queue(g.display, g.queue);
            wl_registry_destroy(registry);
        }
    }
    return g.complete() ? &g : nullptr;
}

// One overlay's picture beneath it: a child of the overlay's widget, gone with it, its
// Wayland objects released as soon as the overlay hides (Qt then drops the surface it
// hangs from).
class Beneath final : public QObject {
public:
    Beneath(QWidget& window, wl_surface* parent, const QImage* picture)
        : QObject(&window), parent_(parent), picture_(picture) {
        window.installEventFilter(this);
    }
    ~Beneath() override { release(); }
    Beneath(const Beneath&) = delete;
    Beneath& operator=(const Beneath&) = delete;

    // Shows `picture` (opaque, 32 bits a pixel) stretched over `logical`; false when
    // the compositor's memory could not be had.
    bool show(const Globals& g, const QImage& picture, QSize logical);
    [[nodiscard]] bool shown() const { return surface_ != nullptr; }
    [[nodiscard]] bool serves(const wl_surface* parent, const QImage* picture) const {
        return shown() && parent == parent_ && picture == picture_;
    }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Hide) {
            release();
            deleteLater();
        }
        return false;
    }

private:
    void release();

    wl_surface* parent_;        // Qt's, of the overlay
    const QImage* picture_;     // the image view's, which this one shows
    const Globals* globals_ = nullptr;
    wl_surface* surface_ = nullptr;
    wl_subsurface* subsurface_ = nullptr;
    wp_viewport* viewport_ = nullptr;
    wl_buffer* buffer_ = nullptr;
};

// The picture's pixels in a memory file for the compositor to read: the file they
// already lie in where the capture made one, else a copy in a new one. Nothing of a
// copy stays mapped here; the file goes with the compositor's last reference to it.
std::optional<PictureFile> fileFor(const QImage& picture) {
    const auto bytes = std::size_t(picture.sizeInBytes());
    if (auto shared = pictureFileOf(picture.constBits(), bytes)) return shared;
    Descriptor file{::memfd_create("korvani-picture", MFD_CLOEXEC)};
    if (!file || ::ftruncate(file.get(), off_t(bytes)) != 0) return std::nullopt;
    void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
    if (at == MAP_FAILED) return std::nullopt;
    std::memcpy(at, picture.constBits(), bytes);
    ::munmap(at, bytes);
    return PictureFile{std::move(file), bytes, 0};
}

bool Beneath::show(const Globals& g, const QImage& picture, QSize logical) {
    const std::optional<PictureFile> pixels = fileFor(picture);
    if (!pixels) return false;
    globals_ = &g;
    // The descriptor is copied as the request is written; ours closes with `pixels`.
    wl_shm_pool* pool = wl_shm_create_pool(g.shm, pixels->file.get(), std::int32_t(pixels->size));
    buffer_ = wl_shm_pool_create_buffer(pool, std::int32_t(pixels->offset), picture.width(), picture.height(),
                                        std::int32_t(picture.bytesPerLine()), WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    surface_ = wl_compositor_create_surface(g.compositor);
    // The pointer and keys stay with the overlay above it.
    wl_region* none = wl_compositor_create_region(g.compositor);
    wl_surface_set_input_region(surface_, none);
    wl_region_destroy(none);
    subsurface_ = wl_subcompositor_get_subsurface(g.subcompositor, surface_, parent_);
    wl_subsurface_set_position(subsurface_, 0, 0);
    wl_subsurface_place_below(subsurface_, parent_);
    viewport_ = wp_viewporter_get_viewport(g.viewporter, surface_);
    wp_viewport_set_destination(viewport_, logical.width(), logical.height());
    wl_surface_attach(surface_, buffer_, 0, 0);
    wl_surface_damage(surface_, 0, 0, logical.width(), logical.height());
    // Synchronised with the overlay: the picture appears with Qt's next frame of it.
    wl_surface_commit(surface_);
    wl_display_flush(g.display);
    return true;
}

void Beneath::release() {
    if (!surface_) return;
    wp_viewport_destroy(viewport_);
    wl_subsurface_destroy(subsurface_);
    wl_surface_destroy(surface_);
    wl_buffer_destroy(buffer_);
    surface_ = nullptr;
    // What the compositor answered these objects is dropped with them.
    wl_display_flush(globals_->display);
    wl_display_dispatch_queue_pending(globals_->display, globals_->queue);
}

Beneath* beneathOf(const QWidget& window) {
    for (QObject* child : window.children())
        if (auto* beneath = dynamic_cast<Beneath*>(child)) return beneath;
    return nullptr;
}

}  // namespace

void placePictureBeneath(QWidget& window) {
    const QImage* picture = qt::pictureCovering(window);
    QWindow* handle = window.windowHandle();
    QScreen* screen = window.screen();
    if (!picture || !handle || !screen) return;
    // Where Qt draws the picture one pixel per device pixel, as at every whole scale,
    // it stays Qt's to draw.
    const QSize logical = screen->geometry().size();
    if (picture->size() == logical * screen->devicePixelRatio()) return;
    QPlatformNativeInterface* native = qtNative();
    auto* parent = native ? static_cast<wl_surface*>(native->nativeResourceForWindow("surface", handle)) : nullptr;
    const Globals* g = parent ? globals() : nullptr;
    if (!g) return;
    Beneath* old = beneathOf(window);
    if (old && old->serves(parent, picture)) return;
    delete old;
    const QImage opaque = picture->format() == QImage::Format_RGB32 ? *picture : picture->convertToFormat(QImage::Format_RGB32);
    auto beneath = std::make_unique<Beneath>(window, parent, picture);
    if (!beneath->show(*g, opaque, logical)) return;
    static_cast<void>(beneath.release());  // the window's child from here
    // Qt's next frame leaves the picture's part clear, and brings ours with it.
    window.update();
}

bool hasPictureBeneath(const QWidget& window) {
    const Beneath* beneath = beneathOf(window);
    return beneath && beneath->shown();
}

}  // namespace korvani::wayland
