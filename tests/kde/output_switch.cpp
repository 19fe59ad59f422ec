// Turns one of KWin's outputs off or on through its output management protocol, as
// a monitor unplugged or plugged in: an output turned off leaves the clients' list of
// outputs. KWin lets only a client whose desktop file names the protocol
// (X-KDE-Wayland-Interfaces=kde_output_management_v2, Exec this binary) use it.
//
//   output_switch NAME on|off
//   output_switch list
//
// The first prints "applied" and exits 0 once KWin has taken the change; says why and
// exits 1 when it refuses it or has no such output. The second prints each output as
// "NAME on|off X Y" (its place in global logical pixels).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <wayland-client.h>

#include "kde-output-device-v2-client-protocol.h"
#include "kde-output-management-v2-client-protocol.h"

namespace {

struct Device {
    kde_output_device_v2* proxy = nullptr;
    std::string name;
    bool enabled = false;
    int32_t x = 0, y = 0;
};

std::vector<Device*> devices;
kde_output_management_v2* management;
enum class Outcome { Waiting, Applied, Failed } outcome = Outcome::Waiting;

// Every event the bound version sends needs a handler.
const kde_output_device_v2_listener device_listener = {
    [](void* data, kde_output_device_v2*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
       int32_t) {
        static_cast<Device*>(data)->x = x;
        static_cast<Device*>(data)->y = y;
    },
    [](void*, kde_output_device_v2*, kde_output_device_mode_v2*) {},
    [](void*, kde_output_device_v2*, kde_output_device_mode_v2*) {},
    [](void*, kde_output_device_v2*) {},
    [](void*, kde_output_device_v2*, wl_fixed_t) {},
    [](void*, kde_output_device_v2*, const char*) {},
    [](void* data, kde_output_device_v2*, int32_t enabled) { static_cast<Device*>(data)->enabled = enabled != 0; },
    [](void*, kde_output_device_v2*, const char*) {},
    [](void*, kde_output_device_v2*, const char*) {},
    [](void*, kde_output_device_v2*, const char*) {},
    [](void*, kde_output_device_v2*, uint32_t) {},
    [](void*, kde_output_device_v2*, uint32_t) {},
    [](void*, kde_output_device_v2*, uint32_t) {},
    [](void*, kde_output_device_v2*, uint32_t) {},
    [](void* data, kde_output_device_v2*, const char* name) { static_cast<Device*>(data)->name = name; },
};

const kde_output_configuration_v2_listener configuration_listener = {
    [](void*, kde_output_configuration_v2*) { outcome = Outcome::Applied; },
    [](void*, kde_output_configuration_v2*) { outcome = Outcome::Failed; },
};

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    if (strcmp(interface, kde_output_device_v2_interface.name) == 0 && version >= 2) {
        auto* device = new Device;
        device->proxy = static_cast<kde_output_device_v2*>(wl_registry_bind(registry, name, &kde_output_device_v2_interface, 2));
        kde_output_device_v2_add_listener(device->proxy, &device_listener, device);
        devices.push_back(device);
    } else if (strcmp(interface, kde_output_management_v2_interface.name) == 0) {
        management = static_cast<kde_output_management_v2*>(
            wl_registry_bind(registry, name, &kde_output_management_v2_interface, 1));
    }
}

void global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registry_listener = {global, global_remove};

}  // namespace

int main(int argc, char** argv) {
    const bool listing = argc == 2 && strcmp(argv[1], "list") == 0;
    if (!listing && (argc != 3 || (strcmp(argv[2], "on") != 0 && strcmp(argv[2], "off") != 0))) {
        fprintf(stderr, "usage: output_switch NAME on|off | output_switch list\n");
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        fprintf(stderr, "output_switch: no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, nullptr);
    // The globals, then each device's name.
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);
    if (listing) {
        for (const Device* device : devices)
            printf("%s %s %d %d\n", device->name.c_str(), device->enabled ? "on" : "off", device->x, device->y);
        return 0;
    }
    // KWin leaves the global out for a client its desktop file does not let in.
    if (!management) {
        fprintf(stderr, "output_switch: KWin offers no output management to this binary\n");
        return 1;
    }
    Device* target = nullptr;
    for (Device* device : devices)
        if (device->name == argv[1]) target = device;
    if (!target) {
        fprintf(stderr, "output_switch: KWin has no output %s\n", argv[1]);
        return 1;
    }
    kde_output_configuration_v2* configuration = kde_output_management_v2_create_configuration(management);
    kde_output_configuration_v2_add_listener(configuration, &configuration_listener, nullptr);
    kde_output_configuration_v2_enable(configuration, target->proxy, strcmp(argv[2], "on") == 0 ? 1 : 0);
    kde_output_configuration_v2_apply(configuration);
    while (outcome == Outcome::Waiting)
        if (wl_display_dispatch(display) < 0) {
            fprintf(stderr, "output_switch: the connection to KWin broke\n");
            return 1;
        }
    if (outcome == Outcome::Failed) {
        fprintf(stderr, "output_switch: KWin refused to turn %s %s\n", argv[1], argv[2]);
        return 1;
    }
    printf("applied\n");
    return 0;
}
