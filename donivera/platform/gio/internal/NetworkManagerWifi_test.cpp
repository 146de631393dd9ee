// SPDX-License-Identifier: Apache-2.0
// The Wi-Fi as a network manager tells it, against a stand-in that owns its name on a private
// message bus.
#include "donivera/platform/gio/GioNetworkMonitor.h"
#include "donivera/platform/gio/internal/NetworkTestSupport.h"
#include "donivera/platform/gio/internal/NetworkManagerWifi.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace donivera::platform::gio {
namespace {

using namespace std::chrono_literals;

// Tests the Wi-Fi query, and the monitor on top of it, against a fake NetworkManager on a private
// dbus-daemon. The fixture starts the daemon first, because the service thread needs its address,
// then waits until that thread has exported its objects. Tests set the device list from their own
// thread while the service thread answers from it, so a mutex guards it. At the end the loop is
// stopped and its thread joined before the daemon is killed.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.NetworkManager">
    <method name="GetDevices"><arg type="ao" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.NetworkManager.Device">
    <property name="DeviceType" type="u" access="read"/>
    <property name="State" type="u" access="read"/>
    <property name="Interface" type="s" access="read"/>
    <signal name="StateChanged"><arg type="u"/><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

// One row of the fake's device list; its position in the list is the number at the end of its
// object path.
struct Device {
  std::string name;
  guint32 type;
  guint32 state;
};

// A message bus of our own, and a NetworkManager on it whose devices the test sets.
class FakeNetworkManager : public ::testing::Test {
protected:
  void SetUp() override {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) {
      GTEST_SKIP() << "no dbus-daemon to run a private bus";
    }
    startBus();
    ASSERT_FALSE(address_.empty());
    service_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    // The wait releases the mutex so that serve() can set the flag. If the bus connection answers
    // the name request with an error, the flag stays false and the test fails here after 20
    // seconds.
    ASSERT_TRUE(ready_.wait_for(lock, 20s, [this] { return serving_; }));
  }

  // This also runs after a skipped or failed SetUp, so each step first checks that its part was
  // started.
  void TearDown() override {
    if (context_ != nullptr) {
      // The service thread owns this context from the moment it makes it its default, so the quit
      // is queued and runs inside the loop, even when the loop has not been entered yet. A direct
      // quit before that point would be lost, and the join below would hang.
      g_main_context_invoke(
          context_,
          [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          loop_);
    }
    // Joining before the daemon is killed lets the service close its connection while the bus
    // still runs.
    if (service_.joinable()) {
      service_.join();
    }
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
    }
  }

  // Changes only what later calls will read. No signal goes out until announce() is called.
  void setDevices(std::vector<Device> devices) {
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
  }

  // What a real manager sends when a device changes state.
  void announce() {
    // With no destination named, the signal goes to every subscriber. Its body is fixed, whatever
    // the list holds: new state 30 (disconnected), old state 100 (activated), reason 0.
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/NetworkManager/Devices/0",
                                  "org.freedesktop.NetworkManager.Device", "StateChanged",
                                  g_variant_new("(uuu)", 30u, 100u, 0u), nullptr);
    // Emitting only queues the message; the flush returns once it has been written out.
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

  // Opens a separate connection at each call, which the caller must release; null on failure. The
  // message bus flag makes GLib register with the daemon, without which it would route no calls.
  GDBusConnection* client() {
    return g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }

  // Filled before the service thread starts and only read afterwards, so it needs no lock.
  std::string address_;
  // Read by the service thread, so it has to be set before SetUp starts that thread.
  bool ownName_ = true;

private:
  // The daemon dies with this process, whatever ends it, and holds none of its streams.
  void startBus() {
    // Close-on-exec keeps the two original pipe ends out of the daemon. The copy that dup2 puts on
    // its standard output does not inherit the flag and stays open.
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    daemon_ = ::fork();
    if (daemon_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(out[1], 1);
      ::dup2(null, 2);
      ::execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    char c = 0;
    // The address ends at the newline. If the daemon exits before printing it, the read meets the
    // end of the pipe, because this process has closed its own write end; the address stays empty
    // and SetUp fails.
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
      address_ += c;
    }
    ::close(out[0]);
  }

