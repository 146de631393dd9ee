// SPDX-License-Identifier: Apache-2.0
// What a host gets from DonorAPI under load: 20,000 small NGO-page requests against a
// donivera-sandbox child process with 16, 64 and 256 in flight, from the call to the listener.
// The same requests on C bare threads, each with its own easy handle, are the limit; a bare
// libcurl multi loop on one thread runs beside it. The ratios say how much of them the library
// keeps. Beside the library as it ships, the same run takes one
// part away at a time (the console lines, the per-host connection cap, the thread cap, the
// background queue and the listener), so that the rows show where the time goes. Figures only,
// no verdicts; bench/load/README.md holds what they showed.
//
// Usage: load_bench [--rounds=R] [total requests [in-flight counts...]]
//        (default 1 round of 20000 per pass; 16 64 256)
//        load_bench --growth [--trim] [in flight]   (resident memory over 300,000 requests; 16)
// (the sandbox is the one built beside this binary)
#include "BareCurlLoop.h"
#include "Catalogue.h"
#include "JournalWatcher.h"
#include "ProcessFigures.h"
#include "SandboxAdmin.h"
#include "SandboxProcess.h"
#include "donivera/api/DonorAPI.h"
#include "donivera/api/RestApi.h"
#include "donivera/core/Diagnostics.h"
#include "donivera/core/Settings.h"
#include "donivera/model/ResponseParser.h"
#include "donivera/platform/curl/internal/CurlHttpClient.h"
#include "donivera/platform/internal/HttpClient.h"
#include "donivera/sdk/DoniveraSDK.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using donivera::bench::processStatusField;

constexpr int kInFlight[] = {16, 64, 256};
constexpr const char* kKey = "dnv-sandbox-key";

// Watches a pass from its own thread: the process's threads and resident memory at their peak,
// and the client connections the sandbox saw (the peers in its request journal).
class Watcher {
public:
  Watcher(const std::string& host, const std::string& caFile)
      : admin_(host, caFile), journal_(admin_, [this](const nlohmann::json& e) {
          peers_.insert(e.value("peer", std::string()));
        }) {}

  void begin() {
    journal_.readJournal(); // what came before the pass is not the pass's
    peakThreads_ = 0;
    peakRssKb_ = 0;
    peers_.clear();
    journal_.forgetGap();
    journal_.start(2ms, 20ms, [this] {
      peakThreads_ = std::max(peakThreads_, processStatusField("Threads:") - 1); // less ourselves
      peakRssKb_ = std::max(peakRssKb_, processStatusField("VmRSS:"));
    });
  }
  void end() { journal_.stop(); }

  long peakThreads() const { return peakThreads_; }
  long peakRssKb() const { return peakRssKb_; }
  std::size_t connections() const { return peers_.size(); }
  bool lostEntries() const { return journal_.journalGap(); }

private:
  long peakThreads_ = 0;
  long peakRssKb_ = 0;
  std::set<std::string> peers_;
  donivera::bench::SandboxAdmin admin_;
  donivera::bench::JournalWatcher journal_; // last: its thread uses the members above
};

// What the process (less the sandbox child) used so far: CPU seconds and context switches.
struct Usage {
  double cpu = 0;
  long switches = 0;

  static Usage now() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return {seconds(r.ru_utime) + seconds(r.ru_stime), r.ru_nvcsw + r.ru_nivcsw};
  }
};

struct Figures {
  double seconds = 0;
  double cpu = 0;    // client CPU seconds over the pass
  long switches = 0; // context switches of the client over the pass
  std::size_t requests = 0;
  std::vector<double> latencies; // microseconds, call to listener
  std::size_t failures = 0;
  long peakThreads = 0;
  long peakRssKb = 0;
  std::size_t connections = 0;
  bool connectionsLowerBound = false;

  double rate() const { return (requests - failures) / seconds; }
  double quantile(double q) const {
    return latencies.empty() ? 0 : latencies[static_cast<std::size_t>(q * (latencies.size() - 1))];
  }
};

