/*
 * Gives scripted answers to registrations and delivers presses straight to the installed handler.
 * Requests go into lists that only grow: giving a key back leaves its registration in place and
 * adds the reference to a second list, and activeRegistrations() compares the two. Handler and key
 * references are drawn from one counter.
 */
#include "platform/fake/fake_hot_keys.h"

#include <algorithm>
#include <string>

namespace korvani::fake {

namespace {

const char* statusName(HotKeyStatus status) {
    switch (status) {
        case HotKeyStatus::Registered: return "registered";
        case HotKeyStatus::Taken: return "taken";
        case HotKeyStatus::DesktopBindingNeeded: return "desktopBindingNeeded";
        case HotKeyStatus::Failed: return "failed";
    }
    return "?";
}

}  // namespace

bool FakeHotKeys::installHandler(HotKeyHandler handler, HotKeyHandlerRef& handlerRef) {
    ++installCalls_;
    log_.append(std::string("hotKeys.installHandler:") + (installResult_ ? "installed" : "failed"));
    if (!installResult_) return false;
    handler_ = std::move(handler);
    handlerRef = nextRef_++;
    handlerRef_ = handlerRef;
    return true;
}

void FakeHotKeys::removeHandler(HotKeyHandlerRef handlerRef) {
    removed_.push_back(handlerRef);
    log_.append("hotKeys.removeHandler");
    // An outdated reference is recorded but leaves the present handler alone, as when a second
    // handler was installed and the first one's reference is removed.
    if (handlerRef_ == handlerRef) {
        handler_ = nullptr;
        handlerRef_.reset();
    }
}

HotKeyStatus FakeHotKeys::registerHotKey(const KeyCombination& combination, HotKeyExclusivity exclusivity,
                                         HotKeyRef& ref) {
    Registration r{combination, exclusivity, standing_, 0};
    if (!queued_.empty()) {
        r.result = queued_.front();
        queued_.pop_front();
    } else if (responder_) {
        // The responder sees the standing result in r.result and can return it unchanged.
        r.result = responder_(r);
    }
    const HotKeyStatus result = r.result;
    if (result == HotKeyStatus::Registered) {
        r.ref = nextRef_++;
        ref = r.ref;
    }
    // Refusals are kept as well, with reference 0; the caller's `ref` is then left untouched.
    registrations_.push_back(r);
    log_.append(std::string("hotKeys.register:") + statusName(result));
    return result;
}

void FakeHotKeys::unregisterHotKey(HotKeyRef ref) {
    unregistered_.push_back(ref);
    log_.append("hotKeys.unregister");
}

HotKeyHandling FakeHotKeys::press(const HotKeyEvent& event) {
    // Copied: the handler may remove itself.
    auto handler = handler_;
    log_.append("hotKeys.press");
    return handler ? handler(event) : HotKeyHandling::NotHandled;
}

std::vector<FakeHotKeys::Registration> FakeHotKeys::activeRegistrations() const {
    std::vector<Registration> out;
    for (auto& r : registrations_) {
        if (r.result != HotKeyStatus::Registered) continue;
        // Each success has a fresh reference, so a combination given back as 0x100 and registered
        // again as 0x101 counts as active through the second entry.
        if (std::find(unregistered_.begin(), unregistered_.end(), r.ref) != unregistered_.end()) continue;
        out.push_back(r);
    }
    return out;
}

}  // namespace korvani::fake
