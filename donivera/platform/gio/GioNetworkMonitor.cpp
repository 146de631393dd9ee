// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/gio/GioNetworkMonitor.h"

#include "donivera/core/Diagnostics.h"
#include "donivera/platform/gio/internal/InterfaceList.h"
#include "donivera/platform/gio/internal/NetworkManagerWifi.h"
#include "donivera/platform/gio/internal/RouteLookup.h"

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <future>
#include <gio/gio.h>
#include <glib-unix.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace donivera::platform {

namespace {

constexpr const char* kSysClassNet = "/sys/class/net";

// GIO makes one process-wide monitor, bound to the context that is thread-default when it is first
// asked for. Asked here with none pushed, it binds to the global default context, as a GTK host's
// own first call on its main thread would, so the host's use of it keeps working. Each of ours is
// a fresh instance of the same type, bound to the monitor's own context.
GType defaultMonitorType() {
  static const GType type = G_OBJECT_TYPE(g_network_monitor_get_default());
  return type;
}

Reachability reachedBy(const std::optional<std::string>& interfaceName) {
  Reachability reading;
  if (interfaceName) {
    reading.interfaceName = *interfaceName;
    reading.via = gio::isWireless(kSysClassNet, *interfaceName) ? ReachableVia::WiFi
                                                                : ReachableVia::Interface;
  }
  return reading;
}

// The port only fills the socket address: a datagram socket that is connected sends nothing.
Reachability readHost(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (name.empty() || getaddrinfo(name.c_str(), "443", &hints, &found) != 0) {
    return {};
  }
  Reachability reading;
  for (auto* one = found; one != nullptr && !reading.reachable(); one = one->ai_next) {
    reading = reachedBy(gio::outgoingInterface(one->ai_addr, one->ai_addrlen));
  }
  freeaddrinfo(found);
  return reading;
}

// Addresses kept for documentation (RFC 5737, RFC 3849): any would do, nothing is sent.
std::optional<std::string> defaultRouteInterface() {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(443);
  inet_pton(AF_INET, "192.0.2.1", &v4.sin_addr);
  if (auto name = gio::outgoingInterface(reinterpret_cast<sockaddr*>(&v4), sizeof v4)) {
    return name;
  }
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(443);
  inet_pton(AF_INET6, "2001:db8::1", &v6.sin6_addr);
  return gio::outgoingInterface(reinterpret_cast<sockaddr*>(&v6), sizeof v6);
}

Reachability readInternet(GNetworkMonitor* monitor) {
  if (!g_network_monitor_get_network_available(monitor)) {
    return {};
  }
  // GIO's netlink monitor keeps a default route the kernel dropped silently with its link, so the
  // route lookup has the last word.
  return reachedBy(defaultRouteInterface());
}

// The network manager's word where one runs (it knows a link that is still authenticating or
// configuring), else the kernel's interface list.
Reachability readWifi(GDBusConnection* systemBus) {
  Reachability reading;
  auto manager = gio::askNetworkManager(systemBus);
  auto name = manager.answered ? manager.interfaceName : gio::wifiInterface(gio::readInterfaces());
  if (name) {
    reading.via = ReachableVia::WiFi;
    reading.interfaceName = *name;
  }
  return reading;
}

// GIO hears routes only. A link that goes down takes its IPv4 routes without a word, and one
// that loses its carrier keeps them: the kernel's link and address news wake a reading too. The
// messages themselves are not read, only drained.
int openLinkNews() {
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) {
    return -1;
  }
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void drain(int fd) {
  char buffer[8192];
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
}

gboolean quitLoop(gint stopFd, GIOCondition, gpointer loop) {
  eventfd_t stops = 0;
  ::eventfd_read(stopFd, &stops); // takes the stop in, so the descriptor can be closed after it
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE; // destroyed with the loop
}

} // namespace

class GioNetworkMonitor::Impl {
public:
  Impl(NetworkTarget target, std::shared_ptr<NetworkListener> listener)
      : target_(std::move(target)), listener_(std::move(listener)) {}

  ~Impl() {
    stop();
    std::lock_guard life(lifeMutex_);
    releaseThread();
  }

