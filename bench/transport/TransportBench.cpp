// SPDX-License-Identifier: Apache-2.0
// Throughput, latency and client CPU of the HTTPS transport: N requests with C in flight against
// donivera-sandbox in its own process (so the CPU figures are the client's alone) and against the
// in-process test server. Four clients each time, one after the other in the same run: bare
// libcurl on C threads with an easy handle each (the limit the ratios are taken against), bare
// libcurl on one multi handle on one thread, the library's HTTP client alone and RestApi as the
// library runs it, both on C threads. Every client opens its C
// connections before the clock starts. Figures and ratios only, no verdicts.
#include "BareCurlLoop.h"
#include "SandboxProcess.h"
#include "donivera/api/RestApi.h"
#include "donivera/core/Diagnostics.h"
#include "donivera/core/Settings.h"
#include "donivera/platform/curl/internal/CurlHttpClient.h"
#include "donivera/platform/internal/HttpClient.h"
#include "donivera/sdk/DoniveraSDK.h"
#include "tests/support/TestHttpsServer.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <functional>
#include <latch>
#include <map>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using donivera::testing::Reply;
using donivera::testing::TestHttpsServer;

// Where the requests go.
struct Target {
  std::string name;
  std::string url;
  // Each client hands this path to its own layer: CURLOPT_CAINFO in bareCurl, request.caFile in
  // httpClient, the process-wide Settings in restApi.
  std::string caFile;
  std::string key;
  std::function<std::size_t()> connectionsAccepted; // null when the server cannot tell
};

// User plus system time of the whole process, all threads together: 1.5 s of user and 0.25 s of
// system time give 1.75. RUSAGE_SELF leaves child processes out, but the threads of an in-process
// server count. Only the difference of two readings means anything for a pass.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One timed pass: what the clock and the CPU counters saw.
struct Pass {
  // One entry per timed request, failed ones included, so its size doubles as the request count in
  // publish() and printSummary(). Warm-up requests are not in it.
  std::vector<double> latencies; // microseconds
  double seconds = 0;
  double cpu = 0;
  std::size_t failures = 0;
};

// The figures of every pass, for the summary after the run: [target][clients][C].
std::map<std::string, std::map<std::string, std::map<int, Pass>>>& results() {
  // Built on first use and alive until exit. One slot per target, client and C, so a repeated run
  // of the same benchmark replaces the earlier figures instead of adding to them.
  static std::map<std::string, std::map<std::string, std::map<int, Pass>>> all;
  return all;
}

// Takes the pass by value because it sorts the latencies in place and then moves the whole pass
// into results(). The counters must be filled before that move.
void publish(benchmark::State& state, const Target& target, const std::string& client, int inFlight,
             Pass pass, std::size_t connections) {
  std::sort(pass.latencies.begin(), pass.latencies.end());
  // Picks an element by rank, rounding down, without interpolation: for 3000 latencies p99 is
  // index 0.99 * 2999 = 2969.01, so 2969. The empty case must be caught first, since size() - 1
  // would wrap around.
  auto at = [&](double q) {
    return pass.latencies.empty()
               ? 0.0
               : pass.latencies[static_cast<std::size_t>(q * (pass.latencies.size() - 1))];
  };
  const auto n = static_cast<double>(pass.latencies.size());
  state.counters["req_per_s"] = n / pass.seconds;
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  // Seconds of CPU spread over the requests, in microseconds: 0.6 s over 20000 requests is 30 us
  // each.
  state.counters["cpu_us_per_req"] = n > 0 ? pass.cpu / n * 1e6 : 0.0;
  state.counters["failures"] = static_cast<double>(pass.failures);
  // Without a way to ask the server the counter is left out, so that a missing figure does not
  // read as zero connections.
  if (target.connectionsAccepted) {
    state.counters["connections"] = static_cast<double>(connections);
  }
  results()[target.name][client][inFlight] = std::move(pass);
}

// A bare client's pass: `inFlight` untimed requests open its connections, then `total` timed ones.
template <class Bare> Pass barePass(Bare& bare, int total, int inFlight) {
  bare.run(inFlight);
  Pass pass;
  const double cpu0 = cpuSeconds();
  const auto t0 = Clock::now();
  bare.run(total, [&pass](bool ok, double micros) {
    pass.failures += ok ? 0 : 1;
    pass.latencies.push_back(micros);
  });
  pass.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  pass.cpu = cpuSeconds() - cpu0;
  return pass;
}

