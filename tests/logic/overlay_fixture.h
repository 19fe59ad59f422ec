#pragma once
// One overlay placed in its panel the way the controller places it, with the view's
// origin at the window's, so window points and view points coincide.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "overlay/selection_view.h"
#include "platform/fake/fake_platform.h"

namespace korvani {

class OverlayTest : public ::testing::Test {
protected:
    struct Finish {
        int kind = -1;
        std::optional<PNGData> png;
    };

    explicit OverlayTest(Graphics* graphics = nullptr) : fake(graphics) {}

    void makeView(Size bounds = {1440, 900}, WindowRectList windows = {}, Size pixels = {}) {
        view.reset();
        content.reset();
        panel.reset();
        if (pixels.width == 0) pixels = bounds;
        const Rect frame{0, 0, bounds.width, bounds.height};
        panel = fake.toolkit().createPanel(frame);
        content = fake.toolkit().createView(frame);
        panel->setContentView(*content);
        view = SelectionView::initWithFrame(
            fake.platform(), frame, fake::solidImage(std::uint32_t(pixels.width), std::uint32_t(pixels.height)),
            std::move(windows));
        ASSERT_TRUE(view);
        content->addSubview(view->view());
        finishes.clear();
        view->setFinish([this](int kind, std::optional<PNGData> png) { finishes.push_back({kind, std::move(png)}); });
    }

    // A view over `picture`, filling a panel at `frame` (global points, so a display
    // other than the first sits away from the origin).
    void makeViewOver(Image picture, Rect frame, WindowRectList windows = {}) {
        view.reset();
        content.reset();
        panel.reset();
        const Rect local{0, 0, frame.width, frame.height};
        panel = fake.toolkit().createPanel(frame);
        content = fake.toolkit().createView(local);
        panel->setContentView(*content);
        view = SelectionView::initWithFrame(fake.platform(), local, std::move(picture), std::move(windows));
        ASSERT_TRUE(view);
        content->addSubview(view->view());
        finishes.clear();
        view->setFinish([this](int kind, std::optional<PNGData> png) { finishes.push_back({kind, std::move(png)}); });
    }

    // A picture whose every pixel differs from its neighbours: red counts columns,
    // green rows, blue mixes both.
    static Image patternImage(std::uint32_t width, std::uint32_t height) {
        auto image = Image::create(width, height, PixelFormat::Xrgb32);
        if (!image) return {};
        for (std::uint32_t y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(image->mutableRow(y));
            for (std::uint32_t x = 0; x < width; ++x)
                row[x] = 0xff000000u | ((x * 3 + 7) & 0xff) << 16 | ((y * 5 + 11) & 0xff) << 8 | ((x * 7 + y * 13) & 0xff);
        }
        return *image;
    }

    // A committed mark of `tool` from `start` to `end`.
    static std::unique_ptr<Mark> mark(Point start, Point end = {0, 0}, std::int64_t tool = kToolRectangle) {
        auto m = std::make_unique<Mark>();
        m->tool = tool;
        m->start = start;
        m->end = end;
        return m;
    }

    // A text being typed, as text entry leaves it: a field in _textField and its draft.
    void openText(const std::string& typed) {
        view->_draft = std::make_unique<Mark>();
        view->_draft->tool = kToolText;
        view->_textField = fake.toolkit().createTextField({10, 10, 200, 24});
        view->_textField->setStringValue(typed);
        fakeView().addSubview(*view->_textField);
    }

    void press(Point p, int clicks = 1) { fakeView().sendMouseDown(p, clicks); }
    void drag(Point p) { fakeView().sendMouseDragged(p); }
    void release(Point p) { fakeView().sendMouseUp(p); }
    void dragFromTo(Point from, Point to) {
        press(from);
        drag(to);
        release(to);
    }

    fake::FakeView& fakeView() { return dynamic_cast<fake::FakeView&>(view->view()); }
    fake::FakePanel& fakePanel() { return dynamic_cast<fake::FakePanel&>(*panel); }
    fake::FakeButton& button(Button* b) { return dynamic_cast<fake::FakeButton&>(*b); }
    bool toolbarShown() { return !view->_toolbar->isHidden(); }

    fake::FakePlatform fake;
    std::unique_ptr<Panel> panel;
    std::unique_ptr<View> content;
    std::unique_ptr<SelectionView> view;
    std::vector<Finish> finishes;
};

}  // namespace korvani
