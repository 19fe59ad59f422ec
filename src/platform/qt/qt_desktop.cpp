#include "platform/qt/qt_desktop.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QSessionManager>
#include <QTranslator>
#include <malloc.h>

#include "platform/qt/qt_application.h"
#include "platform/qt/qt_runtime.h"
#include "platform/qt/qt_displays.h"
#include "platform/qt/qt_services.h"
#include "platform/qt/qt_tray.h"
#include "platform/qt/qt_window_system.h"
#include "platform/tesseract/tesseract_recognizer.h"

namespace korvani::qt {

namespace {

// Chinese texts need a CJK face; name one as the fallback of the default font so
// no menu or dialog shows boxes, whatever the font configuration prefers.
void preferCJKFont() {
    static const QStringList kCJK = {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                                     QStringLiteral("WenQuanYi Zen Hei")};
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : kCJK) {
        if (!installed.contains(family)) continue;
        QFont font = QApplication::font();
        font.setFamilies({font.family(), family});
        QApplication::setFont(font);
        return;
    }
}

// The interface is Chinese whatever the locale, so Qt's own texts (the save dialog's
// labels, a text field's context menu) are too, when the translations are installed.
void installChineseQtTexts(QApplication* app) {
    // Qt's own formatting (the file types, sizes in the save dialog) follows the default locale.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto* translator = new QTranslator(app);
    if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;  // without them Qt's English texts stay
}

// None when the process already has its application object (it then stays its maker's).
std::unique_ptr<QApplication> startApplication(int& argc, char** argv) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    // Large buffers made on background threads (a PNG encoded ahead) are freed on the
    // main thread into the heap of the thread that made them, and malloc_trim gives
    // back only the top of the main heap: a thread's heap would keep them through
    // idle. With one heap for all threads, the idle release reaches everything. Set
    // before Qt starts its threads.
    ::mallopt(M_ARENA_MAX, 1);
    auto app = std::make_unique<QApplication>(argc, argv);
    // One id for the desktop: the desktop file's name is the Wayland app id. On X11
    // Qt 6.4 publishes no desktop file name, so the application name carries the id
    // as the class half of WM_CLASS, which the desktop file's StartupWMClass names.
    // Elsewhere the name is free to be the program's own, which a tray host shows
    // as its item's title.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.korvani.Korvani"));
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    QCoreApplication::setApplicationName(x11 ? QStringLiteral("org.korvani.Korvani") : QStringLiteral("Korvani"));
    // Starting at login is the autostart entry's job. A session manager restoring the
    // program as well would start a second one, and a second start opens a capture.
    QObject::connect(app.get(), &QGuiApplication::saveStateRequest, app.get(),
                     [](QSessionManager& manager) { manager.setRestartHint(QSessionManager::RestartNever); });
    preferCJKFont();
    installChineseQtTexts(app.get());
    return app;
}

class QtDesktop final : public Desktop {
public:
    // `makeBackend` runs once the GUI runtime is up, since the backend's pieces
    // talk to the window system through it.
    QtDesktop(int& argc, char** argv, BackendMaker makeBackend)
        : app_(startApplication(argc, argv)),
          backend_(makeBackend()),
          toolkit_(createToolkit()),
          graphics_(createGraphics()),
          platform_{application_, displays_,          *backend_.capture, pasteboard_, dialogs_,   defaults_,
                    files_,       scheduler_,         *backend_.hotKeys, statusBar_,  *toolkit_, *graphics_,
                    *textRecognizer_} {
        installWindowSystem(backend_.windows.get());
        // Overlays the compositor hid can be neither seen nor cancelled: as when the
        // displays change, the capture ends.
        backend_.windows->setOverlaysHidden([this] { application_.screensChanged(); });
    }
    ~QtDesktop() override { installWindowSystem(nullptr); }

    Platform& platform() override { return platform_; }
    void setAsyncCaptureSupported(bool supported) override { backend_.capture->setAsyncCaptureSupported(supported); }

private:
    // Made first and destroyed last, after every service and widget of ours: its
    // destruction is what hands what we copied over to a clipboard manager, so it
    // must happen at every orderly end, not be left to the process's exit.
    std::unique_ptr<QApplication> app_;
    // Before the scheduler, so it outlasts the background work still reading with it.
    std::unique_ptr<TextRecognizer> textRecognizer_ = tesseract::createTesseractRecognizer();
    QtApplication application_;
    QtDisplays displays_;
    QtPasteboard pasteboard_;
    QtDialogs dialogs_;
    QtUserDefaults defaults_;
    QtFiles files_;
    QtScheduler scheduler_;
    QtStatusBar statusBar_;
    // After the scheduler, so it goes first: the capture worker's last answers may
    // still post.
    WindowSystemBackend backend_;
    std::unique_ptr<Toolkit> toolkit_;
    std::unique_ptr<Graphics> graphics_;
    Platform platform_;
};

}  // namespace

std::unique_ptr<Desktop> startDesktop(int& argc, char** argv, BackendMaker makeBackend) {
    return std::make_unique<QtDesktop>(argc, argv, makeBackend);
}

}  // namespace korvani::qt
