#pragma once
// Global hot keys with scripted answers, and presses delivered by the test.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/fake/event_log.h"
#include "platform/services.h"

namespace korvani::fake {

class FakeHotKeys : public HotKeys {
public:
    explicit FakeHotKeys(EventLog& log) : log_(log) {}

    // Answers the install result (true unless set); only true installs the handler
    // and sets the reference.
    bool installHandler(HotKeyHandler handler, HotKeyHandlerRef& handlerRef) override;
    void removeHandler(HotKeyHandlerRef handlerRef) override;
    // Answers the next queued result, else the responder's answer when one is set,
    // else the standing result (Registered unless set); Registered sets `ref` to a
    // fresh non-zero reference.
    HotKeyStatus registerHotKey(const KeyCombination& combination, HotKeyExclusivity exclusivity,
                                HotKeyRef& ref) override;
    void unregisterHotKey(HotKeyRef ref) override;

    void setInstallResult(bool installs) { installResult_ = installs; }
    void queueRegisterResult(HotKeyStatus status) { queued_.push_back(status); }
    // What registrations answer once the queue is empty, e.g. Taken while another
    // program holds the combination, Registered after it lets go.
    void setRegisterResult(HotKeyStatus status) { standing_ = status; }
    struct Registration;
    // Decides each registration from what is asked (combination, exclusivity).
    void setRegisterResponder(std::function<HotKeyStatus(const Registration&)> responder) {
        responder_ = std::move(responder);
    }

    // Calls the installed handler with the event; NotHandled when no handler is
    // installed. Logs "hotKeys.press" before the handler runs.
    HotKeyHandling press(const HotKeyEvent& event);
    HotKeyHandling press(const KeyCombination& combination) { return press(HotKeyEvent{combination}); }

    struct Registration {
        KeyCombination combination;
        HotKeyExclusivity exclusivity = HotKeyExclusivity::Shared;
        HotKeyStatus result = HotKeyStatus::Registered;
        HotKeyRef ref = 0;  // 0 when the registration failed
    };
    [[nodiscard]] const std::vector<Registration>& registrations() const { return registrations_; }
    [[nodiscard]] const std::vector<HotKeyRef>& unregistrations() const { return unregistered_; }
    [[nodiscard]] const std::vector<HotKeyHandlerRef>& removedHandlers() const { return removed_; }
    [[nodiscard]] int installCalls() const { return installCalls_; }
    [[nodiscard]] bool hasHandler() const { return bool(handler_); }
    [[nodiscard]] std::optional<HotKeyHandlerRef> handlerRef() const { return handlerRef_; }
    // Registrations that succeeded and were not given back.
    [[nodiscard]] std::vector<Registration> activeRegistrations() const;

private:
    EventLog& log_;
    bool installResult_ = true;
    std::deque<HotKeyStatus> queued_;
    HotKeyStatus standing_ = HotKeyStatus::Registered;
    std::function<HotKeyStatus(const Registration&)> responder_;
    HotKeyHandler handler_;
    std::optional<HotKeyHandlerRef> handlerRef_;
    HotKeyRef nextRef_ = 0x100;
    int installCalls_ = 0;
    std::vector<Registration> registrations_;
    std::vector<HotKeyRef> unregistered_;
    std::vector<HotKeyHandlerRef> removed_;
};

}  // namespace korvani::fake
