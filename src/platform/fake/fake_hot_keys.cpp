#include "platform/fake/fake_hot_keys.h"

#include <algorithm>
#include <string>

namespace korvani::fake {

int FakeHotKeys::installHandler(std::function<int(const HotKeyEvent&)> handler, HotKeyHandlerRef& handlerRef) {
    ++installCalls_;
    log_.append("hotKeys.installHandler:" + std::to_string(installResult_));
    if (installResult_ != kNoErr) return installResult_;
    handler_ = std::move(handler);
    handlerRef = nextRef_++;
    handlerRef_ = handlerRef;
    return kNoErr;
}

void FakeHotKeys::removeHandler(HotKeyHandlerRef handlerRef) {
    removed_.push_back(handlerRef);
    log_.append("hotKeys.removeHandler");
    if (handlerRef_ == handlerRef) {
        handler_ = nullptr;
        handlerRef_.reset();
    }
}

int FakeHotKeys::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyID id, std::uint32_t options,
                                HotKeyRef& ref) {
    Registration r{keyCode, modifiers, id, options, standing_, 0};
    if (!queued_.empty()) {
        r.result = queued_.front();
        queued_.pop_front();
    } else if (responder_) {
        r.result = responder_(r);
    }
    const int result = r.result;
    if (result == kNoErr) {
        r.ref = nextRef_++;
        ref = r.ref;
    }
    registrations_.push_back(r);
    log_.append("hotKeys.register:" + std::to_string(result));
    return result;
}

void FakeHotKeys::unregisterHotKey(HotKeyRef ref) {
    unregistered_.push_back(ref);
    log_.append("hotKeys.unregister");
}

int FakeHotKeys::press(const HotKeyEvent& event) {
    // Copied: the handler may remove itself.
    auto handler = handler_;
    log_.append("hotKeys.press");
    return handler ? handler(event) : kEventNotHandledErr;
}

std::vector<FakeHotKeys::Registration> FakeHotKeys::activeRegistrations() const {
    std::vector<Registration> out;
    for (auto& r : registrations_) {
        if (r.result != kNoErr) continue;
        if (std::find(unregistered_.begin(), unregistered_.end(), r.ref) != unregistered_.end()) continue;
        out.push_back(r);
    }
    return out;
}

}  // namespace korvani::fake