// Each in-flight slot has a page of its own, so that a delivery can be matched to its call: the
// worker that delivers is the one that wrote the request's banner. Every page holds the same
// number of NGOs of one shape, so every row, the limits included, fetches answers of one size.
constexpr int kPageNgos = 6;

std::pair<std::ptrdiff_t, std::ptrdiff_t> pageOf(int slot) {
  return {static_cast<std::ptrdiff_t>(slot) * kPageNgos, kPageNgos};
}
int slotOf(std::ptrdiff_t offset, std::ptrdiff_t) {
  return static_cast<int>(offset / kPageNgos);
}
// The page the limits and the RestApi rows fetch, as the first slot's.
std::string firstPageUrl(const std::string& host) {
  return "https://" + host + "/v3/ngos?offset=0&limit=" + std::to_string(kPageNgos);
}

// The sandbox's catalogue for the run: kPageNgos NGOs per slot, each the sandbox's own first one
// with its name ("aguaviva") replaced by an id of the same width, so that every page is the same
// size (about 6.7 KB).
class BenchCatalogue {
public:
  explicit BenchCatalogue(int slots) {
    char name[] = "/tmp/load_bench_catalogueXXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
      return;
    }
    close(fd);
    path_ = name;
    constexpr std::string_view kName = "aguaviva";
    const std::string model = donivera::sandbox::Catalogue::builtIn().ngos().front().dump();
    auto ngos = donivera::sandbox::Json::array();
    for (int i = 0; i < slots * kPageNgos; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "n%07d", i);
      std::string text = model;
      for (auto at = text.find(kName); at != std::string::npos; at = text.find(kName, at)) {
        text.replace(at, kName.size(), id);
      }
      ngos.push_back(donivera::sandbox::Json::parse(text));
    }
    std::ofstream(path_) << donivera::sandbox::Json{{"ngos", ngos},
                                                    {"campaigns", donivera::sandbox::Json::array()}};
  }
  ~BenchCatalogue() {
    if (!path_.empty()) {
      std::remove(path_.c_str());
    }
  }
  BenchCatalogue(const BenchCatalogue&) = delete;
  BenchCatalogue& operator=(const BenchCatalogue&) = delete;

  const std::string& path() const { return path_; }

private:
  std::string path_;
};

thread_local int bannerSlot = -1;

void rememberSlotFromBanner(std::string_view line) {
  // Only the banner names the page; scanning every answer for it would be the benchmark's cost,
  // paid under the library's console lock.
  if (line.rfind("-----\nREQUEST JSON.", 0) != 0) {
    return;
  }
  const auto o = line.find("offset=");
  const auto l = line.find("limit=");
  if (o == std::string_view::npos || l == std::string_view::npos) {
    return;
  }
  bannerSlot = slotOf(std::atoi(line.data() + o + 7), std::atoi(line.data() + l + 6));
}

// Keeps `inFlight` requests going: every delivery records its latency and makes the next call.
class ClosedLoop : public donivera::DonorListener {
public:
  ClosedLoop(int total, int inFlight)
      : total_(static_cast<std::size_t>(total)), remaining_(total), issued_(inFlight) {
    // Once, so that growing it does not leave its own holes in the heap beside the library's.
    latencies_.reserve(total_);
  }

  void start(const std::shared_ptr<donivera::DonorAPI>& api) {
    api_ = api;
    for (int slot = 0; slot < static_cast<int>(issued_.size()); ++slot) {
      issue(slot);
    }
  }
  void wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return delivered_ + failures_ >= total_; });
    // The client holds us as its listener: keeping it too would keep both, and every pass's
    // latencies, for the life of the process. Nothing is issued once all are delivered.
    api_.reset();
  }
  std::vector<double> latencies() {
    std::lock_guard lock(mutex_);
    return latencies_;
  }
  std::size_t failures() {
    std::lock_guard lock(mutex_);
    return failures_;
  }
  std::size_t requests() {
    std::lock_guard lock(mutex_);
    return delivered_ + failures_;
  }

  void onNGOsReceived(std::vector<std::shared_ptr<donivera::NGO>>) override { delivered(true); }
  void onCampaignsReceived(std::vector<std::shared_ptr<donivera::Campaign>>,
                           std::ptrdiff_t) override {}
  void onCampaignDetailsReceived(std::shared_ptr<donivera::Campaign>) override {}
  void onDonationAdded(std::shared_ptr<donivera::DonationResponse>) override {}
  void onDonationCancelled(std::shared_ptr<donivera::DonationResponse>) override {}
  void onCertificateReceived(std::string) override {}
  void onError(std::shared_ptr<donivera::ErrorBody>, donivera::RequestType) override {
    delivered(false);
  }

