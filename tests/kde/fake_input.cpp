// Drives KWin's pointer and keyboard through its fake input protocol, for as long as
// it runs. KWin lets only a client whose desktop file names the protocol
// (X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input, Exec this binary) use it.
//
//   fake_input
//
// Prints "ready" once KWin has the device, then reads commands, one a line, from
// standard input:
//   move X Y        the pointer to X,Y in global logical pixels
//   click           the left button, pressed and released
//   press | release the left button alone
//   key CODE...     press and release each evdev key code in turn
//   chord CODE...   press them all in turn, then release them in reverse
// and answers each with "ok" once KWin has handled it. Ends on end of input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <wayland-client.h>

#include "fake-input-client-protocol.h"

namespace {

constexpr std::uint32_t kButtonLeft = 0x110;  // BTN_LEFT
constexpr std::uint32_t kPressed = 1, kReleased = 0;

org_kde_kwin_fake_input* fake_input;
std::uint32_t fake_input_version;

void global(void* /*data*/, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
        fake_input_version = version < 4 ? version : 4;
        fake_input = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, fake_input_version));
    }
}

void global_remove(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

const wl_registry_listener registry_listener = {global, global_remove};

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        fprintf(stderr, "fake_input: no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, nullptr);
    wl_display_roundtrip(display);
    // KWin leaves the global out for a client its desktop file does not let in.
    if (!fake_input || fake_input_version < 4) {
        fprintf(stderr, "fake_input: KWin offers no fake input (version 4) to this binary\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake_input, "korvani tests", "drives the tests' pointer and keyboard");
    if (wl_display_roundtrip(display) < 0) {
        fprintf(stderr, "fake_input: KWin refused the device\n");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);

    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        unsigned x, y;
        if (sscanf(line, "move %u %u", &x, &y) == 2) {
            org_kde_kwin_fake_input_pointer_motion_absolute(fake_input, wl_fixed_from_int(static_cast<int>(x)),
                                                            wl_fixed_from_int(static_cast<int>(y)));
        } else if (strncmp(line, "press", 5) == 0) {
            org_kde_kwin_fake_input_button(fake_input, kButtonLeft, kPressed);
        } else if (strncmp(line, "release", 7) == 0) {
            org_kde_kwin_fake_input_button(fake_input, kButtonLeft, kReleased);
        } else if (strncmp(line, "click", 5) == 0) {
            org_kde_kwin_fake_input_button(fake_input, kButtonLeft, kPressed);
            org_kde_kwin_fake_input_button(fake_input, kButtonLeft, kReleased);
        } else if (strncmp(line, "key", 3) == 0) {
            char* rest = line + 3;
            char* end;
            for (unsigned long code = std::strtoul(rest, &end, 10); end != rest; code = std::strtoul(rest, &end, 10)) {
                org_kde_kwin_fake_input_keyboard_key(fake_input, static_cast<std::uint32_t>(code), kPressed);
                org_kde_kwin_fake_input_keyboard_key(fake_input, static_cast<std::uint32_t>(code), kReleased);
                rest = end;
            }
        } else if (strncmp(line, "chord", 5) == 0) {
            std::uint32_t codes[8];
            int count = 0;
            char* rest = line + 5;
            char* end;
            for (unsigned long code = std::strtoul(rest, &end, 10); end != rest && count < 8;
                 code = std::strtoul(rest, &end, 10)) {
                codes[count++] = static_cast<std::uint32_t>(code);
                org_kde_kwin_fake_input_keyboard_key(fake_input, codes[count - 1], kPressed);
                rest = end;
            }
            while (count > 0) org_kde_kwin_fake_input_keyboard_key(fake_input, codes[--count], kReleased);
        } else {
            fprintf(stderr, "fake_input: unknown command: %s", line);
            printf("error\n");
            fflush(stdout);
            continue;
        }
        if (wl_display_roundtrip(display) < 0) {
            fprintf(stderr, "fake_input: the connection to KWin broke\n");
            return 1;
        }
        printf("ok\n");
        fflush(stdout);
    }
    return 0;
}
