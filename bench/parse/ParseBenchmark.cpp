// SPDX-License-Identifier: Apache-2.0
// How fast ResponseParser turns list answers into records, against the limit of simdjson parsing
// the same bytes and touching every value; how much memory the records hold; and the peak memory
// of the most wasteful answers the transport lets through. Runs are repeated and interleaved, so
// drifts of the machine hit the parser and the limit alike; ratios come from their medians.
#include "donivera/core/Diagnostics.h"
#include "donivera/core/Settings.h"
#include "donivera/model/ResponseParser.h"
#include "donivera/platform/internal/JsonDocument.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <map>
#include <new>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Counting allocator: live bytes and allocation count, to see what the records hold and how much
// allocating costs.
// Counting is off while the timed runs go, so that it costs the parser nothing there.
namespace {
// Atomic because the replaced operators serve the whole process, whatever thread allocates.
// Relaxed order is enough, since the three values are plain tallies and no other data is published
// through them.
std::atomic<bool> counting{false};
// Signed, as it can fall below zero: a block allocated while counting was off still subtracts its
// size when freed with counting on. A reading therefore means something only as a difference
// between two points, which is how printMemory uses it.
std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> allocations{0};
} // namespace

// Replaces the global operator for the whole binary, the parser and the benchmark library's code
// in it included. A request for zero bytes becomes one byte because malloc(0) may return null,
// while operator new has to return a real pointer or throw.
void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  if (counting.load(std::memory_order_relaxed)) {
    // Counts the usable size of the block, not the size asked for: it includes the allocator's
    // rounding, and the same figure can be read back at the time of freeing, when the requested
    // size may not be known.
    liveBytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)),
                        std::memory_order_relaxed);
    allocations.fetch_add(1, std::memory_order_relaxed);
  }
  return p;
}
void operator delete(void* p) noexcept {
  // The size has to be read before the block goes back to free; afterwards the pointer may no
  // longer be passed to malloc_usable_size.
  if (p != nullptr && counting.load(std::memory_order_relaxed)) {
    liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)),
                        std::memory_order_relaxed);
  }
  std::free(p);
}
// The size the compiler passes is ignored, so that both forms subtract the usable size that was
// added on allocation.
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}
// The array forms go through the single-object ones, so a block is counted once and in the same
// way whichever form made it.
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

// Enough records and list entries for the largest lists, which go past the default bound.
constexpr std::size_t kListElements = 100'000'000;

const char* const kLanguages[] = {"es", "en", "ca", "fr"};
const char* const kStatus[] = {"active", "ready", "suspended", "cancelled", "funded"};
const char* const kCategories[] = {"water_and_energy", "human_rights", "education",
                                   "emergency",        "health",       "environment"};

// Adds quotes but escapes nothing, so the text must hold no quote, backslash or control character.
// The ids and version names passed here are plain ASCII words.
std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// Builds one image with its own location and four versions, five locations in all. BM_ParseNGOs
// relies on that five when it checks the size of `logos`, so a change in the versions here has to
// be matched there.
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

// An object keyed by media id, not an array. The third entry is a video and the others are images:
// a campaign asks for three and so holds one video, an NGO asks for two and holds none.
// BM_ParseCampaigns expects two entries in `mediaList` out of the campaign's three.
std::string media(const std::string& owner, int count) {
  std::string out = "{";
  for (int m = 0; m < count; ++m) {
    const std::string id = owner + "-media-" + std::to_string(m);
    out += (m ? ", " : "") + quoted(id) + ": " + logo(id, m == 2 ? "video/mp4" : "image/jpeg");
  }
  return out + "}";
}

// Catalogues are written in the donors' languages: prose with accents and other scripts, as raw
// UTF-8 (the API does not escape it), so the parser copies multi-byte text like a real answer's.
const char* const kProse[] = {
    "Perforamos pozos y formamos a equipos locales para que los mantengan en marcha: agua limpia "
    "para cada familia del valle, todo el año, también en la estación seca. Gracias por tu ayuda.",
    "Fem pous i formem equips locals perquè els mantinguin: aigua neta per a cada família de la "
    "vall, tot l'any, també a l'estiu. Amb la teva aportació, l'escola tindrà aigua potable.",
    "Nous creusons des puits et formons des équipes locales à leur entretien : de l'eau propre "
    "pour chaque famille de la vallée, toute l'année. Ensemble, nous irons plus loin, là où…",
    "Wir bohren Brunnen und schulen örtliche Teams für ihre Wartung – sauberes Wasser für jede "
    "Familie im Tal, das ganze Jahr über. Schön, dass Sie dabei sind: größer wird's gemeinsam."};