private:
  // With a sink that does not note the page, `slot` is -1: the chain goes on, untimed.
  void issue(int slot) {
    if (remaining_.fetch_sub(1) <= 0) {
      return;
    }
    if (slot >= 0) {
      issued_[static_cast<std::size_t>(slot)] = Clock::now();
    }
    const auto [offset, limit] = pageOf(std::max(slot, 0));
    api_->getAvailableNGOs(offset, limit);
  }
  void delivered(bool ok) {
    const int slot = bannerSlot;
    bannerSlot = -1; // the next banner on this thread names the next page
    const auto now = Clock::now();
    bool last = false;
    {
      std::lock_guard lock(mutex_);
      if (ok) {
        ++delivered_;
      } else {
        ++failures_;
      }
      if (ok && slot >= 0) {
        latencies_.push_back(
            std::chrono::duration<double, std::micro>(now - issued_[static_cast<std::size_t>(slot)])
                .count());
      }
      last = delivered_ + failures_ >= total_;
    }
    // Waking the waiting thread on every delivery would add a context switch per request
    // that is the benchmark's, not the library's.
    if (last) {
      done_.notify_all();
    }
    issue(slot);
  }

  std::shared_ptr<donivera::DonorAPI> api_;
  const std::size_t total_;
  std::atomic<int> remaining_;
  std::vector<Clock::time_point> issued_; // one slot is only touched by its own chain
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<double> latencies_;
  std::size_t delivered_ = 0;
  std::size_t failures_ = 0;
};

// One way of running the library's requests, beside the default one, to see what a part costs.
struct Variant {
  const char* name;
  bool noOpSink = false;              // banner and response lines go nowhere (latency unmatched)
  bool connectionsAsInFlight = false; // a per-host connection cap of the in-flight count
  bool threadsAsInFlight = false;     // a background thread cap of at least the in-flight count
};

// Puts a variant's settings in place for its passes and takes them back after.
class VariantScope {
public:
  VariantScope(const Variant& v, int inFlight)
      : threadCap_(donivera::Settings::backgroundThreadCap()) {
    const auto c = static_cast<std::size_t>(inFlight);
    if (v.noOpSink) {
      donivera::setDiagnosticsSink([](std::string_view) {});
    }
    if (v.connectionsAsInFlight) {
      // A client of its own, so that its connections close with the scope and do not stand
      // beside the next pass's at the sandbox's per-peer bound.
      donivera::platform::CurlHttpClient::Options options;
      options.maxHostConnections = [c] { return static_cast<std::size_t>(c); };
      client_ = std::make_shared<donivera::platform::CurlHttpClient>(options);
      donivera::platform::replaceSharedHttpClient(client_);
    }
    if (v.threadsAsInFlight) {
      donivera::Settings::setBackgroundThreadCap(std::max(threadCap_, c));
    }
  }
  ~VariantScope() {
    donivera::setDiagnosticsSink(rememberSlotFromBanner);
    if (client_) {
      donivera::platform::replaceSharedHttpClient(nullptr);
    }
    donivera::Settings::setBackgroundThreadCap(threadCap_);
  }
  VariantScope(const VariantScope&) = delete;
  VariantScope& operator=(const VariantScope&) = delete;

private:
  const std::size_t threadCap_;
  std::shared_ptr<donivera::platform::CurlHttpClient> client_;
};

