/*
 * Builds the tray item and its menu in memory and lets the test act as the user. The caller owns
 * each status item, while the bar keeps plain pointers to the live ones; each side tells the other
 * when it is destroyed, so either may go first.
 */
#include "platform/fake/fake_status_bar.h"

#include <algorithm>

namespace korvani::fake {

FakeStatusItem::~FakeStatusItem() {
    if (bar_) bar_->itemGone(this);
}

bool FakeStatusItem::setSymbolImage(const std::string& symbolName, const std::string& accessibilityDescription) {
    // After the bar is gone every symbol is refused, since no bar is left to ask.
    if (!bar_ || !bar_->knowsSymbol(symbolName)) return false;
    symbol_ = symbolName;
    symbolDescription_ = accessibilityDescription;
    return true;
}

void FakeStatusItem::setBadge(const std::string& text) {
    badge_ = text;
    log_.append("statusItem.badge:" + text);
}

MenuItem* FakeStatusItem::addMenuItem(const std::string& title, std::function<void()> action) {
    // Entries are held by pointer, so the returned address stays valid as menu_ grows.
    menu_.push_back(std::make_unique<FakeMenuItem>(title, std::move(action), FakeMenuItem::Kind::Plain));
    return menu_.back().get();
}

MenuItem* FakeStatusItem::addCheckableMenuItem(const std::string& title, std::function<void()> action) {
    menu_.push_back(std::make_unique<FakeMenuItem>(title, std::move(action), FakeMenuItem::Kind::Checkable));
    return menu_.back().get();
}

void FakeStatusItem::addSeparator() {
    menu_.push_back(std::make_unique<FakeMenuItem>("", nullptr, FakeMenuItem::Kind::Separator));
}

void FakeStatusItem::openMenu() {
    log_.append("menu.open");
    // Copied: the refresh may replace itself.
    auto refresh = menuWillOpen_;
    if (refresh) refresh();
}

std::vector<FakeMenuItem*> FakeStatusItem::menuItems() const {
    std::vector<FakeMenuItem*> out;
    for (auto& m : menu_) out.push_back(m.get());
    return out;
}

FakeMenuItem* FakeStatusItem::menuItem(std::size_t index) const {
    return index < menu_.size() ? menu_[index].get() : nullptr;
}

bool FakeStatusItem::choose(std::size_t index) {
    FakeMenuItem* item = menuItem(index);
    if (!item || item->isSeparator() || item->isHidden() || !item->isEnabled()) return false;
    // Logged before the action runs, so a title the action changes is logged as it was when
    // chosen.
    log_.append("menu.choose:" + item->title());
    // Copied: the action may change the menu.
    auto action = item->action();
    // The isEnabled() check above has already ruled out an empty action.
    action();
    return true;
}

FakeStatusBar::~FakeStatusBar() {
    // Clears each item's bar_, which keeps its destructor from calling itemGone on a dead bar.
    for (auto* item : items_) item->barGone();
}

std::unique_ptr<StatusItem> FakeStatusBar::createStatusItem() {
    auto item = std::make_unique<FakeStatusItem>(*this, log_);
    items_.push_back(item.get());
    log_.append("statusItem.create");
    return item;
}

void FakeStatusBar::itemGone(FakeStatusItem* item) { std::erase(items_, item); }

}  // namespace korvani::fake
