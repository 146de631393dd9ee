// Throughput and latency of the HTTPS transport against the local test server: N requests with C
// in flight, through RestApi (C blocked workers, as the library runs them) and straight through
// the curl client (C outstanding completions, no extra threads). Figures only, no verdicts.
#include "donivera/api/RestApi.h"
#include "donivera/platform/curl/CurlHttpClient.h"
#include "donivera/sdk/Diagnostics.h"
#include "donivera/sdk/DoniveraSDK.h"
#include "donivera/sdk/Settings.h"
#include "tests/support/TestHttpsServer.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using donivera::testing::Reply;
using donivera::testing::TestHttpsServer;

long statusField(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == name) {
      long value = 0;
      in >> value;
      return value;
    }
    in.ignore(4096, '\n');
  }
  return 0;
}

// Threads of the process once the server runs: the server's own, which the figures leave out.
long& serverThreads() {
  static long count = 0;
  return count;
}

TestHttpsServer& server() {
  static auto* s = [] {
    TestHttpsServer::Options options;
    options.threads = 128;
    auto* created = new TestHttpsServer(options);
    // A typical small catalogue answer.
    created->setScript([](const auto&) {
      return Reply::json(200, R"({"ngos":[{"id":"n1","name":"Open Arms"}],"total":1})");
    });
    serverThreads() = statusField("Threads:");
    return created;
  }();
  return *s;
}

struct Report {
  std::vector<double> latencies; // microseconds
  std::atomic<long> peakThreads{0};

  void sampleThreads() {
    const long now = statusField("Threads:");
    long seen = peakThreads.load();
    while (now > seen && !peakThreads.compare_exchange_weak(seen, now)) {
    }
  }

  void publish(benchmark::State& state, double seconds, std::size_t connections) {
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double q) {
      return latencies.empty() ? 0.0
                               : latencies[static_cast<std::size_t>(q * (latencies.size() - 1))];
    };
    state.counters["req_per_s"] = static_cast<double>(latencies.size()) / seconds;
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["connections"] = static_cast<double>(connections);
    // Threads the client side added: the workers, the loop thread and any curl helpers.
    state.counters["threads"] = static_cast<double>(peakThreads.load() - serverThreads());
    state.counters["peak_rss_MB"] = static_cast<double>(statusField("VmHWM:")) / 1024.0;
  }
};

void BM_RestApi(benchmark::State& state) {
  const auto total = static_cast<int>(state.range(0));
  const auto inFlight = static_cast<int>(state.range(1));
  auto& s = server();
  donivera::Settings::setCaFile(s.caFile());
  donivera::DoniveraSDK::sharedInstance().setKEY("bench-key");
  donivera::setDiagnosticsSink([](std::string_view) {});
  const donivera::Url url(s.url("/v3/ngos?limit=10"));
  // One warm request, so that connection set-up of the first round is not counted twice.
  donivera::RestApi::getJson(url, donivera::RequestType::GET_NGOS);

  for (auto _ : state) {
    Report report;
    std::mutex mutex;
    std::atomic<int> next{0};
    const auto connectionsBefore = s.connectionsAccepted();
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int w = 0; w < inFlight; ++w) {
      workers.emplace_back([&] {
        std::vector<double> mine;
        while (next.fetch_add(1) < total) {
          const auto t0 = Clock::now();
          auto response = donivera::RestApi::getJson(url, donivera::RequestType::GET_NGOS);
          benchmark::DoNotOptimize(response);
          mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
          if (mine.size() % 64 == 1) {
            report.sampleThreads();
          }
        }
        std::lock_guard lock(mutex);
        report.latencies.insert(report.latencies.end(), mine.begin(), mine.end());
      });
    }
    for (auto& w : workers) {
      w.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    report.publish(state, seconds, s.connectionsAccepted() - connectionsBefore);
  }
  donivera::setDiagnosticsSink(nullptr);
}

void BM_CurlClient(benchmark::State& state) {
  const auto total = static_cast<int>(state.range(0));
  const auto inFlight = static_cast<int>(state.range(1));
  auto& s = server();
  donivera::platform::CurlHttpClient client;
  donivera::platform::HttpRequest request;
  request.url = s.url("/v3/ngos?limit=10");
  request.caFile = s.caFile();
  request.headers = {{"Accept", "application/json"}};

  for (auto _ : state) {
    Report report;
    std::mutex mutex;
    std::condition_variable finished;
    int started = 0;
    int done = 0;
    const auto connectionsBefore = s.connectionsAccepted();
    const auto start = Clock::now();
    // Each completion (on the loop thread) starts the next request, keeping C in flight.
    std::function<void()> launch = [&] {
      const auto t0 = Clock::now();
      client.send(request, [&, t0](donivera::platform::HttpOutcome outcome) {
        benchmark::DoNotOptimize(outcome);
        bool more = false;
        {
          std::lock_guard lock(mutex);
          report.latencies.push_back(
              std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
          ++done;
          more = started < total;
          if (more) {
            ++started;
          }
        }
        if (more) {
          launch();
        } else {
          finished.notify_all();
        }
      });
    };
    {
      std::unique_lock lock(mutex);
      started = std::min(inFlight, total);
    }
    for (int i = 0; i < std::min(inFlight, total); ++i) {
      launch();
    }
    report.sampleThreads();
    {
      std::unique_lock lock(mutex);
      finished.wait(lock, [&] { return done >= total; });
    }
    report.sampleThreads();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    report.publish(state, seconds, s.connectionsAccepted() - connectionsBefore);
  }
}

} // namespace

// N requests with C in flight, one timed pass each: the figures come from the counters.
static void loads(benchmark::internal::Benchmark* b) {
  b->ArgNames({"N", "C"})
      ->Args({2000, 1})
      ->Args({5000, 16})
      ->Args({5000, 64})
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

BENCHMARK(BM_RestApi)->Apply(loads);
BENCHMARK(BM_CurlClient)->Apply(loads);

BENCHMARK_MAIN();
