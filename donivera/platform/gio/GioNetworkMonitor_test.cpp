// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/gio/GioNetworkMonitor.h"
#include "donivera/platform/gio/internal/NetworkTestSupport.h"

#include <gtest/gtest.h>

namespace donivera::platform {
namespace {

using testing::procEntries;
using testing::settledProcEntries;
using testing::RecordingListener;

TEST(GioNetworkMonitor, ReadsAHostByItsRouteWithoutContactingIt) {
  struct Case {
    const char* host;
    ReachableVia via;
    const char* interfaceName;
  };
  const Case cases[] = {
      {"localhost", ReachableVia::Interface, "lo"},
      {"127.0.0.1", ReachableVia::Interface, "lo"},
      {"donivera.invalid", ReachableVia::None, ""}, // never resolves
      {"", ReachableVia::None, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    auto monitor = GioNetworkMonitor::make(NetworkTarget::host(c.host), nullptr);
    ASSERT_TRUE(monitor->start());
    auto now = monitor->reachability();
    EXPECT_EQ(now.via, c.via);
    EXPECT_EQ(now.interfaceName, c.interfaceName);
  }
}

TEST(GioNetworkMonitor, ReadsNothingUntilStartedAndStartsOnce) {
  auto monitor = GioNetworkMonitor::make(NetworkTarget::host("localhost"), nullptr);
  EXPECT_FALSE(monitor->started());
  EXPECT_FALSE(monitor->reachability().reachable());
  ASSERT_TRUE(monitor->start());
  auto threads = procEntries("task");
  EXPECT_TRUE(monitor->start());
  EXPECT_LE(procEntries("task"), threads); // no second loop
  EXPECT_TRUE(monitor->started());
  monitor->stop();
  monitor->stop();
  EXPECT_FALSE(monitor->started());
  // The last reading stays readable.
  EXPECT_TRUE(monitor->reachability().reachable());
}

TEST(GioNetworkMonitor, CyclesLeaveNoThreadOrDescriptor) {
  auto listener = std::make_shared<RecordingListener>();
  // GIO's own process-wide monitor is made on the first start and kept.
  GioNetworkMonitor::make(NetworkTarget::internet(), listener)->start();
  auto threads = procEntries("task");
  auto descriptors = procEntries("fd");
  for (auto target :
       {NetworkTarget::internet(), NetworkTarget::host("localhost"), NetworkTarget::localWifi()}) {
    SCOPED_TRACE(target.describe());
    auto monitor = GioNetworkMonitor::make(target, listener);
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(monitor->start());
      monitor->stop();
    }
    // Destroyed while started: the destructor stops it.
    ASSERT_TRUE(monitor->start());
  }
  // Fewer is no fault: GIO may still be closing what the first start opened.
  EXPECT_LE(settledProcEntries("task", threads), threads);
  EXPECT_LE(settledProcEntries("fd", descriptors), descriptors);
}

} // namespace
} // namespace donivera::platform