  void serve() {
    context_ = g_main_context_new();
    // GDBus runs the handlers in the context that is the thread's default when an object is
    // registered, so this must come before the registrations.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    connection_ = client();
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // The handlers are C callbacks and cannot capture, so the fixture travels as user data.
    static const GDBusInterfaceVTable managerCalls = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           GDBusMethodInvocation* invocation, gpointer self) {
          auto* fake = static_cast<FakeNetworkManager*>(self);
          GVariantBuilder paths;
          // Giving the array type up front makes an empty device list a valid empty array of
          // paths.
          g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
          std::lock_guard lock(fake->mutex_);
          for (std::size_t i = 0; i < fake->devices_.size(); ++i) {
            auto path = "/org/freedesktop/NetworkManager/Devices/" + std::to_string(i);
            g_variant_builder_add(&paths, "o", path.c_str());
          }
          g_dbus_method_invocation_return_value(invocation, g_variant_new("(ao)", &paths));
        },
        nullptr,
        nullptr,
        {}};
    // There is no GetAll handler: GDBus answers GetAll itself by calling this getter for each
    // readable property, so one query takes the lock three times.
    static const GDBusInterfaceVTable deviceProperties = {
        nullptr,
        [](GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* property,
           GError**, gpointer self) -> GVariant* {
          auto* fake = static_cast<FakeNetworkManager*>(self);
          // The number after the last slash is the index: ".../Devices/2" reads the third device.
          std::size_t i = std::stoul(std::string(path).substr(std::string(path).rfind('/') + 1));
          std::lock_guard lock(fake->mutex_);
          const auto& device = fake->devices_.at(i);
          std::string name = property;
          if (name == "DeviceType") {
            return g_variant_new_uint32(device.type);
          }
          if (name == "State") {
            return g_variant_new_uint32(device.state);
          }
          return g_variant_new_string(device.name.c_str());
        },
        nullptr,
        {}};
    g_dbus_connection_register_object(connection_, "/org/freedesktop/NetworkManager",
                                      node->interfaces[0], &managerCalls, this, nullptr, nullptr);
    // Four device objects exist whatever the list holds, so a test may list at most four devices.
    // Only GetDevices tells which of them are in use.
    for (int i = 0; i < 4; ++i) {
      auto path = "/org/freedesktop/NetworkManager/Devices/" + std::to_string(i);
      g_dbus_connection_register_object(connection_, path.c_str(), node->interfaces[1],
                                        &deviceProperties, this, nullptr, nullptr);
    }
    // The name is requested after the objects are registered, so whoever sees it owned can already
    // call them. Without a name to own, a made-up reply stands in, so that SetUp still sees the
    // service as ready; sinking its floating reference lets both branches be released alike.
    GVariant* owned = !ownName_ ? g_variant_ref_sink(g_variant_new("(u)", 1u))
                                : g_dbus_connection_call_sync(
                                      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "RequestName",
                                      g_variant_new("(su)", "org.freedesktop.NetworkManager", 0u),
                                      nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned != nullptr) {
      g_variant_unref(owned);
    }
    {
      // Setting the flag under the mutex keeps the notification from falling between SetUp's check
      // and its wait.
      std::lock_guard lock(mutex_);
      serving_ = owned != nullptr;
    }
    ready_.notify_all();
    g_main_loop_run(loop_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_dbus_node_info_unref(node);
    // Runs the callbacks that closing left queued while their context still exists. It never
    // blocks and ends once nothing is ready.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // Zero before the fork and -1 if it fails. TearDown signals only a positive id, since kill()
  // with -1 would reach every process it is allowed to signal.
  pid_t daemon_ = 0;
  std::thread service_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  // Guards the device list and the ready flag, which both threads use.
  std::mutex mutex_;
  std::condition_variable ready_;
  bool serving_ = false;
  std::vector<Device> devices_;
};

// The implementation keeps its own constants private to its source file, so the values are
// repeated here; wireless 2 and activated 100 must agree with it.
constexpr guint32 kEthernet = 1, kWifi = 2;
constexpr guint32 kConfiguring = 70, kActivated = 100, kDisconnected = 30;

