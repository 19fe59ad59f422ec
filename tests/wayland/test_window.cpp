// A window with known content for the Wayland tier: a pattern in which neighbouring
// device pixels differ, so that a picture off by one pixel or scaled by the output's
// scale shows at once.
//
//   test_window APP_ID TITLE SEED WIDTH HEIGHT
//
// The size (logical pixels) is fixed: a floating window keeps it whatever the
// compositor proposes.
//
// Prints "painted WxH dpr=N" after each paint, and the input it gets as
// "press X Y", "release X Y", "move X Y" (logical pixels) and "key NAME".
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <cstdio>
#include <cstdlib>

namespace {

class PatternWindow : public QRasterWindow {
public:
    explicit PatternWindow(int seed) : seed_(seed) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const qreal ratio = devicePixelRatio();
        const QSize pixels = (QSizeF(size()) * ratio).toSize();
        QImage image(pixels, QImage::Format_RGB32);
        for (int y = 0; y < pixels.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < pixels.width(); ++x)
                row[x] = qRgb((x * 7 + y * 3 + seed_) & 255, (x ^ y) & 255, (x * y / 64 + seed_ * 40) & 255);
        }
        image.setDevicePixelRatio(ratio);
        QPainter(this).drawImage(0, 0, image);
        std::printf("painted %dx%d dpr=%g\n", pixels.width(), pixels.height(), ratio);
        std::fflush(stdout);
    }

    void mousePressEvent(QMouseEvent* e) override { report("press", e->position()); }
    void mouseReleaseEvent(QMouseEvent* e) override { report("release", e->position()); }
    void mouseMoveEvent(QMouseEvent* e) override { report("move", e->position()); }
    void keyPressEvent(QKeyEvent* e) override {
        std::printf("key %s\n", QKeySequence(e->key() | e->modifiers()).toString().toUtf8().constData());
        std::fflush(stdout);
    }

private:
    static void report(const char* what, QPointF at) {
        std::printf("%s %d %d\n", what, qRound(at.x()), qRound(at.y()));
        std::fflush(stdout);
    }

    int seed_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: test_window APP_ID TITLE SEED WIDTH HEIGHT\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QString::fromLocal8Bit(argv[1]));
    PatternWindow window(std::atoi(argv[3]));
    window.setTitle(QString::fromLocal8Bit(argv[2]));
    const QSize size(std::atoi(argv[4]), std::atoi(argv[5]));
    window.setMinimumSize(size);
    window.setMaximumSize(size);
    window.resize(size);
    window.show();
    return app.exec();
}
