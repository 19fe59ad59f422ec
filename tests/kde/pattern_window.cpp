// A plain window full of a pattern no two places share, so a picture shifted,
// scaled or taken of the wrong output shows. Stays until killed.
//   pattern_window APP_ID WIDTH HEIGHT SEED [TITLE]
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>

#include <cstdlib>

namespace {

class PatternWindow final : public QRasterWindow {
public:
    explicit PatternWindow(int seed) : seed_(seed) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int w = width(), h = height();
        for (int y = 0; y < h; y += 8)
            for (int x = 0; x < w; x += 8)
                p.fillRect(x, y, 8, 8, QColor((x * 255 / w + seed_ * 40) % 256, (y * 255 / h) % 256,
                                              ((x / 8 + y / 8) * 37 + seed_ * 91) % 256));
    }

private:
    int seed_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) return 2;
    QGuiApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QString::fromLocal8Bit(argv[1]));
    PatternWindow window(std::atoi(argv[4]));
    window.setTitle(QString::fromLocal8Bit(argv[argc == 6 ? 5 : 1]));
    window.resize(std::atoi(argv[2]), std::atoi(argv[3]));
    window.show();
    return app.exec();
}