std::string prose(int i) {
  return kProse[i % 4];
}

// The content follows from `i` alone, so every run parses the same bytes. For i = 7 the texts are
// in fr, es and en (indices 3, 0, 1), the status is "suspended" (7 % 5 = 2), the categories are
// "human_rights" and "education", and the donors are 49.
std::string campaign(int i) {
  const std::string id = "campaign-" + std::to_string(i);
  std::string texts = "[";
  // Three neighbouring indices modulo four never repeat, so a campaign has no two texts in the
  // same language.
  for (int l = 0; l < 3; ++l) {
    const std::string lang = kLanguages[(i + l) % 4];
    texts +=
        std::string(l ? ", " : "") + R"({"language": ")" + lang + R"(", "activities": ")" +
        prose(i + l) +
        R"(", "benefits": "Agua limpia para cada familia del valle, todo el año", "call_to_action": "Dona agua hoy", "name": "Agua para el valle )" +
        std::to_string(i) + R"(", "name_short": "Water )" + std::to_string(i) +
        R"(", "objectives": "Diez pozos y una escuela de mantenimiento", "resume": ")" +
        prose(i + l + 1) +
        R"(", "resume_short": "Pozos para el valle", "donivera_url": "https://donivera.example/campaigns/)" +
        id + "?lang=" + lang + R"("})";
  }
  texts += "]";
  // The std::string around the first literal is needed because two string literals cannot be
  // joined with +. The distribution figures add up to the total: 5000 + 20000 + 10000 + 10000 +
  // 5000 = 50000.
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
         R"(", "url": "https://ngo)" + std::to_string(i) + R"(.example.org", "description": ")" +
         prose(i) + R"(", "media": )" + media(id, 2) + R"(, "logos": )" +
         logo(id + "-logo", "image/png") + "}";
}

// Builds the body for a size once and keeps it until the process ends, so the three benchmarks of
// one size read the same bytes. The returned reference stays valid when other sizes are added,
// because a std::map does not move its elements.
const std::string& campaignList(int n) {
  static std::map<int, std::string> cache;
  auto& body = cache[n];
  // Empty means not built yet. A built body is never empty: even n = 0 would give the wrapper with
  // an empty `items`.
  if (body.empty()) {
    body = R"({"total": )" + std::to_string(n) + R"(, "items": [)";
    for (int i = 0; i < n; ++i) {
      body += (i ? ", " : "") + campaign(i);
    }
    body += "]}";
  }
  return body;
}

// Cached as the campaign bodies are, but the answer is a bare array, without the `total` and
// `items` wrapper.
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

// Call it after the timing loop, when the iteration count is final. Bytes are given as the total
// over all iterations, while the records are those of one iteration: the counter's flag has the
// library multiply by the iterations before dividing by the time.
void setRates(benchmark::State& state, const std::string& body, int records) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ParseCampaigns(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // The body is fetched before the loop starts the timer, so building it on first use is not part
  // of the figure.
  const std::string& body = campaignList(n);
  const donivera::ResponseParser parser;
  for (auto _ : state) {
    auto campaigns = parser.parseCampaigns(body);
    // Makes the result count as used, so that the compiler cannot drop the work being timed.
    benchmark::DoNotOptimize(campaigns.data());
    // The size is compared first, so back() is not reached on an empty result. Looking at the last
    // record shows that parsing went through to the end of the list, at a cost that does not grow
    // with n.
    if (campaigns.size() != static_cast<std::size_t>(n) ||
        campaigns.back()->mediaList.size() != 2) {
      // Marks the run as failed. RatioReporter skips such runs, so a wrong parse gives no ratio
      // instead of a misleadingly fast one.
      state.SkipWithError("the generated body did not parse as expected");
      return;
    }
    // A host pays for freeing the records too.
    campaigns.clear();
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
    ngos.clear();
  }
  setRates(state, body, n);
}