// Starts the watcher and the counters; `finish` stops them and fills in what they saw.
class PassClock {
public:
  explicit PassClock(Watcher& watcher) : watcher_(watcher) {
    watcher_.begin();
    usage_ = Usage::now();
    started_ = Clock::now();
  }
  void finish(Figures& f) {
    f.seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    const Usage used = Usage::now();
    f.cpu = used.cpu - usage_.cpu;
    f.switches = used.switches - usage_.switches;
    watcher_.end();
    f.peakThreads = watcher_.peakThreads();
    f.peakRssKb = watcher_.peakRssKb();
    f.connections = watcher_.connections();
    f.connectionsLowerBound = watcher_.lostEntries();
  }

private:
  Watcher& watcher_;
  Usage usage_;
  Clock::time_point started_;
};

Figures throughDonorAPI(Watcher& watcher, int total, int inFlight) {
  auto loop = std::make_shared<ClosedLoop>(total, inFlight);
  Figures f;
  PassClock clock(watcher);
  {
    // Destruction of the client is part of what a host pays.
    auto api = std::make_shared<donivera::DonorAPI>(loop);
    loop->start(api);
    loop->wait();
  }
  clock.finish(f);
  f.latencies = loop->latencies();
  f.failures = loop->failures();
  f.requests = loop->requests();
  return f;
}

// RestApi called from `inFlight` threads of our own: no background queue and no listener; with
// `parse`, the answer becomes records as DonorAPI makes them. Each thread makes a few requests
// first, untimed, so that the timed ones find their connections open, on the threads that will
// go on using them (as a host's own threads would).
Figures throughRestApi(Watcher& watcher, const std::string& host, int total, int inFlight,
                       bool parse) {
  constexpr int kWarmUpEach = 4;
  const donivera::ResponseParser parser;
  const donivera::Url url(firstPageUrl(host));
  std::atomic<int> remaining{total};
  std::mutex mutex;
  std::latch warm(inFlight);
  std::latch go(1);
  Figures f;
  std::vector<std::thread> threads;
  for (int i = 0; i < inFlight; ++i) {
    threads.emplace_back([&] {
      const auto once = [&] {
        const auto answer = donivera::RestApi::getJson(url, donivera::RequestType::GET_NGOS);
        return answer->getStatus() == 200 &&
               (!parse || !parser.parseNGOs(answer->getBody()).empty());
      };
      for (int w = 0; w < kWarmUpEach; ++w) {
        once();
      }
      warm.count_down();
      go.wait();
      std::vector<double> mine;
      std::size_t failed = 0;
      while (remaining.fetch_sub(1) > 0) {
        const auto started = Clock::now();
        if (once()) {
          mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
        } else {
          ++failed;
        }
      }
      std::lock_guard lock(mutex);
      f.latencies.insert(f.latencies.end(), mine.begin(), mine.end());
      f.failures += failed;
    });
  }
  warm.wait();
  PassClock clock(watcher);
  go.count_down();
  for (auto& t : threads) {
    t.join();
  }
  clock.finish(f);
  f.requests = f.latencies.size() + f.failures;
  return f;
}

// A bare client's pass: untimed first rounds open its connections, so that the figures are of the
// steady state; then `total` timed requests. Closing its connections is the pass's, as the
// library's teardown is.
template <class Bare>
Figures barePass(Watcher& watcher, std::unique_ptr<Bare> bare, int total, int inFlight) {
  bare->run(4 * inFlight);
  Figures f;
  PassClock clock(watcher);
  bare->run(total, [&f](bool ok, double micros) {
    if (ok) {
      f.latencies.push_back(micros);
    } else {
      ++f.failures;
    }
  });
  bare.reset();
  clock.finish(f);
  f.requests = static_cast<std::size_t>(total);
  return f;
}

