// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/internal/BackgroundQueue.h"
#include "donivera/platform/queue/internal/ElasticPool.h"
#include "donivera/core/Settings.h"

#include <chrono>
#include <cstdlib>

namespace donivera::platform {
namespace {

// Long enough that a steady trickle of requests keeps its threads, short enough that a burst's
// threads do not linger.
constexpr std::chrono::seconds kIdleTimeout{5};

// Never destroyed: detached workers may still touch it while the process exits.
ElasticPool* pool() {
  static auto* instance = [] {
    auto* p = new ElasticPool([] { return Settings::backgroundThreadCap(); }, kIdleTimeout);
    // Work that has not started by exit would only run against a library being torn down.
    std::atexit([] { pool()->abandonPending(); });
    return p;
  }();
  return instance;
}

} // namespace

std::shared_ptr<BackgroundQueue> globalBackgroundQueue() {
  static const std::shared_ptr<BackgroundQueue>* shared =
      new std::shared_ptr<BackgroundQueue>(pool(), [](BackgroundQueue*) {});
  return *shared;
}

} // namespace donivera::platform
