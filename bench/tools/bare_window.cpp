// The floor for a Wayland overlay: a bare Qt window per output showing a picture it
// already holds, dimmed as korvani dims it, with nothing else to do.
//
//   korvani_bare_window [--no-commit] OUTPUT=PICTURE.ppm...
//
// Reads the pictures (binary PPMs of each output's pixels) and dims them at start,
// prints "ready", then takes commands on standard input, one a line: "show" maps one
// full-screen window per named output, "hide" unmaps them and makes new ones for the
// next show, which then paint from nothing as a new overlay does; each is answered
// with "ok" once asked of Qt. Each window answers every configure with a one-pixel repaint, as
// korvani's overlays do; --no-commit leaves that to Qt (which commits nothing for a
// configure that changes nothing it draws, and sway then waits for its timeout).
#include <QGuiApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class PictureWindow final : public QRasterWindow {
public:
    PictureWindow(QImage picture, bool commitEachConfigure)
        : picture_(std::move(picture)), commitEachConfigure_(commitEachConfigure) {}

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::WindowStateChange && commitEachConfigure_) update(QRect(0, 0, 1, 1));
        return QRasterWindow::event(e);
    }
    void paintEvent(QPaintEvent*) override {
        // At the window's own scale the picture is copied pixel for pixel.
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPointF(0, 0), picture_);
    }

private:
    QImage picture_;
    bool commitEachConfigure_;
};

// The picture dimmed as the overlay dims it: black at alpha 120 over it.
QImage dimmed(QImage picture) {
    picture = std::move(picture).convertToFormat(QImage::Format_RGB32);
    QPainter p(&picture);
    p.fillRect(picture.rect(), QColor(0, 0, 0, 120));
    return picture;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    bool commitEachConfigure = true;
    struct Output {
        QScreen* screen;
        QImage picture;
        std::unique_ptr<PictureWindow> window;
        void renew(bool commitEachConfigure) {
            window = std::make_unique<PictureWindow>(picture, commitEachConfigure);
            window->setFlag(Qt::FramelessWindowHint);
            window->setScreen(screen);
            window->setGeometry(screen->geometry());
        }
    };
    std::vector<Output> outputs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-commit") == 0) {
            commitEachConfigure = false;
            continue;
        }
        const char* eq = std::strchr(argv[i], '=');
        if (!eq) {
            std::fprintf(stderr, "usage: korvani_bare_window [--no-commit] OUTPUT=PICTURE.ppm...\n");
            return 2;
        }
        const QString output = QString::fromUtf8(argv[i], int(eq - argv[i]));
        QScreen* screen = nullptr;
        for (QScreen* s : QGuiApplication::screens())
            if (s->name() == output) screen = s;
        QImage picture(QString::fromUtf8(eq + 1));
        if (!screen || picture.isNull()) {
            std::fprintf(stderr, "no output %s or no picture %s\n", qPrintable(output), eq + 1);
            return 1;
        }
        picture = dimmed(std::move(picture));
        picture.setDevicePixelRatio(screen->devicePixelRatio());
        outputs.push_back({screen, std::move(picture), nullptr});
    }
    for (Output& o : outputs) o.renew(commitEachConfigure);
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QGuiApplication::quit();
            return;
        }
        pending.append(buffer, std::size_t(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            for (Output& o : outputs) {
                if (line == "show") {
                    o.window->showFullScreen();
                } else {
                    o.window->hide();
                    o.renew(commitEachConfigure);
                }
            }
            std::printf("ok\n");
            std::fflush(stdout);
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return QGuiApplication::exec();
}
