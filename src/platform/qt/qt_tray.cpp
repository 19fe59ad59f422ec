#include "platform/qt/qt_tray.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <cstdio>
#include <deque>

#include "platform/qt/qt_icons.h"

namespace korvani::qt {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Trays draw no template images; the symbol takes the text colour of the theme.
QIcon trayIcon(const std::string& symbolName) {
    return symbolIcon(q(symbolName), QApplication::palette().color(QPalette::WindowText));
}

// The countdown's seconds fill the icon: a tray icon is 16 to 24 pixels, too small
// for both the symbol and a number a user can read at a glance.
QIcon badgeIcon(const QString& text) {
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xE5, 0x3B, 0x2E));
        painter.drawRoundedRect(QRectF(0, 0, side, side), side * 0.22, side * 0.22);
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(int(side * (text.size() > 1 ? 0.62 : 0.8)));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, text);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Without a tray (no StatusNotifierItem host, no X tray) the item is nowhere to be
// seen; the program still works by its shortcut and by starting it again.
void sayOnceWithoutTray() {
    static bool said = false;
    if (said || QSystemTrayIcon::isSystemTrayAvailable()) return;
    said = true;
    std::fputs("korvani: no system tray is available; start a capture with the shortcut or by running korvani again\n",
               stderr);
}

class QtMenuItem final : public MenuItem {
public:
    explicit QtMenuItem(QAction* action) : action_(action) {}
    void setTitle(const std::string& title) override { action_->setText(q(title)); }
    std::string title() const override { return action_->text().toStdString(); }
    void setHidden(bool hidden) override { action_->setVisible(!hidden); }
    bool isHidden() const override { return !action_->isVisible(); }
    bool isEnabled() const override { return action_->isEnabled(); }
    void setChecked(bool checked) override { action_->setChecked(checked); }
    bool isChecked() const override { return action_->isChecked(); }

private:
    QAction* action_;  // owned by the menu
};

class QtStatusItem final : public StatusItem {
public:
    QtStatusItem() {
        tray_.setContextMenu(&menu_);
        // A plain click opens the menu too, as a menu-bar item would.
        QObject::connect(&tray_, &QSystemTrayIcon::activated, &menu_, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::Trigger) menu_.popup(QCursor::pos());
        });
        symbol_ = trayIcon("viewfinder");
        tray_.setIcon(symbol_);
        // Without a tray host Qt falls back to the X11 tray, which waits for one to
        // appear; elsewhere that fallback has nothing to wait on and only warns.
        if (QSystemTrayIcon::isSystemTrayAvailable() || QGuiApplication::platformName() == QLatin1String("xcb"))
            tray_.show();
        sayOnceWithoutTray();
    }
    ~QtStatusItem() override { tray_.hide(); }

    bool setSymbolImage(const std::string& symbolName, const std::string& accessibilityDescription) override {
        const QIcon icon = trayIcon(symbolName);
        if (icon.isNull()) return false;
        symbol_ = icon;
        if (badge_.isEmpty()) tray_.setIcon(icon);
        menu_.setAccessibleDescription(q(accessibilityDescription));
        return true;
    }
    void setBadge(const std::string& text) override {
        badge_ = q(text);
        tray_.setIcon(badge_.isEmpty() ? symbol_ : badgeIcon(badge_));
    }
    void setAccessibilityLabel(const std::string& label) override { menu_.setAccessibleName(q(label)); }
    void setToolTip(const std::string& tip) override { tray_.setToolTip(q(tip)); }
    std::string toolTip() const override { return tray_.toolTip().toStdString(); }

    MenuItem* addMenuItem(const std::string& title, std::function<void()> action) override {
        QAction* a = menu_.addAction(q(title));
        if (action) {
            QObject::connect(a, &QAction::triggered, a, [action = std::move(action)] { action(); });
        } else {
            a->setEnabled(false);
        }
        return &items_.emplace_back(a);
    }
    MenuItem* addCheckableMenuItem(const std::string& title, std::function<void()> action) override {
        QAction* a = menu_.addAction(q(title));
        a->setCheckable(true);
        a->setEnabled(bool(action));
        // Qt turns the mark over before `triggered`; put it back, the action sets it.
        QObject::connect(a, &QAction::triggered, a, [a, action = std::move(action)](bool checked) {
            a->setChecked(!checked);
            if (action) action();
        });
        return &items_.emplace_back(a);
    }
    void addSeparator() override { menu_.addSeparator(); }
    void setMenuWillOpen(std::function<void()> refresh) override {
        QObject::disconnect(aboutToShow_);
        aboutToShow_ = QObject::connect(&menu_, &QMenu::aboutToShow, &menu_, std::move(refresh));
    }

private:
    QMenu menu_;
    QSystemTrayIcon tray_;
    QIcon symbol_;   // what the tray shows without a badge
    QString badge_;
    std::deque<QtMenuItem> items_;  // stable addresses for the pointers handed out
    QMetaObject::Connection aboutToShow_;
};

}  // namespace

std::unique_ptr<StatusItem> QtStatusBar::createStatusItem() { return std::make_unique<QtStatusItem>(); }

}  // namespace korvani::qt