// The first case lists the wired device first, so the search must go on past an activated device
// of the wrong type. The second fails on its state, 70 instead of 100. Even an empty list counts
// as answered, which keeps "no Wi-Fi" apart from "no manager".
TEST_F(FakeNetworkManager, OnlyAnActivatedWirelessDeviceIsTheWifi) {
  struct Case {
    const char* what;
    std::vector<Device> devices;
    std::optional<std::string> wifi;
  };
  const Case cases[] = {
      {"wired and wireless, both activated",
       {{"eth0", kEthernet, kActivated}, {"wlan0", kWifi, kActivated}},
       "wlan0"},
      {"wireless still getting its address", {{"wlan0", kWifi, kConfiguring}}, std::nullopt},
      {"wired only", {{"eth0", kEthernet, kActivated}}, std::nullopt},
      {"no devices", {}, std::nullopt},
  };
  GDBusConnection* bus = client();
  ASSERT_NE(bus, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setDevices(c.devices);
    auto answer = askNetworkManager(bus);
    EXPECT_TRUE(answer.answered);
    EXPECT_EQ(answer.interfaceName, c.wifi);
  }
  g_object_unref(bus);
}

// The same bus with no one owning the manager's name.
class NoNetworkManager : public FakeNetworkManager {
protected:
  // The constructor runs before SetUp, in time for the service thread to see the change.
  NoNetworkManager() { ownName_ = false; }
};

// Two ways to get no answer: a live bus where the call fails for want of an owner, and a null bus,
// where no call is made.
TEST_F(NoNetworkManager, ABusWithoutTheManagerLeavesItToTheKernel) {
  GDBusConnection* bus = client();
  ASSERT_NE(bus, nullptr);
  EXPECT_FALSE(askNetworkManager(bus).answered);
  EXPECT_FALSE(askNetworkManager(nullptr).answered);
  g_object_unref(bus);
}

TEST_F(FakeNetworkManager, TheMonitorReadsTheManagerAndHearsItsNews) {
  setDevices({{"wlan7", kWifi, kActivated}});
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
  auto heard = std::make_shared<testing::RecordingListener>();
  auto monitor = GioNetworkMonitor::make(NetworkTarget::localWifi(), heard);
  ASSERT_TRUE(monitor->start());
  // No such interface in the kernel's list: the reading is the manager's.
  EXPECT_EQ(monitor->reachability(), (Reachability{ReachableVia::WiFi, "wlan7"}));

  // The list changes before the signal goes out, so a reading prompted by the signal already finds
  // state 30.
  setDevices({{"wlan7", kWifi, kDisconnected}});
  announce();
  // The signal is handled on the monitor's thread, so the new reading can be checked only after
  // the listener has heard of it.
  ASSERT_TRUE(heard->waitFor(1, 20s));
  EXPECT_FALSE(monitor->reachability().reachable());
  monitor->stop();
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST_F(FakeNetworkManager, CyclesOnTheBusLeaveNoThreadOrDescriptor) {
  setDevices({{"wlan7", kWifi, kActivated}});
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
  // The first start connects GIO's shared system bus, with its thread, for the process.
  GioNetworkMonitor::make(NetworkTarget::localWifi(), nullptr)->start();
  // Counted after the first start, so the shared connection is part of both sides of the
  // comparison.
  auto threads = testing::procEntries("task");
  auto descriptors = testing::procEntries("fd");
  auto monitor = GioNetworkMonitor::make(NetworkTarget::localWifi(), nullptr);
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(monitor->start());
    ASSERT_TRUE(monitor->reachability().reachable());
    monitor->stop();
  }
  // A leak grows with the cycles, a hundred here. GDBus's thread, shared by the process, may
  // hold one descriptor more or less at any moment.
  EXPECT_LE(testing::settledProcEntries("task", threads), threads);
  // From 20 descriptors, 21 would still pass, while one leaked per cycle would end near 120.
  EXPECT_LE(testing::settledProcEntries("fd", descriptors + 1), descriptors + 1);
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

} // namespace
} // namespace donivera::platform::gio
