#include "platform/qt/qt_platform.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QSessionManager>
#include <QTranslator>

#include <xcb/xcb.h>

#include <cstdlib>

#include "platform/qt/qt_application.h"
#include "platform/qt/qt_capture.h"
#include "platform/qt/qt_displays.h"
#include "platform/qt/qt_hotkeys.h"
#include "platform/qt/qt_services.h"
#include "platform/qt/qt_tray.h"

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
    auto* translator = new QTranslator(app);
    if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;  // without them Qt's English texts stay
}

QApplication* startApplication(int& argc, char** argv) {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
    auto* app = new QApplication(argc, argv);
    // One id for the desktop: the desktop file's name is the Wayland app id (and
    // _KDE_NET_WM_DESKTOP_FILE), the application name the class half of WM_CLASS,
    // which the desktop file's StartupWMClass names.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.korvani.Korvani"));
    QCoreApplication::setApplicationName(QStringLiteral("org.korvani.Korvani"));
    // Starting at login is the autostart entry's job. A session manager restoring the
    // program as well would start a second one, and a second start opens a capture.
    QObject::connect(app, &QGuiApplication::saveStateRequest, app,
                     [](QSessionManager& manager) { manager.setRestartHint(QSessionManager::RestartNever); });
    preferCJKFont();
    installChineseQtTexts(app);
    return app;
}

class QtPlatformImpl final : public QtPlatform {
public:
    QtPlatformImpl(int& argc, char** argv)
        : app_(startApplication(argc, argv)),
          toolkit_(createToolkit()),
          graphics_(createGraphics()),
          platform_{application_, displays_, capture_,  pasteboard_, dialogs_,   defaults_,
                    files_,       scheduler_, hotKeys_, statusBar_,  *toolkit_, *graphics_} {}

    Platform& platform() override { return platform_; }
    bool handOffToRunningInstance() override { return application_.handOffToRunningInstance(); }
    void setAsyncCaptureSupported(bool supported) override { capture_.setAsyncCaptureSupported(supported); }

private:
    // The QApplication is made first and kept to the end of the process: widgets
    // and Qt's own globals may still refer to it while statics are torn down.
    QApplication* app_;
    QtApplication application_;
    QtDisplays displays_;
    QtPasteboard pasteboard_;
    QtDialogs dialogs_;
    QtUserDefaults defaults_;
    QtFiles files_;
    QtScheduler scheduler_;
    // After the scheduler, so it goes first: its worker's last answers may still post.
    QtScreenCapture capture_;
    QtHotKeys hotKeys_;
    QtStatusBar statusBar_;
    std::unique_ptr<Toolkit> toolkit_;
    std::unique_ptr<Graphics> graphics_;
    Platform platform_;
};

}  // namespace

std::unique_ptr<QtPlatform> QtPlatform::create(int& argc, char** argv, std::string& why) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        why = "no X display: set DISPLAY to a running X server";
        return nullptr;
    }
    // Qt aborts the process when it cannot open its display; ask first.
    xcb_connection_t* probe = xcb_connect(display, nullptr);
    const bool reachable = probe && !xcb_connection_has_error(probe);
    if (probe) xcb_disconnect(probe);
    if (!reachable) {
        why = std::string("cannot open X display \"") + display + "\": is the X server running and may we connect?";
        return nullptr;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return std::make_unique<QtPlatformImpl>(argc, argv);
}

}  // namespace korvani::qt
