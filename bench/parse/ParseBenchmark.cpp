// How fast ResponseParser turns list answers into records, against the limit of simdjson parsing
// the same bytes and touching every value, and how much memory the records hold.
#include "donivera/model/ResponseParser.h"
#include "donivera/platform/JsonDocument.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <map>
#include <new>
#include <simdjson.h>
#include <string>
#include <vector>

// Counting allocator: live bytes and allocation count, to see what the records hold and how much
// allocating costs.
// Counting is off while the timed runs go, so that it costs the parser nothing there.
namespace {
std::atomic<bool> counting{false};
std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> allocations{0};
} // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  if (counting.load(std::memory_order_relaxed)) {
    liveBytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)),
                        std::memory_order_relaxed);
    allocations.fetch_add(1, std::memory_order_relaxed);
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (p != nullptr && counting.load(std::memory_order_relaxed)) {
    liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)),
                        std::memory_order_relaxed);
  }
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete[](void* p) noexcept {
  operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  operator delete(p);
}

namespace {

const char* const kLanguages[] = {"es", "en", "ca", "fr"};
const char* const kStatus[] = {"active", "ready", "suspended", "cancelled", "funded"};
const char* const kCategories[] = {"water_and_energy", "human_rights", "education",
                                   "emergency",        "health",       "environment"};

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

std::string logo(const std::string& base, const char* type) {
  std::string out = R"({"type": ")" + std::string(type) +
                    R"(", "location": "https://cdn.donivera.example/)" + base +
                    R"(.png", "versions": {)";
  const char* versions[] = {"thumb", "small", "medium", "big"};
  for (int v = 0; v < 4; ++v) {
    out += std::string(v ? ", " : "") + quoted(versions[v]) +
           R"(: {"location": "https://cdn.donivera.example/)" + base + "-" + versions[v] +
           R"(.png", "width": "320", "height": "200"})";
  }
  return out + "}}";
}

std::string media(const std::string& owner, int count) {
  std::string out = "{";
  for (int m = 0; m < count; ++m) {
    const std::string id = owner + "-media-" + std::to_string(m);
    out += (m ? ", " : "") + quoted(id) + ": " + logo(id, m == 2 ? "video/mp4" : "image/jpeg");
  }
  return out + "}";
}

std::string campaign(int i) {
  const std::string id = "campaign-" + std::to_string(i);
  std::string texts = "[";
  for (int l = 0; l < 3; ++l) {
    const std::string lang = kLanguages[(i + l) % 4];
    texts +=
        std::string(l ? ", " : "") + R"({"language": ")" + lang +
        R"(", "activities": "We drill wells and train local teams to keep them running, in )" +
        lang +
        R"(", "benefits": "Clean water for every family in the valley, all year round", "call_to_action": "Give water today", "name": "Water for the valley )" +
        std::to_string(i) + R"(", "name_short": "Water )" + std::to_string(i) +
        R"(", "objectives": "Ten wells and a maintenance school", "resume": "Across the valley, families walk hours for water. Together we can bring it to their doors, with wells the community runs itself.", "resume_short": "Wells for the valley", "donivera_url": "https://donivera.example/campaigns/)" +
        id + "?lang=" + lang + R"("})";
  }
  texts += "]";
  return "{" + std::string(R"("id": ")") + id + R"(", "alias": "water-valley-)" +
         std::to_string(i) + R"(", "ngo_id": "ngo-)" + std::to_string(i % 50) +
         R"(", "currency": "EUR", "location": {"country_code": "PE", "city_name": "Cusco"}, "starting_date": )" +
         std::to_string(1700000000 + i) + R"(, "ending_date": )" + std::to_string(1800000000 + i) +
         R"(, "texts": )" + texts + R"(, "status": ")" + kStatus[i % 5] +
         R"(", "collection_objectives": [{"total": 50000, "distribution": [{"others": 5000, "materials": 20000, "providers": 10000, "team": 10000, "transport": 5000}]}], "categories": [")" +
         kCategories[i % 6] + R"(", ")" + kCategories[(i + 1) % 6] +
         R"("], "beneficiaries": [{"direct": 1200, "indirect": 4800}], "languages": ["es", "en", "ca"], "counters": [{"donors": )" +
         std::to_string(i * 7) + R"(, "donated": 12345.5}], "media": )" + media(id, 3) +
         R"(, "logos": )" + logo(id + "-logo", "image/png") + "}";
}

std::string ngo(int i) {
  const std::string id = "ngo-" + std::to_string(i);
  return R"({"id": ")" + id + R"(", "name": "Water For All )" + std::to_string(i) +
         R"(", "url": "https://ngo)" + std::to_string(i) +
         R"(.example.org", "description": "We bring clean water and sanitation to rural communities, with local partners who stay when we leave.", "media": )" +
         media(id, 2) + R"(, "logos": )" + logo(id + "-logo", "image/png") + "}";
}

