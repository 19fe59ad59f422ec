// KWin's ScreenShot2 route without KWin: turning a reply and the pipe's bytes into
// a picture, the advice on a refusal, and when the route is chosen.
#include <gtest/gtest.h>

#include <QImage>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "platform/wayland/kwin_screenshot.h"
#include "platform/wayland/wayland_capture.h"
#include "support/temp_dir.h"

namespace korvani {
namespace {

using namespace wayland;

// Rows of `width` ARGB32 words 0xAARRGGBB (x, y, 7, alpha), each row `stride` bytes
// with the padding filled with a marker that must not reach the picture.
QByteArray rows(int width, int height, int stride, quint8 alpha) {
    // Only the first width * 4 bytes of each row are overwritten below, so the stride must be at
    // least that; what is left stays 0xEE.
    QByteArray data(stride * height, char(0xEE));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // With alpha 0xFF, pixel (4, 2) is 0xFF040207. Each pixel differs from its neighbours,
            // so a row read at the wrong stride shows.
            const quint32 v = quint32(alpha) << 24 | quint32(x) << 16 | quint32(y) << 8 | 7;
            std::memcpy(data.data() + y * stride + x * 4, &v, 4);
        }
    return data;
}

// A well-formed reply for the raw route. Tests that need a broken one pass odd numbers or change
// the map afterwards.
QVariantMap reply(qint64 width, qint64 height, qint64 stride, int format) {
    return {{"type", "raw"}, {"width", quint32(width)}, {"height", quint32(height)}, {"stride", quint32(stride)},
            {"format", quint32(format)}, {"scale", 1.0}, {"screen", "Virtual-0"}};
}

// Hands over the bytes in one go. The stride comes from the reply and may exceed 5 * 4 = 20 bytes,
// and the picture is RGB32 whatever 32-bit format the reply named.
TEST(KWinScreenShotPixels, RowsAreTakenAtTheirStrideAndTheOutputIsOpaque) {
    struct Case {
        const char* name;
        int format;
        int stride;
        quint8 alpha;
    };
    const Case cases[] = {
        {"RGB32, tight rows", QImage::Format_RGB32, 5 * 4, 0xFF},
        {"ARGB32 with padded rows", QImage::Format_ARGB32, 5 * 4 + 12, 0xFF},
        {"ARGB32 with alpha left at zero", QImage::Format_ARGB32, 5 * 4, 0x00},
        {"premultiplied, opaque", QImage::Format_ARGB32_Premultiplied, 5 * 4 + 4, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        const auto picture = decodeScreenShotPixels(reply(5, 3, c.stride, c.format), rows(5, 3, c.stride, c.alpha), why);
        ASSERT_TRUE(picture) << why;
        EXPECT_EQ(picture->size(), QSize(5, 3));
        EXPECT_EQ(picture->format(), QImage::Format_RGB32);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const QRgb p = picture->pixel(x, y);
                // A premultiplied zero alpha would have no colour left; the others keep theirs.
                EXPECT_EQ(qRed(p), x);
                EXPECT_EQ(qGreen(p), y);
                EXPECT_EQ(qBlue(p), 7);
                // Holds for the zero-alpha case too, where the source bytes would otherwise make
                // the pixel transparent.
                EXPECT_EQ(qAlpha(p), 255);
            }
    }
}

// The pipe hands the bytes over in pieces of any size, which may end inside a pixel or
// a row's padding: each pixel is whole and opaque once its last byte is in.
TEST(KWinScreenShotPixels, BytesThatComeInPiecesMakeTheSamePicture) {
    struct Case {
        const char* name;
        int stride;
        std::size_t piece;
    };
    // A tight row is 20 bytes, so a piece of 23 ends 3 bytes into the next row's first pixel.
    // Pieces of 3 and 5 bytes do not divide into 4-byte pixels and so keep ending inside them.
    const Case cases[] = {
        {"tight rows, pieces inside pixels", 5 * 4, 3},
        {"tight rows, a piece past a row's end", 5 * 4, 23},
        {"padded rows, pieces inside pixels", 5 * 4 + 12, 5},
        {"padded rows, one byte at a time", 5 * 4 + 12, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        std::optional<ScreenShotPixels> pixels = ScreenShotPixels::forReply(reply(5, 3, c.stride, QImage::Format_ARGB32), why);
        ASSERT_TRUE(pixels) << why;
        const QByteArray bytes = rows(5, 3, c.stride, 0x00);
        qsizetype given = 0;
        // room gives the space for the next bytes and received says how many were put there, so
        // room must be asked for again after each piece. An empty room means that the picture has
        // its bytes.
        for (std::span<char> room = pixels->room(); !room.empty(); room = pixels->room()) {
            // The room may be shorter than the piece, and the last piece shorter than the others,
            // so the smallest of the three is copied.
            const std::size_t n = std::min({c.piece, room.size(), std::size_t(bytes.size() - given)});
            // Without this check a zero-length piece would make no progress and the loop would not
            // end.
            ASSERT_GT(n, 0u) << "room is left after every byte was given";
            std::memcpy(room.data(), bytes.constData() + given, n);
            pixels->received(n);
            given += qsizetype(n);
        }
        // The padding counts as well: 32-byte rows need 3 * 32 = 96 bytes, although the pixels
        // take up only 60.
        EXPECT_EQ(given, bytes.size());
        const std::optional<QImage> picture = pixels->take(why);
        ASSERT_TRUE(picture) << why;
        ASSERT_EQ(picture->format(), QImage::Format_RGB32);
        // The source bytes had alpha 0, so an alpha of 255 shows that the pixels were made opaque
        // along the way.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(picture->pixel(x, y), qRgba(x, y, 7, 255)) << x << "," << y;
    }
}

// The picture made ready while KWin answers is the one filled when the reply has its
// size; at another size (a fractional scale) a picture of the reply's size is made.
TEST(KWinScreenShotPixels, APictureMadeReadyIsFilledWhenTheReplyHasItsSize) {
    struct Case {
        const char* name;
        QSize ready;
        bool filled;
    };
    const Case cases[] = {
        {"the size asked for", QSize(5, 3), true},
        {"another size", QSize(6, 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage ready(c.ready, QImage::Format_RGB32);
        ready.fill(0);
        // Remembered before the image is moved away. constBits does not detach the image, so this
        // is the address of the prepared memory itself.
        const uchar* memory = ready.constBits();
        std::string why;
        // Moved so that no second QImage shares the memory; with a shared one, Qt's copy on write
        // could put the pixels in a new buffer. The 24-byte rows also have 4 bytes of padding to
        // drop.
        const auto picture = decodeScreenShotPixels(reply(5, 3, 20 + 4, QImage::Format_ARGB32), rows(5, 3, 20 + 4, 0x00),
                                                    why, std::move(ready));
        ASSERT_TRUE(picture) << why;
        // The same address means that the prepared picture was filled and no new one was made.
        EXPECT_EQ(picture->constBits() == memory, c.filled);
        ASSERT_EQ(picture->size(), QSize(5, 3));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(picture->pixel(x, y), qRgba(x, y, 7, 255)) << x << "," << y;
    }
}

TEST(KWinScreenShotPixels, APictureIsNotTakenBeforeItsLastByte) {
    std::string why;
    std::optional<ScreenShotPixels> pixels = ScreenShotPixels::forReply(reply(5, 3, 20, QImage::Format_RGB32), why);
    ASSERT_TRUE(pixels) << why;
    const std::span<char> room = pixels->room();
    // Three rows of 20 bytes. The tight rows let the whole picture be offered as one room.
    ASSERT_EQ(room.size(), 60u);
    // Only the count matters here, so no bytes are written into the room.
    pixels->received(59);
    EXPECT_FALSE(pixels->take(why));
    // The reason must name the count that arrived, so that a short read can be told from other
    // failures.
    EXPECT_NE(why.find("59"), std::string::npos) << why;
}

TEST(KWinScreenShotPixels, AReplyThatDoesNotMatchItsBytesGivesNoPicture) {
    struct Case {
        const char* name;
        QVariantMap reply;
        QByteArray pixels;
    };
    // Both maps start as a valid reply and differ in one entry, so the refusal can only come from
    // that entry.
    QVariantMap png = reply(5, 3, 20, QImage::Format_RGB32);
    png["type"] = "png";
    QVariantMap missingStride = reply(5, 3, 20, QImage::Format_RGB32);
    missingStride.remove("stride");
    const Case cases[] = {
        {"one byte short", reply(5, 3, 20, QImage::Format_RGB32), rows(5, 3, 20, 255).chopped(1)},
        {"one byte over", reply(5, 3, 20, QImage::Format_RGB32), rows(5, 3, 20, 255) + "x"},
        {"rows shorter than the width", reply(5, 3, 16, QImage::Format_RGB32), rows(4, 3, 16, 255)},
        {"no format", reply(5, 3, 20, QImage::Format_Invalid), rows(5, 3, 20, 255)},
        {"a format Qt does not have", reply(5, 3, 20, 999), rows(5, 3, 20, 255)},
        {"zero height", reply(5, 0, 20, QImage::Format_RGB32), QByteArray()},
        {"a size past any screen", reply(1 << 20, 1 << 20, 4 << 20, QImage::Format_RGB32), QByteArray()},
        {"not raw", png, rows(5, 3, 20, 255)},
        {"no stride", missingStride, rows(5, 3, 20, 255)},
    };
    // The cases mostly keep the other values consistent: rows of 16 bytes come with 3 * 16 = 48
    // bytes, so only the stride being under 5 * 4 = 20 is wrong. The huge size claims 4 MiB rows a
    // million times over and must be refused with no bytes given.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(decodeScreenShotPixels(c.reply, c.pixels, why));
        // A refusal must come with a reason, not just an empty result.
        EXPECT_FALSE(why.empty());
    }
}

TEST(KWinScreenShotAdvice, NamesTheDesktopFileTheBinaryAndTheKey) {
    const std::string advice = kwinDesktopFileAdvice("/opt/korvani/bin/korvani");
    EXPECT_NE(advice.find("org.korvani.Korvani.desktop"), std::string::npos) << advice;
    // The line breaks on both sides make this match a whole line, so the path must stand there
    // exactly as passed, with nothing added after it.
    EXPECT_NE(advice.find("\n  Exec=/opt/korvani/bin/korvani\n"), std::string::npos) << advice;
    EXPECT_NE(advice.find("X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2"), std::string::npos) << advice;
    EXPECT_NE(advice.find("kbuildsycoca5"), std::string::npos) << advice;
}

// Sets or unsets environment variables for one scope.
class Environment {
public:
    void set(const char* name, const char* value) {
        // Only the first change of a name is saved. Saving again on a second set would replace the
        // original value with the test's own.
        if (!saved_.count(name)) {
            // The value is copied into a string at once, since setenv below may invalidate the
            // pointer that getenv returned.
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        // A null value removes the variable; the 1 makes setenv replace an existing one.
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Puts back the old values, and removes again the variables that did not exist before.
    ~Environment() {
        for (const auto& [name, value] : saved_) value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

private:
    // An empty optional records that the variable was not set, which is different from being set
    // to an empty text.
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(CaptureRouteChoice, KWinsServiceWhereItIsOfferedUnlessScreencopyCanServeOrTheSwitchSaysOtherwise) {
    // Each directory becomes the whole PATH of a case, so whether grim is found does not depend on
    // the machine running the test.
    test::TempDir withGrim;
    test::TempDir withoutGrim;
    {
        // The temporary stream is closed at the end of this statement, so the script is fully
        // written before it is made executable.
        std::ofstream(withGrim.join("grim")) << "#!/bin/sh\nexit 0\n";
        ::chmod(withGrim.join("grim").c_str(), 0755);
    }
    const std::set<std::string> wlroots = {"wl_compositor", "zwlr_screencopy_manager_v1"};
    const std::set<std::string> kwin = {"wl_compositor", "org_kde_plasma_window_management"};
    struct Case {
        const char* name;
        // Null leaves the switch unset; otherwise its value decides the route, even kwin where the
        // service is absent and screencopy is offered.
        const char* forced;
        const test::TempDir* path;
        const std::set<std::string>* globals;
        KWinService service;
        CaptureRoute expected;
    };
    // Without the switch, the screencopy global wins over an offered KWin service, with or without
    // grim in the path. KWin comes next, and the portal is what remains.
    const Case cases[] = {
        {"KWin offers it", nullptr, &withGrim, &kwin, KWinService::Offered, CaptureRoute::KWin},
        {"KWin offers it, no grim", nullptr, &withoutGrim, &kwin, KWinService::Offered, CaptureRoute::KWin},
        {"KWin without the service", nullptr, &withGrim, &kwin, KWinService::Absent, CaptureRoute::Portal},
        {"screencopy comes first", nullptr, &withGrim, &wlroots, KWinService::Offered, CaptureRoute::Screencopy},
        {"screencopy without grim", nullptr, &withoutGrim, &wlroots, KWinService::Offered, CaptureRoute::Screencopy},
        {"forced portal", "portal", &withGrim, &kwin, KWinService::Offered, CaptureRoute::Portal},
        {"forced kwin", "kwin", &withGrim, &wlroots, KWinService::Absent, CaptureRoute::KWin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one case, so the environment is restored before the next one sets its own.
        Environment env;
        // Also clears a value set outside the test, which would otherwise force the route in the
        // cases that pass null.
        env.set("KORVANI_CAPTURE_ROUTE", c.forced);
        env.set("PATH", c.path->path().c_str());
        EXPECT_EQ(chooseCaptureRoute(*c.globals, c.service), c.expected);
    }
}

}  // namespace
}  // namespace korvani