// The floor: one thread drives C easy handles on one multi handle, nothing else. A thread of its
// own, which then ends: on the main thread the loop left the rows after it at about half their
// rate at 16 in flight for the rest of the process (bench/load found it).
Pass bareCurl(const Target& target, int total, int inFlight) {
  Pass pass;
  std::thread([&] {
    donivera::bench::BareCurlLoop loop(target.url, target.caFile, target.key, inFlight);
    pass = barePass(loop, total, inFlight);
  }).join();
  return pass;
}

// The limit for clients that block a thread per request: C threads, each with its own handle.
Pass bareThreads(const Target& target, int total, int inFlight) {
  donivera::bench::BareCurlThreads threads(target.url, target.caFile, target.key, inFlight);
  return barePass(threads, total, inFlight);
}

// C threads that each run `one` back to back until `total` calls are done; the threads are up
// and have made their first call (opening their connections) before the clock starts.
Pass onWorkers(int total, int inFlight, const std::function<bool()>& one) {
  // Counts the workers and the calling thread: 17 for C = 16. Nobody passes before the last worker
  // has finished its first call.
  std::latch warmed(inFlight + 1);
  // A second gate, which holds the warmed workers back while the calling thread reads the CPU time
  // and the clock.
  std::latch go(1);
  std::atomic<int> next{0};
  std::mutex mutex;
  Pass pass;
  std::vector<std::thread> workers;
  for (int w = 0; w < inFlight; ++w) {
    workers.emplace_back([&] {
      // The result of the warm-up call is dropped: it adds neither a latency nor a failure. `one`
      // runs on all workers at once, so it must bear concurrent calls.
      one();
      warmed.arrive_and_wait();
      go.wait();
      std::vector<double> mine;
      std::size_t failures = 0;
      // Each call takes a ticket: with a total of 3000, tickets 0 to 2999 run a request whichever
      // worker draws them, and every worker stops at its first ticket of 3000 or more.
      while (next.fetch_add(1) < total) {
        const auto t0 = Clock::now();
        failures += one() ? 0 : 1;
        mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      }
      // Results are gathered per thread and merged once at the end, so the lock is not contended
      // between timed calls.
      std::lock_guard lock(mutex);
      pass.latencies.insert(pass.latencies.end(), mine.begin(), mine.end());
      pass.failures += failures;
    });
  }
  warmed.arrive_and_wait();
  const double cpu0 = cpuSeconds();
  const auto t0 = Clock::now();
  go.count_down();
  // After the joins `pass` belongs to this thread alone and needs no lock; the reference captures
  // in the workers also rely on these joins.
  for (auto& w : workers) {
    w.join();
  }
  pass.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  pass.cpu = cpuSeconds() - cpu0;
  return pass;
}

// Sets the CA file and the key for the whole process, not for this pass only, so each pass sets
// them again for its own target.
Pass restApi(const Target& target, int total, int inFlight) {
  donivera::Settings::setCaFile(target.caFile);
  donivera::DoniveraSDK::sharedInstance().setKEY(target.key);
  // Drops the diagnostics for the length of the pass, so that writing them is not part of the
  // figures.
  donivera::setDiagnosticsSink([](std::string_view) {});
  const donivera::Url url(target.url);
  auto pass = onWorkers(total, inFlight, [&] {
    return donivera::RestApi::getJson(url, donivera::RequestType::GET_NGOS)->getStatus() == 200;
  });
  donivera::setDiagnosticsSink(nullptr);
  return pass;
}

// The library's HTTP client without RestApi around it, on C threads, with the connection cap the
// library's own client reads.
Pass httpClient(const Target& target, int total, int inFlight) {
  donivera::platform::CurlHttpClient::Options options;
  options.maxHostConnections = [] { return donivera::Settings::maxHostConnections(); };
  donivera::platform::CurlHttpClient client(options);
  donivera::platform::HttpRequest request;
  request.url = target.url;
  request.caFile = target.caFile;
  request.headers = {{"Content-Type", "application/json; charset=UTF-8"},
                     {"Accept", "application/json"},
                     {"Authorization", target.key}};
  return onWorkers(total, inFlight, [&] {
    const auto outcome = client.perform(request);
    return outcome.answer && outcome.answer->status == 200;
  });
}

using Client = Pass (*)(const Target&, int, int);