// Our document alone: simdjson's parse plus what the wrapper adds, without building records.
void documentOnly(benchmark::State& state, const std::string& body, int n) {
  // The document is destroyed at the end of each iteration, so releasing it is timed too, as
  // freeing the records is in the parser's runs.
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
  // Recurses through the tree and returns a sum whose value has no meaning; it exists so that the
  // visits cannot be optimised away. For {"id":"x1","n":[1,2]} it is 2 + 2 for the first field and
  // 1 + 3 for the second, 8 in all. Being unsigned, it may wrap without harm. The unchecked
  // getters are allowed because the switch has already settled the type.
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
  // Null is what remains here; it has nothing to read.
  default:
    return 0;
  }
}

void rawWalk(benchmark::State& state, const std::string& body, int n) {
  // Outside the loop, so that its buffers are reused from one iteration to the next and the limit
  // does not pay for allocating them each time. Elements point into the parser, so `root` is valid
  // only until the next parse.
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    // Given a pointer and a length, simdjson by default copies the text into a padded buffer of
    // its own, as it reads past the end; that copy is part of the limit. The condition is true on
    // an error code other than success.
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

// printRatios looks runs up by name, as in "BM_ParseCampaigns/100". The function names and the
// sizes here must keep matching its strings and its list, or the row silently disappears.
BENCHMARK(BM_ParseCampaigns)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
// The unit matters beyond the display: ReportRuns divides by 1000 on the assumption that times
// arrive in milliseconds.
BENCHMARK(BM_DocumentCampaigns)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWalkCampaigns)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNGOs)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentNGOs)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWalkNGOs)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration, to print record building as a share of the limit.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  // Notes the times on their way to the console. A plain iteration only fills a name that is still
  // absent, while a median overwrites, so the median wins in whatever order they arrive. Without
  // repetitions there is no median and the first iteration stands.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) {
        continue;
      }
      // With repetitions, the median stands for the run.
      if (run.run_type == Run::RT_Iteration) {
        // Times are reported in milliseconds; keep seconds.
        seconds_.try_emplace(run.run_name.str(), run.GetAdjustedRealTime() / 1e3);
        counters_.try_emplace(run.run_name.str(), run.counters);
      } else if (run.aggregate_name == "median") {
        seconds_[run.run_name.str()] = run.GetAdjustedRealTime() / 1e3;
        counters_[run.run_name.str()] = run.counters;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Returns zero for a name that was not run or failed; printRatios takes that as no figure.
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

// The percentage is the raw time over the parser's, so higher is better: a parser at 10 ms against
// a raw walk of 4 ms is at 40%, just on the aim.
void printRatios(const RatioReporter& reporter) {
  std::printf(
      "\nRecord building against the raw parse-and-walk limit (aim: 40%%), from the medians "
      "of separate interleaved runs, freeing the records included\n");
  for (const char* kind : {"Campaigns", "NGOs"}) {
    double smallest = 0; // parser time per item at the smallest size
    // Ascending order is needed, since the first size with figures becomes the base for the
    // per-item column. With 5 us per item at 100 and 6 us at 100,000, the last row reads 1.20x.
    for (const int n : {100, 1000, 10000, 100000}) {
      const std::string suffix = std::string(kind) + "/" + std::to_string(n);
      const double parse = reporter.time("BM_Parse" + suffix);
      const double raw = reporter.time("BM_RawWalk" + suffix);
      const double document = reporter.time("BM_Document" + suffix);
      // Leaves out sizes that a filter or an error kept from running, and keeps zero out of the
      // divisions below.
      if (parse > 0 && raw > 0) {
        const double perItem = parse / n;
        smallest = smallest > 0 ? smallest : perItem;
        std::printf("  %-16s %5.1f%% of the limit (parser %9.3f ms, raw %9.3f ms); our document "
                    "parse is %4.1f%% of the parser's time; per item %.2fx the smallest size's "
                    "(aim: 1.2x at most)\n",
                    suffix.c_str(), 100.0 * raw / parse, parse * 1e3, raw * 1e3,
                    100.0 * document / parse, perItem / smallest);
      }
    }
  }
}

void printMemory() {
  const donivera::ResponseParser parser;
  // Turned on only here, so this function has to run after the timed benchmarks.
  counting = true;
  for (const int n : {10000}) {
    const std::string& campaigns = campaignList(n);
    // Warm this thread's parser buffers first, so that only the records count as held; an
    // ordinary text then ends the run of large ones, whose buffers would count otherwise.
    (void)parser.parseCampaigns(campaigns);
    (void)donivera::platform::JsonDocument::parse("[]");
    const std::int64_t before = liveBytes.load();
    const std::int64_t allocationsBefore = allocations.load();
    // `list` must still be alive when the live bytes are read on the next line, or nothing would
    // count as held. The allocation count differs in kind: it also includes temporary blocks
    // already freed by then.
    auto list = parser.parseCampaigns(campaigns);
    const std::int64_t held = liveBytes.load() - before;
    const std::int64_t made = allocations.load() - allocationsBefore;
    std::printf("\nMemory of the parsed %d-campaign result: %.1f MB, %lld bytes per campaign "
                "(body %zu bytes per campaign); %lld allocations per campaign while parsing\n",
                n, static_cast<double>(held) / 1e6, static_cast<long long>(held / n),
                campaigns.size() / static_cast<std::size_t>(n), static_cast<long long>(made / n));
    (void)donivera::platform::JsonDocument::parse("[]");
    // Taken before the result below, whose variable has the same name as this function and hides
    // it from there on.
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

// The second field of statm is the resident set in pages; with 4096-byte pages, 2500 of them give
// 10000. The result is in KiB, the unit Linux uses for ru_maxrss, so the two can be subtracted.
// Zero if the file cannot be read.
long residentKb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
      resident = 0;
    }
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// `count` copies of `item` between `head` and `tail`, comma-separated.
std::string filled(const char* head, const char* item, const char* tail, std::size_t count) {
  std::string body = head;
  // Reserves everything at once: growing step by step would hold the old and the new buffer
  // together and raise the peak being measured. The extra 64 bytes cover the head and the tail.
  body.reserve(count * (std::strlen(item) + 1) + 64);
  for (std::size_t i = 0; i < count; ++i) {
    body += i ? "," : "";
    body += item;
  }
  body += tail; // in place: a second copy would count in the peak
  return body;
}

// Each answer is parsed in a child process of its own, so that its peak is its own: the body
// (as the transport would hold it) is built first, then parsed and freed.
void printHostilePeaks() {
  // An ordinary text first: what the timed runs' large texts kept would count in no child's peak.
  (void)donivera::platform::JsonDocument::parse("[]");
  constexpr std::size_t kCap = std::size_t{64} << 20; // the transport's answer cap
  struct Shape {
    const char* name;
    // A function and not a string, so that the body is built in the child, after its starting
    // memory was read. The two real lists are returned as copies of the cached ones, and so count
    // as the child's body as well.
    std::function<std::string()> body;
    bool campaigns;
    bool list = false; // a real list, parsed whole as in the timed runs
  };
  // The divisors are the bytes each item takes with its comma. For the capped campaign shape,
  // (67,108,864 - 16) / 3 gives 22,369,616 items and a body of 67,108,859 bytes, five below the
  // cap; for the list of ones, 33,554,431 items give 67,108,863 bytes.
  const std::vector<Shape> shapes = {
      {"{\"items\":[{},{},...]} 20 M items",
       [] { return filled(R"({"items":[)", "{}", "]}", 20'000'000); }, true},
      {"{\"items\":[{},{},...]} to the cap",
       [&] { return filled(R"({"items":[)", "{}", "]}", (kCap - 16) / 3); }, true},
      {"[1,1,...] to the cap", [&] { return filled("[", "1", "]", (kCap - 2) / 2); }, false},
      {"[[],[],...] to the cap", [&] { return filled("[", "[]", "]", (kCap - 2) / 3); }, false},
      // Real lists too: their peak over the body is the one the parser's buffers decide.
      {"campaign list, 100,000", [] { return campaignList(100000); }, true, true},
      {"NGO list, 100,000", [] { return ngoList(100000); }, false, true},
  };
  std::printf("\nPeak resident memory of one answer at the defaults (%zu elements per answer, "
              "the lists with all theirs; bound: 1 GiB with the body)\n",
              donivera::Settings::kDefaultMaxAnswerElements);
  for (const auto& shape : shapes) {
    int out[2];
    if (pipe(out) != 0) {
      return;
    }
    const pid_t child = fork();
    if (child == 0) {
      close(out[0]);
      donivera::setDiagnosticsSink([](std::string_view) {});
      // The child inherits the raised bound that main set for the timed runs, so it has to go back
      // to the default for the wasteful shapes. The change stays in the child's own memory.
      donivera::Settings::setMaxAnswerElements(
          shape.list ? kListElements : donivera::Settings::kDefaultMaxAnswerElements);
      const long before = residentKb(); // what the child inherited: not the answer's
      const std::string body = shape.body();
      const auto start = std::chrono::steady_clock::now();
      const donivera::ResponseParser parser;
      std::size_t records = 0;
      if (shape.campaigns) {
        // The records are a temporary, freed at the end of this statement, so the time includes
        // freeing them.
        records = parser.parseCampaigns(body).size();
      } else {
        records = parser.parseNGOs(body).size();
      }
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      char line[160];
      // The order and the types of these four fields must match the sscanf in the parent.
      const int length =
          std::snprintf(line, sizeof line, "%zu %zu %ld %f", body.size(), records, before, seconds);
      (void)!write(out[1], line, static_cast<std::size_t>(length));
      // Leaves without flushing stdio or running static destructors: the child has a copy of
      // whatever the parent had not printed yet, and a normal exit could print it a second time.
      _exit(0);
    }
    // Must come before the read. While the parent holds a write end of its own, a child that dies
    // without writing would never produce an end of file, and the read would wait forever.
    close(out[1]);
    // Zeroed, and read with one byte to spare, so the text is terminated even if nothing arrives.
    char line[160] = {};
    (void)!read(out[0], line, sizeof line - 1);
    close(out[0]);
    rusage usage{};
    int status = 0;
    // Reaps this one child and gets its own usage. getrusage with RUSAGE_CHILDREN would give the
    // largest peak of all children so far, and a small shape after a large one would show the
    // wrong figure.
    wait4(child, &status, 0, &usage);
    std::size_t bytes = 0, records = 0;
    long before = 0;
    double seconds = 0;
    // A child that ended before it wrote leaves the line empty; the four fields then do not match
    // and the shape gets no row.
    if (std::sscanf(line, "%zu %zu %ld %lf", &bytes, &records, &before, &seconds) == 4) {
      // Takes off what the child had at its start. A maximum of 400,000 KiB with 100,000 before
      // leaves 300,000 KiB, printed as 307.2 MB.
      const double peak = static_cast<double>(usage.ru_maxrss - before) * 1024.0;
      std::printf("  %-36s body %5.1f MB: %7zu records in %5.2f s; peak %6.1f MB with the "
                  "body, %.2fx the body\n",
                  shape.name, static_cast<double>(bytes) / 1e6, records, seconds, peak / 1e6,
                  peak / static_cast<double>(bytes));
    }
  }
}

} // namespace

int main(int argc, char** argv) {
  // Repeated and interleaved unless the command line says otherwise (later flags win).
  std::vector<char*> args{argv[0]};
  // Strings and not literals, because argv needs writable char pointers. They and `args` have to
  // live as long as argv is in use.
  std::string repetitions = "--benchmark_repetitions=7";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  args.insert(args.end(), {repetitions.data(), interleave.data(), aggregates.data()});
  // The caller's flags go after the defaults, which is what lets them override.
  args.insert(args.end(), argv + 1, argv + argc);
  argc = static_cast<int>(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows, so whatever is left is a mistake on the command
  // line.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RatioReporter reporter;
  // Set before any benchmark runs, as the setting is shared by the whole process and the parser's
  // runs depend on it.
  donivera::Settings::setMaxAnswerElements(kListElements);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatios(reporter);
  printMemory();
  printHostilePeaks();
  benchmark::Shutdown();
  return 0;
}