const std::string& campaignList(int n) {
  static std::map<int, std::string> cache;
  auto& body = cache[n];
  if (body.empty()) {
    body = R"({"total": )" + std::to_string(n) + R"(, "items": [)";
    for (int i = 0; i < n; ++i) {
      body += (i ? ", " : "") + campaign(i);
    }
    body += "]}";
  }
  return body;
}

const std::string& ngoList(int n) {
  static std::map<int, std::string> cache;
  auto& body = cache[n];
  if (body.empty()) {
    body = "[";
    for (int i = 0; i < n; ++i) {
      body += (i ? ", " : "") + ngo(i);
    }
    body += "]";
  }
  return body;
}

void setRates(benchmark::State& state, const std::string& body, int records) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ParseCampaigns(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& body = campaignList(n);
  const donivera::ResponseParser parser;
  for (auto _ : state) {
    auto campaigns = parser.parseCampaigns(body);
    benchmark::DoNotOptimize(campaigns.data());
    if (campaigns.size() != static_cast<std::size_t>(n) ||
        campaigns.back()->mediaList.size() != 2) {
      state.SkipWithError("the generated body did not parse as expected");
      return;
    }
    // Freeing the records is the host's business, not the parser's.
    state.PauseTiming();
    campaigns.clear();
    state.ResumeTiming();
  }
  setRates(state, body, n);
}

void BM_ParseNGOs(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& body = ngoList(n);
  const donivera::ResponseParser parser;
  for (auto _ : state) {
    auto ngos = parser.parseNGOs(body);
    benchmark::DoNotOptimize(ngos.data());
    if (ngos.size() != static_cast<std::size_t>(n) || ngos.back()->logos.size() != 5) {
      state.SkipWithError("the generated body did not parse as expected");
      return;
    }
    state.PauseTiming();
    ngos.clear();
    state.ResumeTiming();
  }
  setRates(state, body, n);
}

// Our document alone: simdjson's parse plus what the wrapper adds, without building records.
void documentOnly(benchmark::State& state, const std::string& body, int n) {
  for (auto _ : state) {
    auto document = donivera::platform::JsonDocument::parse(body);
    benchmark::DoNotOptimize(&document);
  }
  setRates(state, body, n);
}
void BM_DocumentCampaigns(benchmark::State& state) {
  documentOnly(state, campaignList(static_cast<int>(state.range(0))),
               static_cast<int>(state.range(0)));
}
void BM_DocumentNGOs(benchmark::State& state) {
  documentOnly(state, ngoList(static_cast<int>(state.range(0))), static_cast<int>(state.range(0)));
}

// The limit: simdjson's DOM parse of the same bytes and a walk that touches every value.
std::uint64_t touch(simdjson::dom::element e) {
  switch (e.type()) {
  case simdjson::dom::element_type::ARRAY: {
    std::uint64_t sum = 0;
    const simdjson::dom::array array = e.get_array().value_unsafe();
    for (auto item : array) {
      sum += touch(item);
    }
    return sum;
  }
  case simdjson::dom::element_type::OBJECT: {
    std::uint64_t sum = 0;
    const simdjson::dom::object object = e.get_object().value_unsafe();
    for (auto field : object) {
      sum += field.key.size() + touch(field.value);
    }
    return sum;
  }
  case simdjson::dom::element_type::STRING:
    return e.get_string().value_unsafe().size();
  case simdjson::dom::element_type::INT64:
    return static_cast<std::uint64_t>(e.get_int64().value_unsafe());
  case simdjson::dom::element_type::UINT64:
    return e.get_uint64().value_unsafe();
  case simdjson::dom::element_type::DOUBLE:
    return static_cast<std::uint64_t>(e.get_double().value_unsafe());
  case simdjson::dom::element_type::BOOL:
    return e.get_bool().value_unsafe() ? 1 : 0;
  default:
    return 0;
  }
}

void rawWalk(benchmark::State& state, const std::string& body, int n) {
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(body.data(), body.size()).get(root)) {
      state.SkipWithError("simdjson refused the body");
      return;
    }
    benchmark::DoNotOptimize(touch(root));
  }
  setRates(state, body, n);
}
void BM_RawWalkCampaigns(benchmark::State& state) {
  rawWalk(state, campaignList(static_cast<int>(state.range(0))), static_cast<int>(state.range(0)));
}
void BM_RawWalkNGOs(benchmark::State& state) {
  rawWalk(state, ngoList(static_cast<int>(state.range(0))), static_cast<int>(state.range(0)));
}