  bool start() {
    std::lock_guard life(lifeMutex_);
    if (started_) {
      return true;
    }
    releaseThread();
    // Stop is told through a descriptor the loop polls: the loop's GLib objects stay its own
    // thread's, from creation to destruction.
    int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
      writeDiagnosticLine("Network monitor unavailable: no event descriptor");
      return false;
    }
    calls_ = true;
    std::promise<bool> ready;
    auto readyFuture = ready.get_future();
    thread_ = std::thread([this, stopFd, &ready] { run(stopFd, ready); });
    if (!readyFuture.get()) {
      calls_ = false;
      thread_.join();
      return false;
    }
    stopFd_ = stopFd;
    loopThread_ = thread_.get_id();
    started_ = true;
    return true;
  }

  void stop() {
    std::thread finished;
    {
      std::unique_lock life(lifeMutex_);
      if (!started_) {
        // Another thread may be joining the loop: its end is this call's end too. The loop's
        // own thread (a listener stopping again) must not wait for itself.
        if (loopThread_ != std::this_thread::get_id()) {
          joined_.wait(life, [this] { return !joining_; });
        }
        return;
      }
      started_ = false;
      calls_ = false;
      // A stop that comes before the loop runs waits in the descriptor.
      ::eventfd_write(stopFd_, 1);
      if (thread_.get_id() == std::this_thread::get_id()) {
        return; // from the listener: the loop ends when it returns, and is joined later
      }
      finished = std::move(thread_);
      joining_ = true;
    }
    finished.join();
    {
      std::lock_guard life(lifeMutex_);
      joining_ = false;
    }
    joined_.notify_all();
  }

  bool started() const { return started_; }

  Reachability reachability() const {
    std::lock_guard state(stateMutex_);
    return state_;
  }

  const NetworkTarget& target() const { return target_; }

