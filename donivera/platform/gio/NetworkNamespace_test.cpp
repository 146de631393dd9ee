// SPDX-License-Identifier: Apache-2.0
// The monitor against real interfaces and routes, in a network namespace this program makes for
// itself at start (so the machine's own network is never touched).
#include "donivera/core/Diagnostics.h"
#include "donivera/platform/gio/GioNetworkMonitor.h"
#include "donivera/platform/gio/internal/NetworkTestSupport.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <thread>

namespace donivera::platform {
namespace {

using namespace std::chrono_literals;
using testing::procEntries;
using testing::settledProcEntries;
using testing::RecordingListener;

// Generous: the sanitizers slow GLib's loop and the ip tool down several times over.
constexpr auto kNotice = 20s;
// How long a second, unwanted notification is given to show up.
constexpr auto kSettle = 500ms;

void ip(const std::string& arguments) {
  std::string command = "ip " + arguments;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A link with an address and a default route through it, as a cable plugged in would bring.
class NamespaceLink : public ::testing::Test {
protected:
  void TearDown() override { std::system("ip link del d0 2>/dev/null"); }

  // A veth pair: its far end stands in for the switch (dummy links are not built in everywhere).
  static void plugIn() {
    ip("link add d0 type veth peer name d0peer");
    ip("link set d0peer up");
    ip("addr add 10.77.0.2/24 dev d0");
    ip("link set d0 up");
    ip("route add default via 10.77.0.1 dev d0");
  }
};

TEST(Namespace, LoopbackOnlyReachesOnlyItself) {
  struct Case {
    NetworkTarget target;
    bool reachable;
  };
  const Case cases[] = {
      {NetworkTarget::internet(), false},          {NetworkTarget::host("8.8.8.8"), false},
      {NetworkTarget::host("example.com"), false}, {NetworkTarget::localWifi(), false},
      {NetworkTarget::host("localhost"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.describe());
    auto monitor = GioNetworkMonitor::make(c.target, nullptr);
    ASSERT_TRUE(monitor->start());
    EXPECT_EQ(monitor->reachability().reachable(), c.reachable);
  }
}

TEST_F(NamespaceLink, ALinkWithADefaultRouteIsNoticedOnceEachWay) {
  auto internetHeard = std::make_shared<RecordingListener>();
  auto hostHeard = std::make_shared<RecordingListener>();
  auto internet = GioNetworkMonitor::make(NetworkTarget::internet(), internetHeard);
  auto host = GioNetworkMonitor::make(NetworkTarget::host("8.8.8.8"), hostHeard);
  ASSERT_TRUE(internet->start());
  ASSERT_TRUE(host->start());
  ASSERT_FALSE(internet->reachability().reachable());

  auto plugged = std::chrono::steady_clock::now();
  plugIn();
  ASSERT_TRUE(internetHeard->waitFor(1, kNotice));
  auto noticed = std::chrono::steady_clock::now();
  ASSERT_TRUE(hostHeard->waitFor(1, kNotice));
  std::this_thread::sleep_for(kSettle);
  // Reported for the design notes; not judged.
  std::printf(
      "noticed the link in %lld ms\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(noticed - plugged).count()));
  for (const auto& monitor : {internet, host}) {
    SCOPED_TRACE(monitor->target().describe());
    EXPECT_EQ(monitor->reachability(), (Reachability{ReachableVia::Interface, "d0"}));
  }
  EXPECT_EQ(internetHeard->heard().size(), 1u);
  EXPECT_EQ(hostHeard->heard().size(), 1u);

  ip("link set d0 down");
  ASSERT_TRUE(internetHeard->waitFor(2, kNotice));
  ASSERT_TRUE(hostHeard->waitFor(2, kNotice));
  std::this_thread::sleep_for(kSettle);
  for (const auto* heard : {internetHeard.get(), hostHeard.get()}) {
    auto all = heard->heard();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_FALSE(all[1].reachable());
  }
  EXPECT_FALSE(internet->reachability().reachable());
  EXPECT_FALSE(host->reachability().reachable());
}

TEST_F(NamespaceLink, ALostCarrierIsUnreachableThoughItsRoutesStay) {
  auto heard = std::make_shared<RecordingListener>();
  auto internet = GioNetworkMonitor::make(NetworkTarget::internet(), heard);
  ASSERT_TRUE(internet->start());
  plugIn();
  ASSERT_TRUE(heard->waitFor(1, kNotice));
  ip("link set d0peer down");
  ASSERT_TRUE(heard->waitFor(2, kNotice));
  EXPECT_FALSE(internet->reachability().reachable());
  ip("link set d0peer up");
  ASSERT_TRUE(heard->waitFor(3, kNotice));
  EXPECT_EQ(internet->reachability(), (Reachability{ReachableVia::Interface, "d0"}));
}

// Throws on the first change, records the rest.
class ThrowingOnce : public RecordingListener {
public:
  void reachabilityChanged(const NetworkTarget& target, const Reachability& now) override {
    RecordingListener::reachabilityChanged(target, now);
    if (!thrown_.exchange(true)) {
      throw std::runtime_error("listener fault");
    }
  }

private:
  std::atomic<bool> thrown_{false};
};

TEST_F(NamespaceLink, AThrowingListenerIsLoggedOnceAndHearsOn) {
  std::mutex linesMutex;
  std::vector<std::string> lines;
  setDiagnosticsSink([&](std::string_view line) {
    std::lock_guard lock(linesMutex);
    lines.emplace_back(line);
  });
  auto listener = std::make_shared<ThrowingOnce>();
  auto monitor = GioNetworkMonitor::make(NetworkTarget::internet(), listener);
  ASSERT_TRUE(monitor->start());
  plugIn();
  ASSERT_TRUE(listener->waitFor(1, kNotice));
  ip("link set d0 down");
  EXPECT_TRUE(listener->waitFor(2, kNotice)) << "the monitor stopped after the exception";
  monitor->stop();
  setDiagnosticsSink({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("listener fault"), std::string::npos) << lines[0];
}

// Flips a link up and down until told to stop, so that changes land in every phase of a cycle.
class Flapper {
public:
  Flapper() {
    std::system("ip link add d0 type veth peer name d0peer && ip link set d0peer up && "
                "ip addr add 10.77.0.2/24 dev d0");
    thread_ = std::thread([this] {
      for (bool up = true; !done_; up = !up) {
        std::system(up ? "ip link set d0 up && ip route add default via 10.77.0.1 dev d0"
                       : "ip link set d0 down");
      }
    });
  }
  ~Flapper() {
    done_ = true;
    thread_.join();
  }

private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Counts the calls that come after stop() returned.
class LateCallCounter : public NetworkListener {
public:
  void reachabilityChanged(const NetworkTarget&, const Reachability&) override {
    ++calls;
    if (stopped) {
      ++late;
    }
  }
  std::atomic<bool> stopped{false};
  std::atomic<int> calls{0};
  std::atomic<int> late{0};
};

TEST_F(NamespaceLink, CyclesWhileTheLinkFlapsLeaveNothingBehind) {
  auto listener = std::make_shared<LateCallCounter>();
  GioNetworkMonitor::make(NetworkTarget::internet(), listener)->start();
  auto threads = procEntries("task");
  auto descriptors = procEntries("fd");
  {
    Flapper flapper;
    auto monitor = GioNetworkMonitor::make(NetworkTarget::internet(), listener);
    for (int i = 0; i < 100; ++i) {
      listener->stopped = false;
      ASSERT_TRUE(monitor->start());
      std::this_thread::sleep_for(1ms);
      // Two at once: each may count on no call once its own stop() returned.
      std::thread other([&] {
        monitor->stop();
        listener->stopped = true;
      });
      monitor->stop();
      listener->stopped = true;
      other.join();
    }
    // A listener that stops its own monitor is not called again.
    struct Stopper : NetworkListener {
      std::shared_ptr<NetworkMonitor> monitor;
      std::atomic<int> calls{0};
      void reachabilityChanged(const NetworkTarget&, const Reachability&) override {
        ++calls;
        monitor->stop();
      }
    };
    auto stopper = std::make_shared<Stopper>();
    auto selfStopping = GioNetworkMonitor::make(NetworkTarget::internet(), stopper);
    stopper->monitor = selfStopping;
    ASSERT_TRUE(selfStopping->start());
    for (int i = 0; i < 200 && stopper->calls == 0; ++i) {
      std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(stopper->calls, 1);
    EXPECT_FALSE(selfStopping->started());
    stopper->monitor.reset(); // the listener held its monitor: break the cycle
  }
  EXPECT_EQ(listener->late, 0) << "of " << listener->calls << " calls";
  // Fewer is no fault: GIO may still be closing what the first start opened.
  EXPECT_LE(settledProcEntries("task", threads), threads);
  EXPECT_LE(settledProcEntries("fd", descriptors), descriptors);
}

// A listener that drops the last reference to its still-started monitor: the monitor ends on its
// own thread, and what the loop still dispatches finds nothing of it.
TEST_F(NamespaceLink, AMonitorDestroyedByItsOwnListenerIsNotCalledAgain) {
  struct Dropper : NetworkListener {
    std::shared_ptr<NetworkMonitor> monitor;
    std::atomic<int> calls{0};
    void reachabilityChanged(const NetworkTarget& target, const Reachability&) override {
      if (monitor) {
        monitor.reset();
        heardFor = target.describe(); // still readable once the monitor is gone
      }
      ++calls; // publishes heardFor to the test's thread
    }
    std::string heardFor;
  };
  auto dropper = std::make_shared<Dropper>();
  dropper->monitor = GioNetworkMonitor::make(NetworkTarget::internet(), dropper);
  ASSERT_TRUE(dropper->monitor->start());
  Flapper flapper;
  for (int i = 0; i < 400 && dropper->calls == 0; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(dropper->calls, 1);
  EXPECT_EQ(dropper->heardFor, "internet");
}

} // namespace
} // namespace donivera::platform

int main(int argc, char** argv) {
  // Before any thread: a namespace is the calling thread's, and threads inherit it.
  if (::unshare(CLONE_NEWNET) != 0) {
    std::printf("skipped: the kernel refuses a network namespace here (%s)\n",
                std::strerror(errno));
    return 77;
  }
  if (std::system("ip link set lo up") != 0) {
    std::printf("skipped: the ip tool cannot bring up the namespace's loopback\n");
    return 77;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}