// The ratio from separate runs moves with whatever else the machine does between them; here each
// iteration times the limit, our document alone and the parser on the same bytes, back to back.
template <class Parse>
void paired(benchmark::State& state, const std::string& body, int n, Parse&& parse) {
  using Clock = std::chrono::steady_clock;
  simdjson::dom::parser raw;
  Clock::duration rawTime{}, documentTime{}, parserTime{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    simdjson::dom::element root;
    if (raw.parse(body.data(), body.size()).get(root)) {
      state.SkipWithError("simdjson refused the body");
      return;
    }
    benchmark::DoNotOptimize(touch(root));
    const auto t1 = Clock::now();
    {
      auto document = donivera::platform::JsonDocument::parse(body);
      benchmark::DoNotOptimize(&document);
    }
    const auto t2 = Clock::now();
    auto records = parse(body);
    const auto t3 = Clock::now();
    benchmark::DoNotOptimize(records.data());
    if (records.size() != static_cast<std::size_t>(n)) {
      state.SkipWithError("the generated body did not parse as expected");
      return;
    }
    records.clear();
    rawTime += t1 - t0;
    documentTime += t2 - t1;
    parserTime += t3 - t2;
  }
  state.counters["share_of_limit_%"] =
      100.0 * static_cast<double>(rawTime.count()) / static_cast<double>(parserTime.count());
  state.counters["document_share_%"] =
      100.0 * static_cast<double>(documentTime.count()) / static_cast<double>(parserTime.count());
}
void BM_PairedCampaigns(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const donivera::ResponseParser parser;
  paired(state, campaignList(n), n, [&](const std::string& b) { return parser.parseCampaigns(b); });
}
void BM_PairedNGOs(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const donivera::ResponseParser parser;
  paired(state, ngoList(n), n, [&](const std::string& b) { return parser.parseNGOs(b); });
}

BENCHMARK(BM_ParseCampaigns)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentCampaigns)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWalkCampaigns)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNGOs)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentNGOs)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWalkNGOs)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairedCampaigns)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairedNGOs)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration, to print record building as a share of the limit.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) {
        continue;
      }
      // With repetitions, the median stands for the run.
      if (run.run_type == Run::RT_Iteration) {
        seconds_.try_emplace(run.run_name.str(), run.GetAdjustedRealTime());
        counters_.try_emplace(run.run_name.str(), run.counters);
      } else if (run.aggregate_name == "median") {
        seconds_[run.run_name.str()] = run.GetAdjustedRealTime();
        counters_[run.run_name.str()] = run.counters;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double time(const std::string& name) const {
    const auto it = seconds_.find(name);
    return it == seconds_.end() ? 0.0 : it->second;
  }
  double counter(const std::string& name, const std::string& counter) const {
    const auto it = counters_.find(name);
    if (it == counters_.end()) {
      return 0.0;
    }
    const auto c = it->second.find(counter);
    return c == it->second.end() ? 0.0 : c->second.value;
  }

private:
  std::map<std::string, double> seconds_;
  std::map<std::string, benchmark::UserCounters> counters_;
};

void printRatios(const RatioReporter& reporter) {
  std::printf("\nRecord building against the raw parse-and-walk limit (aim: 30%% or more)\n");
  for (const char* kind : {"Campaigns", "NGOs"}) {
    for (const int n : {100, 1000, 10000}) {
      const std::string suffix = std::string(kind) + "/" + std::to_string(n);
      const double share = reporter.counter("BM_Paired" + suffix, "share_of_limit_%");
      const double document = reporter.counter("BM_Paired" + suffix, "document_share_%");
      const double parse = reporter.time("BM_Parse" + suffix);
      const double raw = reporter.time("BM_RawWalk" + suffix);
      if (share > 0) {
        std::printf("  %-16s %5.1f%% of the limit (separate runs: %5.1f%%); our document parse "
                    "is %4.1f%% of the parser's time\n",
                    suffix.c_str(), share, parse > 0 ? 100.0 * raw / parse : 0.0, document);
      }
    }
  }
}

void printMemory() {
  const donivera::ResponseParser parser;
  counting = true;
  for (const int n : {10000}) {
    const std::string& campaigns = campaignList(n);
    // Warm this thread's parser buffers first, so that only the records count as held.
    (void)parser.parseCampaigns(campaigns);
    const std::int64_t before = liveBytes.load();
    const std::int64_t allocationsBefore = allocations.load();
    auto list = parser.parseCampaigns(campaigns);
    const std::int64_t held = liveBytes.load() - before;
    const std::int64_t made = allocations.load() - allocationsBefore;
    std::printf("\nMemory of the parsed %d-campaign result: %.1f MB, %lld bytes per campaign "
                "(body %zu bytes per campaign); %lld allocations per campaign while parsing\n",
                n, static_cast<double>(held) / 1e6, static_cast<long long>(held / n),
                campaigns.size() / static_cast<std::size_t>(n), static_cast<long long>(made / n));
    const std::string& ngos = ngoList(n);
    const std::int64_t ngoBefore = liveBytes.load();
    const std::int64_t ngoAllocationsBefore = allocations.load();
    auto ngoList = parser.parseNGOs(ngos);
    std::printf("Memory of the parsed %d-NGO result: %lld bytes per NGO; %lld allocations per "
                "NGO while parsing\n",
                n, static_cast<long long>((liveBytes.load() - ngoBefore) / n),
                static_cast<long long>((allocations.load() - ngoAllocationsBefore) / n));
  }
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatios(reporter);
  printMemory();
  benchmark::Shutdown();
  return 0;
}
