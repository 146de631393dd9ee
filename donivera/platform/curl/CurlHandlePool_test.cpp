// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/curl/internal/CurlHandlePool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace donivera::platform {
namespace {

using namespace std::chrono_literals;

const std::string kHost = "https://example.test:443";

// Borrows on a thread of its own, which then ends.
CurlHandle* borrowElsewhere(CurlHandlePool& pool) {
  CurlHandle* handle = nullptr;
  std::thread([&] {
    std::string why;
    handle = pool.borrow(kHost, CurlHandlePool::Clock::now() + 5s, why);
  }).join();
  return handle;
}

TEST(CurlHandlePool, AThreadGetsBackTheHandleItGaveBackBeforeOneGivenBackLater) {
  CurlHandlePool pool([] { return std::size_t{2}; }, 1024, [](CurlHandle&) {});
  std::string why;
  CurlHandle* mine = pool.borrow(kHost, CurlHandlePool::Clock::now() + 5s, why);
  CurlHandle* other = borrowElsewhere(pool);
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(mine, other);

  pool.giveBack(kHost, mine);
  std::thread([&] { pool.giveBack(kHost, other); }).join();
  // The one given back last would come first, had this thread not used one before.
  EXPECT_EQ(pool.borrow(kHost, CurlHandlePool::Clock::now() + 5s, why), mine);
  EXPECT_EQ(borrowElsewhere(pool), other);
  pool.giveBack(kHost, mine);
  pool.giveBack(kHost, other);
}

} // namespace
} // namespace donivera::platform