void registerLoads(const Target& target) {
  const struct {
    const char* name;
    Client run;
  } clients[] = {{"bare_threads", bareThreads},
                 {"bare_libcurl", bareCurl},
                 {"http_client", httpClient},
                 {"RestApi", restApi}};
  const struct {
    int total;
    int inFlight;
  } loads[] = {{3000, 1}, {20000, 16}, {20000, 64}};
  for (const auto& load : loads) {
    for (const auto& client : clients) {
      const std::string name = target.name + "/" + client.name +
                               "/C:" + std::to_string(load.inFlight) +
                               "/N:" + std::to_string(load.total);
      benchmark::RegisterBenchmark(
          name.c_str(),
          [target, client, load](benchmark::State& state) {
            for (auto _ : state) {
              const auto before = target.connectionsAccepted ? target.connectionsAccepted() : 0;
              auto pass = client.run(target, load.total, load.inFlight);
              const auto after = target.connectionsAccepted ? target.connectionsAccepted() : 0;
              publish(state, target, client.name, load.inFlight, std::move(pass), after - before);
            }
          })
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

void printSummary() {
  std::printf("\nThe bare multi loop, the HTTP client and RestApi against bare threads, same run "
              "(req/s; client CPU per "
              "request in us, the in-process server's included there):\n");
  for (const auto& [target, clients] : results()) {
    // Against the bare threads where they ran: the library's exchanges block a thread each too.
    auto bare = clients.find("bare_threads");
    if (bare == clients.end()) {
      bare = clients.find("bare_libcurl");
    }
    if (bare == clients.end()) {
      continue;
    }
    for (const auto& [inFlight, base] : bare->second) {
      const double baseRate = base.latencies.size() / base.seconds;
      const double baseCpu = base.cpu / base.latencies.size() * 1e6;
      std::printf("  %-10s C=%-3d %s %8.0f req/s %6.1f us", target.c_str(), inFlight,
                  bare->first.c_str(), baseRate, baseCpu);
      for (const char* name : {"bare_libcurl", "http_client", "RestApi"}) {
        if (bare->first == name) {
          continue;
        }
        auto c = clients.find(name);
        if (c == clients.end() || c->second.count(inFlight) == 0) {
          continue;
        }
        const auto& p = c->second.at(inFlight);
        const double rate = p.latencies.size() / p.seconds;
        const double cpu = p.cpu / p.latencies.size() * 1e6;
        std::printf(" | %s %8.0f req/s (%3.0f%%) %6.1f us (%.2fx)", name, rate,
                    100.0 * rate / baseRate, cpu, cpu / baseCpu);
      }
      std::printf("\n");
    }
  }
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Done while no worker or server thread has been started, as libcurl's global setup is not
  // thread-safe in every build.
  curl_global_init(CURL_GLOBAL_DEFAULT);

  donivera::bench::SandboxProcess sandbox;
#ifdef DONIVERA_SANDBOX_EXE
  const int sandboxPort = sandbox.start(DONIVERA_SANDBOX_EXE, {"--quiet"});
#else
  const int sandboxPort = 0;
#endif
  const std::string sandboxHost = "localhost:" + std::to_string(sandboxPort);
  if (sandboxPort == 0) {
    std::printf("transport_bench: donivera-sandbox is not available; in-process server only\n");
  } else {
    // The null last member leaves connectionsAccepted empty, so these runs show no "connections"
    // counter.
    registerLoads({"sandbox", "https://" + sandboxHost + "/v3/ngos", sandbox.caFile(),
                   "dnv-sandbox-key", nullptr});
  }

  TestHttpsServer::Options options;
  options.threads = 160;
  TestHttpsServer server(options);
  // About the size of the sandbox's NGO list.
  std::string catalogue = R"({"ngos":[)";
  for (int i = 0; i < 24; ++i) {
    catalogue += (i ? "," : "") + std::string(R"({"id":"ngo-)") + std::to_string(i) +
                 R"(","name":"Fundación Ayuda","description":"Agua potable y escuelas para )"
                 R"(comunidades rurales, con voluntarios de la región.","logo":"https://)"
                 R"(cdn.example/logo.png","country":"ES"})";
  }
  catalogue += "]}";
  server.setScript([&](const auto&) { return Reply::json(200, catalogue); });
  // The registered benchmarks keep copies of this callback, which refers to `server`; the server
  // therefore has to live until RunSpecifiedBenchmarks returns.
  registerLoads({"in_process", server.url("/v3/ngos"), server.caFile(), "bench-key",
                 [&] { return server.connectionsAccepted(); }});

  benchmark::RunSpecifiedBenchmarks();
  printSummary();
  benchmark::Shutdown();
  return 0;
}
