#pragma once
// The tray item and its menu, readable by the test, which chooses items as a user would.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/fake/event_log.h"
#include "platform/services.h"

namespace korvani::fake {

class FakeMenuItem : public MenuItem {
public:
    enum class Kind { Plain, Checkable, Separator };

    FakeMenuItem(std::string title, std::function<void()> action, Kind kind)
        : title_(std::move(title)), action_(std::move(action)), kind_(kind) {}

    void setTitle(const std::string& title) override { title_ = title; }
    [[nodiscard]] std::string title() const override { return title_; }
    void setHidden(bool hidden) override { hidden_ = hidden; }
    [[nodiscard]] bool isHidden() const override { return hidden_; }
    // An item is enabled exactly when it has an action.
    [[nodiscard]] bool isEnabled() const override { return bool(action_); }
    void setChecked(bool checked) override { checked_ = checked && kind_ == Kind::Checkable; }
    [[nodiscard]] bool isChecked() const override { return checked_; }

    [[nodiscard]] bool isSeparator() const { return kind_ == Kind::Separator; }
    [[nodiscard]] bool isCheckable() const { return kind_ == Kind::Checkable; }
    [[nodiscard]] const std::function<void()>& action() const { return action_; }

private:
    std::string title_;
    std::function<void()> action_;
    Kind kind_;
    bool hidden_ = false;
    bool checked_ = false;
};

class FakeStatusBar;

class FakeStatusItem : public StatusItem {
public:
    FakeStatusItem(FakeStatusBar& bar, EventLog& log) : bar_(&bar), log_(log) {}
    ~FakeStatusItem() override;

    // False, and nothing changed, for a symbol the bar does not know.
    bool setSymbolImage(const std::string& symbolName, const std::string& accessibilityDescription) override;
    void setAccessibilityLabel(const std::string& label) override { accessibilityLabel_ = label; }
    // Logs "statusItem.badge:<text>".
    void setBadge(const std::string& text) override;
    [[nodiscard]] const std::string& badge() const { return badge_; }
    void setToolTip(const std::string& tip) override { toolTip_ = tip; }
    [[nodiscard]] std::string toolTip() const override { return toolTip_; }
    MenuItem* addMenuItem(const std::string& title, std::function<void()> action) override;
    MenuItem* addCheckableMenuItem(const std::string& title, std::function<void()> action) override;
    void addSeparator() override;
    void setMenuWillOpen(std::function<void()> refresh) override { menuWillOpen_ = std::move(refresh); }

    [[nodiscard]] const std::optional<std::string>& symbolName() const { return symbol_; }
    [[nodiscard]] const std::string& symbolDescription() const { return symbolDescription_; }
    [[nodiscard]] const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    // Every entry of the menu in order, separators included.
    [[nodiscard]] std::vector<FakeMenuItem*> menuItems() const;
    [[nodiscard]] FakeMenuItem* menuItem(std::size_t index) const;
    // Chooses the entry at `index` as the user would: runs its action and logs
    // "menu.choose:<title>". False, and nothing run, for a separator, a hidden or a
    // disabled entry, or an index past the end.
    bool choose(std::size_t index);
    // Opens the menu as the user would before choosing: logs "menu.open" and runs
    // the refresh set with setMenuWillOpen. Choosing does not open it by itself.
    void openMenu();

    void barGone() { bar_ = nullptr; }

private:
    FakeStatusBar* bar_;
    EventLog& log_;
    std::optional<std::string> symbol_;
    std::string symbolDescription_;
    std::string accessibilityLabel_;
    std::string toolTip_;
    std::string badge_;
    std::vector<std::unique_ptr<FakeMenuItem>> menu_;
    std::function<void()> menuWillOpen_;
};

class FakeStatusBar : public StatusBar {
public:
    explicit FakeStatusBar(EventLog& log) : log_(log) {}
    ~FakeStatusBar() override;

    // Logs "statusItem.create".
    [[nodiscard]] std::unique_ptr<StatusItem> createStatusItem() override;

    // The most recently created status item still alive, or none.
    [[nodiscard]] FakeStatusItem* item() const { return items_.empty() ? nullptr : items_.back(); }
    [[nodiscard]] std::size_t liveItems() const { return items_.size(); }

    // The symbols status items can show (default: "viewfinder").
    void setKnownSymbols(std::set<std::string> symbols) { symbols_ = std::move(symbols); }
    [[nodiscard]] bool knowsSymbol(const std::string& name) const { return symbols_.count(name) != 0; }

    void itemGone(FakeStatusItem* item);

private:
    EventLog& log_;
    std::vector<FakeStatusItem*> items_;
    std::set<std::string> symbols_{"viewfinder"};
};

}  // namespace korvani::fake