// The limit: one thread, one multi handle, `inFlight` easy handles kept busy. The loop runs on a
// thread of its own: run on the main thread, it left every row after it, the limits too, at about
// half their rate at 16 in flight (and the sandbox at 40% more CPU per request), for the rest of
// the process; on a thread that then ends, it leaves nothing behind.
Figures throughBareCurl(Watcher& watcher, const std::string& host, const std::string& caFile,
                        int total, int inFlight) {
  Figures f;
  std::thread([&] {
    // The default cache follows the handles added at the moment, which drops to a few between
    // transfers and makes curl close connections it will want again.
    f = barePass(watcher,
                 std::make_unique<donivera::bench::BareCurlLoop>(firstPageUrl(host), caFile, kKey,
                                                                 inFlight, inFlight),
                 total, inFlight);
  }).join();
  return f;
}

// The limit the aims are held against: `inFlight` threads, each with its own easy handle.
Figures throughBareThreads(Watcher& watcher, const std::string& host, const std::string& caFile,
                           int total, int inFlight) {
  return barePass(watcher,
                  std::make_unique<donivera::bench::BareCurlThreads>(firstPageUrl(host), caFile,
                                                                     kKey, inFlight),
                  total, inFlight);
}

double cpuPerRequest(const Figures& f) {
  return f.cpu / std::max<double>(1, static_cast<double>(f.requests));
}

// Each row's share of the limits in its own round; medians and ranges over the rounds come from
// these, so that a drift of the machine hits the limit and the row alike.
struct Shares {
  std::vector<double> ofLoop;
  std::vector<double> ofThreads;
  std::vector<double> cpuOfThreads;
};

std::string medianAndRange(std::vector<double> v, double scale, const char* unit) {
  if (v.empty()) {
    return "-";
  }
  std::sort(v.begin(), v.end());
  const double median =
      v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  char text[64];
  std::snprintf(text, sizeof text, "%.*f%s [%.*f-%.*f]", scale > 1 ? 0 : 2, median * scale, unit,
                scale > 1 ? 0 : 2, v.front() * scale, scale > 1 ? 0 : 2, v.back() * scale);
  return text;
}

void printRow(const char* driver, int inFlight, Figures& f, double limitRate,
              const Figures* threadLimit = nullptr) {
  std::sort(f.latencies.begin(), f.latencies.end());
  const double done = std::max<double>(1, static_cast<double>(f.requests));
  std::printf("%-22s %4d %8.0f %7.0f %7.0f %7ld %7.1f %4s%-5zu %5zu %7.0f %6.1f", driver, inFlight,
              f.rate(), f.quantile(0.5), f.quantile(0.99), f.peakThreads, f.peakRssKb / 1024.0,
              f.connectionsLowerBound ? ">=" : "", f.connections, f.failures, 1e6 * f.cpu / done,
              static_cast<double>(f.switches) / done);
  if (limitRate > 0) {
    std::printf(" %6.0f%%", 100.0 * f.rate() / limitRate);
  } else {
    std::printf(" %7s", "");
  }
  if (threadLimit != nullptr && threadLimit != &f) {
    std::printf(" %6.0f%% %5.2fx", 100.0 * f.rate() / threadLimit->rate(),
                cpuPerRequest(f) / cpuPerRequest(*threadLimit));
  }
  std::printf("\n");
  std::fflush(stdout);
}

// One reading of the growth table: threads, resident set, and the allocator's own figures.
void printHeapRow(int done, const char* when) {
  const struct mallinfo2 heap = mallinfo2();
  std::printf("%10d %-13s %7ld %9ld %9zu %9zu %9zu\n", done, when, processStatusField("Threads:"),
              processStatusField("VmRSS:"), heap.uordblks / 1024, heap.fordblks / 1024,
              (heap.arena + heap.hblkhd) / 1024);
  std::fflush(stdout);
}

