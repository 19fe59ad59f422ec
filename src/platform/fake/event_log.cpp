/*
 * Keeps the entries in the order in which appends obtain the mutex, which every method holds for
 * its whole body, so searches never see a half-made change.
 */
#include "platform/fake/event_log.h"

#include <algorithm>

namespace korvani::fake {

void EventLog::append(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

std::vector<std::string> EventLog::entries() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can read it unlocked while other threads append.
    return entries_;
}

void EventLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

std::optional<std::size_t> EventLog::find(const std::string& entry, std::size_t from) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = from; i < entries_.size(); ++i)
        if (entries_[i] == entry) return i;
    return std::nullopt;
}

std::size_t EventLog::count(const std::string& entry) const {
    std::lock_guard lock(mutex_);
    return std::size_t(std::count(entries_.begin(), entries_.end(), entry));
}

}  // namespace korvani::fake
