// SPDX-License-Identifier: Apache-2.0
#include "SandboxTestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace donivera::sandbox::testing {
namespace {

// Eight threads post donations to one campaign through the HTTP interface, and its counters are
// compared before and after. The differences must match exactly, so a lost or doubled update shows
// up. Both readings are taken while no donor thread runs.
TEST(DonationStoreTest, ConcurrentDonationsKeepTheCountersExact) {
  TestSandbox sb;
  const auto counters = [&] {
    return parse(sb.get("/v3/ngos/ngo-techodigno/campaigns/cmp-casas-terremoto"))["counters"][0];
  };
  const Json before = counters();
  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::thread> threads;
  std::atomic<int> created{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto cli = sb.client();
      httplib::Headers key{{"Authorization", Options::kDefaultApiKey}};
      for (int i = 0; i < kEach; ++i) {
        auto res =
            cli->Post("/v3/donations", key,
                      donationBody("cmp-casas-terremoto", "EUR", "t" + std::to_string(t), t + 1),
                      "application/json");
        if (res && res->status == 201) {
          ++created;
        }
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  EXPECT_EQ(created, kThreads * kEach);
  const Json after = counters();
  EXPECT_EQ(after["donors"], before["donors"].get<int>() + kThreads * kEach);
  // Thread t gives t + 1 each time, so one round of all threads adds 1 + 2 + ... + 8 = 36, and 25
  // rounds add 900.
  EXPECT_DOUBLE_EQ(after["donated"].get<double>(),
                   before["donated"].get<double>() + kEach * (kThreads * (kThreads + 1) / 2));
}

} // namespace
} // namespace donivera::sandbox::testing
