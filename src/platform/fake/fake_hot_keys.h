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

    // Answers installResult(); only a 0 installs the handler and sets the reference.
    int installHandler(std::function<int(const HotKeyEvent&)> handler, HotKeyHandlerRef& handlerRef) override;
    void removeHandler(HotKeyHandlerRef handlerRef) override;
    // Answers the next queued result, else the responder's answer when one is set,
    // else the standing result (0 unless set); a 0 sets `ref` to a fresh non-zero
    // reference.
    int registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyID id, std::uint32_t options,
                       HotKeyRef& ref) override;
    void unregisterHotKey(HotKeyRef ref) override;

    void setInstallResult(int status) { installResult_ = status; }
    void queueRegisterResult(int status) { queued_.push_back(status); }
    // What registrations answer once the queue is empty, e.g. kEventHotKeyExistsErr
    // while another program holds the combination, 0 after it lets go.
    void setRegisterResult(int status) { standing_ = status; }
    struct Registration;
    // Decides each registration from what is asked (keyCode, modifiers, id, options).
    void setRegisterResponder(std::function<int(const Registration&)> responder) {
        responder_ = std::move(responder);
    }

    // Calls the installed handler with the event; kEventNotHandledErr when no
    // handler is installed. Logs "hotKeys.press" before the handler runs.
    int press(const HotKeyEvent& event);
    int press(HotKeyID id) { return press(HotKeyEvent{id}); }

    struct Registration {
        std::uint32_t keyCode = 0, modifiers = 0;
        HotKeyID id;
        std::uint32_t options = 0;
        int result = 0;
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
    int installResult_ = kNoErr;
    std::deque<int> queued_;
    int standing_ = kNoErr;
    std::function<int(const Registration&)> responder_;
    std::function<int(const HotKeyEvent&)> handler_;
    std::optional<HotKeyHandlerRef> handlerRef_;
    HotKeyRef nextRef_ = 0x100;
    int installCalls_ = 0;
    std::vector<Registration> registrations_;
    std::vector<HotKeyRef> unregistered_;
    std::vector<HotKeyHandlerRef> removed_;
};

}  // namespace korvani::fake