private:
  // Under lifeMutex_: the thread of a loop stopped from its own listener.
  void releaseThread() {
    if (thread_.joinable()) {
      if (thread_.get_id() == std::this_thread::get_id()) {
        // Destroyed from its own listener: the loop may still dispatch what is pending before
        // it quits, and finds no monitor there.
        loopState_->impl = nullptr;
        thread_.detach();
      } else {
        thread_.join();
      }
    }
  }

  void run(int stopFd, std::promise<bool>& ready) {
    GType type = defaultMonitorType();
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    auto* monitor = static_cast<GNetworkMonitor*>(g_initable_new(type, nullptr, &error, nullptr));
    if (monitor == nullptr) {
      writeDiagnosticLine(std::string("Network monitor unavailable: ") +
                          (error != nullptr ? error->message : "no monitor"));
      g_clear_error(&error);
      g_main_context_pop_thread_default(context);
      g_main_loop_unref(loop);
      g_main_context_unref(context);
      ::close(stopFd);
      ready.set_value(false);
      return;
    }
    monitor_ = monitor;
    LoopState loopState{this};
    loopState_ = &loopState;
    gulong handler =
        g_signal_connect(monitor, "network-changed", G_CALLBACK(onNetworkChanged), &loopState);
    int linkNews = openLinkNews();
    GSource* linkSource = nullptr;
    if (linkNews >= 0) {
      linkSource = g_unix_fd_source_new(linkNews, G_IO_IN);
      g_source_set_callback(linkSource, G_SOURCE_FUNC(onLinkNews), &loopState, nullptr);
      g_source_attach(linkSource, context);
    }
    // Ahead of any pending news: a stopped monitor reads nothing more.
    GSource* stopSource = g_unix_fd_source_new(stopFd, G_IO_IN);
    g_source_set_priority(stopSource, G_PRIORITY_HIGH);
    g_source_set_callback(stopSource, G_SOURCE_FUNC(quitLoop), loop, nullptr);
    g_source_attach(stopSource, context);
    // Only the Wi-Fi asks the network manager, and hears its news: a device it activates may
    // have had its address for a while.
    GDBusConnection* bus = nullptr;
    guint managerNews = 0;
    if (target_.kind() == NetworkTarget::Kind::LocalWifi) {
      bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
      if (bus != nullptr) {
        managerNews = g_dbus_connection_signal_subscribe(
            bus, "org.freedesktop.NetworkManager", nullptr, nullptr, nullptr, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, onManagerNews, &loopState, nullptr);
      }
    }
    bus_ = bus;
    {
      auto first = read();
      std::lock_guard state(stateMutex_);
      state_ = std::move(first);
    }
    ready.set_value(true); // `ready` is gone once start() returns
    g_main_loop_run(loop);
    if (linkSource != nullptr) {
      g_source_destroy(linkSource);
      g_source_unref(linkSource);
      ::close(linkNews);
    }
    g_source_destroy(stopSource);
    g_source_unref(stopSource);
    ::close(stopFd);
    g_signal_handler_disconnect(monitor, handler);
    g_object_unref(monitor);
    if (bus != nullptr) {
      g_dbus_connection_signal_unsubscribe(bus, managerNews);
      g_object_unref(bus);
    }
    // What GIO or GDBus left queued in this context runs now, with nothing of ours listening,
    // rather than never.
    loopState.impl = nullptr;
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  static void onNetworkChanged(GNetworkMonitor*, gboolean, gpointer state) {
    if (auto* impl = static_cast<LoopState*>(state)->impl) {
      impl->reread();
    }
  }

  static void onManagerNews(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar*, GVariant*, gpointer state) {
    if (auto* impl = static_cast<LoopState*>(state)->impl) {
      impl->reread();
    }
  }

  static gboolean onLinkNews(gint fd, GIOCondition, gpointer state) {
    drain(fd);
    if (auto* impl = static_cast<LoopState*>(state)->impl) {
      impl->reread();
    }
    return G_SOURCE_CONTINUE;
  }

  // On the loop thread.
  Reachability read() const {
    switch (target_.kind()) {
    case NetworkTarget::Kind::Internet:
      return readInternet(monitor_);
    case NetworkTarget::Kind::LocalWifi:
      return readWifi(bus_);
    case NetworkTarget::Kind::Host:
      break;
    }
    return readHost(target_.hostName());
  }

  // GIO reports every change of routes and addresses, often several for one event; the listener
  // hears only those that change the reading.
  void reread() {
    Reachability now = read();
    {
      std::lock_guard state(stateMutex_);
      if (now == state_) {
        return;
      }
      state_ = now;
    }
    if (!calls_ || !listener_) {
      return;
    }
    // Copies: a listener may drop the last reference to its monitor while it runs.
    auto listener = listener_;
    auto target = target_;
    try {
      listener->reachabilityChanged(target, now);
    } catch (const std::exception& e) {
      writeDiagnosticLine("Network listener threw: " + std::string(e.what()));
    } catch (...) {
      writeDiagnosticLine("Network listener threw");
    }
  }

  const NetworkTarget target_;
  const std::shared_ptr<NetworkListener> listener_;

  mutable std::mutex stateMutex_;
  Reachability state_;

  std::mutex lifeMutex_;
  std::atomic<bool> started_{false};
  std::atomic<bool> calls_{false};
  std::thread thread_;
  std::thread::id loopThread_; // the last loop's
  bool joining_ = false;
  std::condition_variable joined_;
  int stopFd_ = -1;                    // the running loop's; it closes it
  GNetworkMonitor* monitor_ = nullptr; // the loop thread's
  GDBusConnection* bus_ = nullptr;     // the loop thread's; for the Wi-Fi only

  // What the loop's callbacks reach the monitor through; lives on the loop thread's stack.
  struct LoopState {
    Impl* impl;
  };
  LoopState* loopState_ = nullptr; // the loop thread's
};

std::shared_ptr<GioNetworkMonitor>
GioNetworkMonitor::make(NetworkTarget target, std::shared_ptr<NetworkListener> listener) {
  return std::shared_ptr<GioNetworkMonitor>(
      new GioNetworkMonitor(std::make_unique<Impl>(std::move(target), std::move(listener))));
}

GioNetworkMonitor::GioNetworkMonitor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GioNetworkMonitor::~GioNetworkMonitor() = default;

const NetworkTarget& GioNetworkMonitor::target() const {
  return impl_->target();
}
bool GioNetworkMonitor::start() {
  return impl_->start();
}
void GioNetworkMonitor::stop() {
  impl_->stop();
}
bool GioNetworkMonitor::started() const {
  return impl_->started();
}
Reachability GioNetworkMonitor::reachability() const {
  return impl_->reachability();
}

} // namespace donivera::platform
