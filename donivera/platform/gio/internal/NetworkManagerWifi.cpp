// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/gio/internal/NetworkManagerWifi.h"

#include <gio/gio.h>

namespace donivera::platform::gio {

namespace {

// Finds the first wireless, activated device by blocking D-Bus calls to NetworkManager. GetDevices
// gives the object paths, then one GetAll per path gives the properties, until a device matches. A
// null bus or a failed GetDevices leaves the answer marked as not given; after that, a failing
// device is only skipped, so an answer without a name means there is no active Wi-Fi.
constexpr const char* kService = "org.freedesktop.NetworkManager";
constexpr const char* kDevice = "org.freedesktop.NetworkManager.Device";
// NMDeviceType and NMDeviceState of NetworkManager's D-Bus interface.
constexpr guint32 kWifi = 2;
constexpr guint32 kActivated = 100;

GVariant* call(GDBusConnection* bus, const char* path, const char* interface, const char* method,
               GVariant* arguments, const char* replyType, int timeoutMs) {
  // The flag keeps the bus from launching the service just because it was asked. Errors are
  // dropped: a timeout, a missing service and a reply of another type all come back as null.
  return g_dbus_connection_call_sync(bus, kService, path, interface, method, arguments,
                                     G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                     timeoutMs, nullptr, nullptr);
}

} // namespace

ManagerWifi askNetworkManager(GDBusConnection* bus, int timeoutMs) {
  ManagerWifi wifi;
  if (bus == nullptr) {
    return wifi;
  }
  GVariant* devices = call(bus, "/org/freedesktop/NetworkManager", kService, "GetDevices", nullptr,
                           "(ao)", timeoutMs);
  if (devices == nullptr) {
    return wifi;
  }
  wifi.answered = true;
  GVariantIter* paths = nullptr;
  g_variant_get(devices, "(ao)", &paths);
  const char* path = nullptr;
  // The path is borrowed from the device list, which must therefore outlive the loop. The timeout
  // holds per call: three devices at 500 ms can take 2000 ms, counting GetDevices.
  while (!wifi.interfaceName && g_variant_iter_next(paths, "&o", &path)) {
    GVariant* reply = call(bus, path, "org.freedesktop.DBus.Properties", "GetAll",
                           g_variant_new("(s)", kDevice), "(a{sv})", timeoutMs);
    if (reply == nullptr) {
      continue; // a device that went away meanwhile
    }
    GVariant* properties = g_variant_get_child_value(reply, 0);
    guint32 type = 0;
    guint32 state = 0;
    const char* name = nullptr;
    // A property that is missing or of another type fails its lookup and rules the device out. The
    // name is borrowed from the properties, so it is copied into the result before they are
    // released.
    if (g_variant_lookup(properties, "DeviceType", "u", &type) &&
        g_variant_lookup(properties, "State", "u", &state) &&
        g_variant_lookup(properties, "Interface", "&s", &name) && type == kWifi &&
        state == kActivated) {
      wifi.interfaceName = name;
    }
    g_variant_unref(properties);
    g_variant_unref(reply);
  }
  g_variant_iter_free(paths);
  g_variant_unref(devices);
  return wifi;
}

} // namespace donivera::platform::gio