// Resident memory and the heap's own figures as DonorAPI requests add up: live bytes that grow
// with the count are a leak, free bytes that grow inside the heaps while live bytes stay are
// fragmentation. Each stretch is read twice: once its deliveries are done, and once the
// background threads have idled out, so that no thread's cache or stack is in the figures.
// `trim` gives free pages back to the system (malloc_trim) before the second reading, as a host
// may choose to.
int memoryGrowth(int inFlight, bool trim) {
  std::printf("memory growth: DonorAPI requests with %d in flight, one client for the run%s\n",
              inFlight, trim ? ", heaps trimmed once the threads are gone" : "");
  std::printf("%10s %-13s %7s %9s %9s %9s %9s\n", "requests", "read", "threads", "rss_KiB",
              "live_KiB", "free_KiB", "sys_KiB");
  const long threadsBefore = processStatusField("Threads:");
  int done = 0;
  for (const int upTo : {10000, 30000, 100000, 200000, 300000}) {
    {
      // Gone before the figures, with its latencies: they are the benchmark's, not the library's.
      auto loop = std::make_shared<ClosedLoop>(upTo - done, inFlight);
      auto api = std::make_shared<donivera::DonorAPI>(loop);
      loop->start(api);
      loop->wait();
    }
    done = upTo;
    // The last deliveries' threads finish their items; then the figures settle.
    std::this_thread::sleep_for(300ms);
    printHeapRow(done, "done");
    // The background threads leave after five idle seconds.
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (processStatusField("Threads:") > threadsBefore &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(100ms);
    }
    if (trim) {
      malloc_trim(0);
    }
    printHeapRow(done, "threads gone");
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  // --rounds=R (first) repeats every in-flight count's rows R times, limits included.
  int rounds = 1;
  if (argc > 1 && std::string_view(argv[1]).rfind("--rounds=", 0) == 0) {
    rounds = std::max(1, std::atoi(argv[1] + 9));
    --argc;
    ++argv;
  }
  // --growth [--trim] [in flight] follows resident memory over 300,000 requests instead.
  const bool growth = argc > 1 && std::string_view(argv[1]) == "--growth";
  if (growth) {
    --argc;
    ++argv;
  }
  const bool trim = growth && argc > 1 && std::string_view(argv[1]) == "--trim";
  if (trim) {
    --argc;
    ++argv;
  }
  const int total = growth ? 0 : argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
  // Further arguments pick in-flight counts (for a profile of one of them).
  std::vector<int> inFlightCounts(std::begin(kInFlight), std::end(kInFlight));
  if (growth) {
    inFlightCounts = {argc > 1 ? std::max(1, std::atoi(argv[1])) : 16};
  } else if (argc > 2) {
    inFlightCounts.clear();
    for (int i = 2; i < argc; ++i) {
      inFlightCounts.push_back(std::max(1, std::atoi(argv[i])));
    }
  }
  const BenchCatalogue catalogue(
      *std::max_element(inFlightCounts.begin(), inFlightCounts.end()));
  if (catalogue.path().empty()) {
    std::fprintf(stderr, "load_bench: could not write the sandbox's catalogue in /tmp\n");
    return 1;
  }
  donivera::bench::SandboxProcess sandbox;
  // Enough workers that 256 kept-alive connections never queue.
  const std::string host = sandbox.startForLibrary(
      "load_bench", DONIVERA_SANDBOX_EXE,
      {"--quiet", "--threads", "320", "--data", catalogue.path()});
  if (host.empty()) {
    return 1;
  }
  // Console lines cost what they cost; the sink only notes which page the worker asked for.
  donivera::setDiagnosticsSink(rememberSlotFromBanner);
  if (growth) {
    return memoryGrowth(inFlightCounts.front(), trim);
  }

  const int connectionCap = static_cast<int>(donivera::Settings::maxHostConnections());
  std::printf("load_bench: %d requests per pass, %d round(s), against donivera-sandbox at %s; "
              "thread cap %zu, connections per host %d\n",
              total, rounds, host.c_str(), donivera::Settings::backgroundThreadCap(),
              connectionCap);
  std::printf("threads: peak of the process less the watcher; memory: peak resident set;\n"
              "cpu_us and csw: client CPU and context switches per request (sandbox excluded);\n"
              "of loop: rate against the bare multi loop; of thr, cpu_x: rate and CPU per request "
              "against C bare threads (the limit);\n"
              "no-op sink: latencies unmatched; conns=C: per-host connection cap C; threads=C: "
              "background thread cap C;\nRestApi rows: C threads of the benchmark call RestApi "
              "(no queue, no listener), +parse: and make the records\n\n");
  std::printf("%-24s %4s %8s %7s %7s %7s %7s %9s %5s %7s %6s %7s %7s %6s\n", "driver", "C", "req/s",
              "p50_us", "p99_us", "threads", "rss_MiB", "conns", "fail", "cpu_us", "csw", "of loop",
              "of thr", "cpu_x");
  Watcher watcher(host, sandbox.caFile());
  const Variant variants[] = {
      {"DonorAPI"},
      {"DonorAPI no-op sink", true},
      {"DonorAPI conns=C", false, true},
      {"DonorAPI conns,threads=C", false, true, true},
      {"DonorAPI all three", true, true, true},
  };
  const Variant direct[] = {
      {"RestApi"},
      {"RestApi+parse"},
      {"RestApi+parse no-op sink", true},
      {"RestApi+parse conns=C", false, true},
  };
  for (const int c : inFlightCounts) {
    std::vector<std::pair<std::string, Shares>> shares; // in the order the rows ran
    auto note = [&](const std::string& name, const Figures& f, const Figures& loop,
                    const Figures& threads) {
      auto it = std::find_if(shares.begin(), shares.end(),
                             [&](const auto& entry) { return entry.first == name; });
      if (it == shares.end()) {
        it = shares.insert(shares.end(), {name, Shares{}});
      }
      it->second.ofLoop.push_back(f.rate() / loop.rate());
      it->second.ofThreads.push_back(f.rate() / threads.rate());
      it->second.cpuOfThreads.push_back(cpuPerRequest(f) / cpuPerRequest(threads));
    };
    for (int round = 0; round < rounds; ++round) {
      Figures threadLimit = throughBareThreads(watcher, host, sandbox.caFile(), total, c);
      Figures limit = throughBareCurl(watcher, host, sandbox.caFile(), total, c);
      printRow("bare threads", c, threadLimit, limit.rate());
      printRow("bare curl", c, limit, 0, &threadLimit);
      note("bare curl", limit, limit, threadLimit);
      for (const auto& v : variants) {
        // Each change only where it changes something at this in-flight count.
        if ((v.connectionsAsInFlight && c <= connectionCap) ||
            (v.threadsAsInFlight && !v.noOpSink &&
             c <= static_cast<int>(donivera::Settings::backgroundThreadCap()))) {
          continue;
        }
        VariantScope scope(v, c);
        // Let the sandbox close the last pass's connections before counting this one's.
        std::this_thread::sleep_for(200ms);
        throughDonorAPI(watcher, 4 * c, c); // untimed, as the bare loop's first rounds
        Figures api = throughDonorAPI(watcher, total, c);
        printRow(v.name, c, api, limit.rate(), &threadLimit);
        note(v.name, api, limit, threadLimit);
      }
      for (const auto& v : direct) {
        if (v.connectionsAsInFlight && c <= connectionCap) {
          continue;
        }
        const bool parse = v.name != std::string_view("RestApi");
        VariantScope scope(v, c);
        std::this_thread::sleep_for(200ms);
        Figures f = throughRestApi(watcher, host, total, c, parse);
        printRow(v.name, c, f, limit.rate(), &threadLimit);
        note(v.name, f, limit, threadLimit);
      }
      // Once more at the end of the round, so the spread of the machine shows beside the figures.
      Figures again = throughBareThreads(watcher, host, sandbox.caFile(), total, c);
      printRow("bare threads again", c, again, limit.rate(), &threadLimit);
      note("bare threads again", again, limit, threadLimit);
    }
    std::printf("\nC=%d over %d round(s): median [range] of each round's ratios\n", c, rounds);
    std::printf("  %-24s %-22s %-22s %-22s\n", "driver", "of bare threads", "of bare loop",
                "CPU/request of threads");
    for (const auto& [name, s] : shares) {
      std::printf("  %-24s %-22s %-22s %-22s\n", name.c_str(),
                  medianAndRange(s.ofThreads, 100, "%").c_str(),
                  medianAndRange(s.ofLoop, 100, "%").c_str(),
                  medianAndRange(s.cpuOfThreads, 1, "x").c_str());
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}
